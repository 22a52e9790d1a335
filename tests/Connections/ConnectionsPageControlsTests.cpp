#include "Components/Style/Palette.h"
#include "Connections/ConnectionsPage.h"
#include "Components/Style/TextPainting.h"
#include "Connections/WorldMapCanvas.h"

#include "Entry/SessionBus.h"
#include "EventLoopWait.h"
#include "FakeFileManager.h"
#include "MenuWindow/MenuWindowHarness.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "PlaceFixtures.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrick {
namespace {

// The page over a traffic monitor that never samples, so the spinner stays.
struct ConnectionsPageControls : ::testing::Test {
    test::TempDir folder;
    HostNames hosts{[] { return false; }};
    GeoModel geo{GeoModel::Environment{SystemClock::shared(), folder.path(), {}}};
    std::vector<TrafficMonitor::ProcessTraffic> processes;

    ConnectionMapContext context(bool live) {
        ConnectionMapContext context;
        context.hostNames = &hosts;
        context.geo = &geo;
        if (!live) context.fixedProcesses = &processes;
        return context;
    }
};

// The overlay and the spinner stand over the middle of the rows after the
// table is resized, not only when its rows change.
TEST_F(ConnectionsPageControls, TheStatusStaysOverTheRowsWhenResized) {
    TrafficMonitor::Environment environment;
    environment.makeTimer = [] { return std::make_unique<test::StillTimer>(); };
    environment.sample = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> { co_return std::nullopt; };
    TrafficMonitor traffic(std::move(environment));
    ConnectionMapContext live = context(true);
    live.traffic = &traffic;
    ConnectionsPage page(live);
    page.resize(700, 400);
    page.show();
    QApplication::processEvents();
    QWidget* viewport = page.table()->viewport();
    QProgressBar* spinner = nullptr;
    for (QProgressBar* bar : viewport->findChildren<QProgressBar*>())
        if (bar->accessibleName() == QStringLiteral("Reading the connections")) spinner = bar;
    ASSERT_TRUE(spinner);
    auto* overlay = viewport->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(overlay);
    for (const QSize size : {QSize(1000, 720), QSize(520, 300)}) {
        page.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(overlay->geometry(), viewport->rect()) << size.width();
        EXPECT_LE((spinner->geometry().center() - viewport->rect().center()).manhattanLength(), 2) << size.width();
    }
}

// This machine's marker carries its name under it and in its tooltip, even
// over a place in the same city.
TEST_F(ConnectionsPageControls, TheHomeMarkerIsNamed) {
    WorldMapCanvas canvas;
    canvas.resize(400, 260);
    ConnectionMapModel::Scene scene;
    scene.markers.push_back({"here", LonLat(8.68, 50.11), 12, ThemeColor{ColorName::pink}, 1, "Frankfurt"});
    canvas.setScene(scene);
    canvas.setCamera(MapCamera{});
    const QPointF home = *canvas.camera().screenPoint(LonLat(8.68, 50.11), QSizeF(canvas.size()));
    auto frame = [&](Appearance appearance = Appearance::light) {
        QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas.paintMap(painter, appearance);
        return image;
    };
    const QImage placeOnly = frame();
    scene.home = LonLat(8.68, 50.11);
    canvas.setScene(scene);
    const QImage withHome = frame();
    // Something is written under the home marker: its name, not the place's.
    const QRect under(static_cast<int>(home.x()) - 20, static_cast<int>(home.y()) + 13, 40, 10);
    bool differs = false;
    for (int y = under.top(); y <= under.bottom() && !differs; ++y)
        for (int x = under.left(); x <= under.right() && !differs; ++x)
            differs = placeOnly.pixel(x, y) != withHome.pixel(x, y);
    EXPECT_TRUE(differs);
    // Its disc is the accent colour, beside its symbol and over the place's
    // own marker, in both appearances.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QImage drawn = frame(appearance);
        const QColor accent = resolve(Palette::accent, appearance);
        for (const QPointF offset : {QPointF(8, 0), QPointF(-8, 0), QPointF(0, -8)})
            EXPECT_EQ(QColor(drawn.pixel((home + offset).toPoint())).rgb(), accent.rgb())
                << offset.x() << "," << offset.y();
    }

    canvas.show();
    QHelpEvent help(QEvent::ToolTip, home.toPoint(), canvas.mapToGlobal(home.toPoint()));
    QApplication::sendEvent(&canvas, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), plainToolTip(QStringLiteral("This Mac")));
    // Beside the home marker, on nothing: the tooltip goes.
    const QPoint empty = home.toPoint() + QPoint(60, 60);
    QHelpEvent nothing(QEvent::ToolTip, empty, canvas.mapToGlobal(empty));
    QApplication::sendEvent(&canvas, &nothing);
    EXPECT_TRUE(test::waitUntil([] { return !QToolTip::isVisible(); }));
}

// "Show in Files" asks the file manager to show the program; when the file
// manager fails, or there is none, the program's folder opens (never the
// program itself).
TEST_F(ConnectionsPageControls, ShowInFilesAsksTheFileManagerElseOpensTheFolder) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "No dbus-daemon here";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);
    QDBusConnection session = QDBusConnection::sessionBus();
    QDBusConnection fileManagerBus = bus.connect(QStringLiteral("file-manager"));
    if (!session.isConnected() || !fileManagerBus.interface()->isServiceRegistered(session.baseService()))
        GTEST_SKIP() << "The session bus was opened before this test";
    test::OpenedFiles opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    TrafficMonitor::ProcessTraffic process;
    process.pid = 1;
    process.name = "a";
    process.path = "/usr/lib/tools/a";
    process.connections = {test::fixtureConnection(1, test::cityAddress(3), 443, 1, 1)};
    processes = {process};
    ConnectionsPage page(context(false));
    page.refreshNow();
    const auto items = page.menuItems("p1");
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items.front().first, QStringLiteral("Show in Files"));

    {
        test::FakeFileManager fileManager(fileManagerBus);
        ASSERT_TRUE(fileManager.ready());
        items.front().second();
        ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
        EXPECT_EQ(fileManager.shown, QStringList{QStringLiteral("file:///usr/lib/tools/a")});
        EXPECT_TRUE(opened.urls.isEmpty());

        fileManager.fails = true;
        items.front().second();
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
        EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/usr/lib/tools"))});
    }
    // No file manager on the bus at all (unless the bus would start one).
    const QStringList startable = session.interface()->activatableServiceNames();
    if (!startable.contains(QStringLiteral("org.freedesktop.FileManager1"))) {
        opened.urls.clear();
        items.front().second();
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
        EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/usr/lib/tools"))});
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace
} // namespace tavrick
