#include "Components/Style/Palette.h"
#include "Connections/ConnectionsPage.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Style/ThemeColor.h"
#include "Components/Support/BusyIndicator.h"
#include "Components/Support/ContentUnavailable.h"
#include "Components/Support/SortHeader.h"
#include "Connections/WorldMapCanvas.h"
#include "NetworkDiagnostics/TrafficProducer.h"

#include "Entry/SessionBus.h"
#include "EventLoopWait.h"
#include "FakeFileManager.h"
#include "FocusMarks.h"
#include "MenuWindow/MenuWindowHarness.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "PlaceFixtures.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QHeaderView>
#include <QToolTip>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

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

// The footer's note on what the totals count is read: the secondary
// colour, 4.5:1 at least on the footer.
TEST_F(ConnectionsPageControls, TheFootersNoteIsReadable) {
    TrafficMonitor::Environment environment;
    environment.makeTimer = [] { return std::make_unique<test::StillTimer>(); };
    environment.sample = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> { co_return std::nullopt; };
    TrafficMonitor traffic(std::move(environment));
    ConnectionMapContext live = context(true);
    live.traffic = &traffic;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ConnectionsPage page(live);
        page.setPalette(applicationPalette(appearance));
        page.resize(700, 400);
        page.show();
        QApplication::processEvents();
        auto* note = page.findChild<QLabel*>(QStringLiteral("totalsNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->text().isEmpty());
        const QColor color = note->palette().color(note->foregroundRole());
        EXPECT_EQ(color, resolve({ColorName::secondary}, appearance));
        const QColor footer = note->parentWidget()->palette().color(QPalette::AlternateBase);
        EXPECT_GE(test::contrast(test::over(color, footer), footer), 4.5);
    }
}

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
    BusyIndicator* spinner = page.spinner();
    ASSERT_EQ(spinner->parentWidget(), viewport);
    ContentUnavailable* overlay = page.overlay();
    ASSERT_EQ(overlay->parentWidget(), viewport);
    for (const QSize size : {QSize(1000, 720), QSize(520, 300)}) {
        page.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(overlay->geometry(), viewport->rect()) << size.width();
        EXPECT_LE((spinner->geometry().center() - viewport->rect().center()).manhattanLength(), 2) << size.width();
    }
}

// A timer of the traffic monitor's loop that the test fires.
class PassTimer final : public LoopTimer {
public:
    void start(double) override { active_ = true; }
    void cancel() override {
        if (!active_) return;
        active_ = false;
        emit finished(false);
    }
    bool isActive() const override { return active_; }
    void fire() {
        active_ = false;
        emit finished(true);
    }

private:
    bool active_ = false;
};

// A tree with no connection shows where the keyboard is all the same: a
// ring inside the rows' area, 3:1 and more against what was there, in
// light and dark, gone with the focus.
TEST_F(ConnectionsPageControls, AnEmptyTreeShowsTheKeyboardsFocus) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        ConnectionsPage page(context(false));
        page.setPalette(applicationPalette(appearance));
        page.resize(700, 400);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(test::waitUntil([&page] { return QApplication::activeWindow() == &page; }));
        QApplication::processEvents();
        QTreeView* tree = page.table();
        ASSERT_EQ(tree->model()->rowCount(), 0);
        const QRect rows = tree->viewport()->geometry();
        EXPECT_GE(test::markedPixels(tree, rows, page.sortHeader()), rows.width() + rows.height());
        EXPECT_FALSE(tree->currentIndex().isValid());

        const QImage focused = test::shown(tree, rows, {});
        page.sortHeader()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_GE(test::changedAlongEdges(focused, test::shown(tree, rows, {})), rows.width() + rows.height());
    }
}

// The page over a fixture machine whose socket table holds nothing, read
// through the traffic table's producer as on a real machine: while the table
// cannot be read, "No Connections" with its symbol and sentence; then the
// turning indicator until a second sample; then the empty table, for good,
// with its footer counting nothing.
TEST_F(ConnectionsPageControls, AMachineWithoutSocketsGoesFromTheSpinnerToItsEmptyTable) {
    test::TempDir machine;
    machine.write("/proc/1/comm", "init\n");
    machine.mkdir("/proc/1/fd");
    bool tableReadable = false;
    TrafficProducer producer(FileSystemRoot(machine.path()), [&]() -> std::optional<std::vector<SocketRecord>> {
        if (!tableReadable) return std::nullopt;
        return std::vector<SocketRecord>{};
    });
    PassTimer* timer = nullptr;
    TrafficMonitor::Environment environment;
    environment.root = FileSystemRoot(machine.path());
    environment.makeTimer = [&timer] {
        auto made = std::make_unique<PassTimer>();
        timer = made.get();
        return made;
    };
    environment.sample = [&producer](bool connections) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
        const std::optional<std::string> text = producer.table(connections);
        if (!text) co_return std::nullopt;
        co_return NetTop::parse(*text, connections, [](std::int32_t) { return std::nullopt; });
    };
    TrafficMonitor traffic(std::move(environment));
    int passes = 0;
    QObject::connect(&traffic, &TrafficMonitor::passFinished, [&passes] { ++passes; });
    const auto nextPass = [&] {
        const int after = passes + 1;
        if (passes > 0) {
            ASSERT_TRUE(timer && timer->isActive());
            timer->fire();
        }
        ASSERT_TRUE(test::waitUntil([&] { return passes >= after; }));
        // The page rebuilds once the monitor's changes are in.
        ASSERT_TRUE(test::eventLoopTurns());
    };
    ConnectionMapContext live = context(true);
    live.traffic = &traffic;
    ConnectionsPage page(live);
    page.resize(800, 480);
    page.show(); // the page asks for sampling while it can be seen

    nextPass();
    ASSERT_TRUE(traffic.failed());
    ContentUnavailable* overlay = page.overlay();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->symbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(overlay->title(), QStringLiteral("No Connections"));
    EXPECT_EQ(overlay->description(),
              QStringLiteral("The socket table could not be read, so the connections are unknown."));
    // A title in a bold large type over a sentence in the secondary colour.
    EXPECT_TRUE(overlay->titleLabel()->font().bold());
    EXPECT_GT(QFontInfo(overlay->titleLabel()->font()).pixelSize(),
              QFontInfo(overlay->descriptionLabel()->font()).pixelSize());
    // (Over the table's viewport a label is drawn in the role its place
    // gives it, Text rather than WindowText: the colour of that role.)
    const QLabel* sentence = overlay->descriptionLabel();
    EXPECT_EQ(sentence->palette().color(sentence->foregroundRole()),
              resolve({ColorName::secondary}, appearanceOf(&page)));
    EXPECT_FALSE(page.spinner()->isVisible());

    tableReadable = true;
    nextPass();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(page.spinner()->isVisible());
    std::set<int> steps;
    EXPECT_TRUE(test::waitUntil([&] {
        steps.insert(page.spinner()->step());
        return steps.size() >= 3;
    }));
    EXPECT_EQ(page.summary()->text(), QStringLiteral("0 processes with 0 connections"));

    nextPass();
    EXPECT_TRUE(traffic.updated());
    EXPECT_FALSE(page.spinner()->isVisible());
    EXPECT_FALSE(page.spinner()->isTurning());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(page.tableModel().rowCount(), 0);
    EXPECT_EQ(page.summary()->text(), QStringLiteral("0 processes with 0 connections"));
    nextPass(); // and it stays so
    EXPECT_FALSE(page.spinner()->isVisible());
    page.hide();
}

// The table's columns at their least width, grown to their ideal one by one
// as the page widens, and what is left over shared by the text columns in
// the measure of their ideals; below their least widths the table scrolls
// rather than squeeze a name.
TEST_F(ConnectionsPageControls, ColumnsTakeTheirLeastAndIdealWidths) {
    ConnectionsPage page(context(false));
    struct Case {
        int width;
        std::vector<int> columns; // Process / Host, Address, Service, State, and the four figures
    };
    const Case cases[] = {
        {500, {180, 100, 60, 50, 70, 70, 70, 70}},
        {670, {180, 100, 60, 50, 70, 70, 70, 70}},
        {700, {210, 100, 60, 50, 70, 70, 70, 70}},
        {745, {220, 135, 60, 50, 70, 70, 70, 70}},
        {760, {220, 140, 70, 50, 70, 70, 70, 70}},
        {780, {220, 140, 80, 60, 70, 70, 70, 70}}, // State still short of its ideal
        {792, {220, 140, 80, 72, 70, 70, 70, 70}},
        {1000, {311, 196, 112, 101, 70, 70, 70, 70}}, // 208 more, shared as 220 : 140 : 80 : 72
    };
    page.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<int> widths;
        if (c.width < page.minimumSizeHint().width()) {
            // The page's toolbar keeps it wider: the table's own rule.
            widths = ConnectionTableModel::fittedWidths(c.width);
        } else {
            page.resize(c.width, 480);
            ASSERT_TRUE(test::waitUntil([&] { return page.table()->viewport()->width() == c.width; }));
            QApplication::processEvents();
            QHeaderView* header = page.table()->header();
            for (int column = 0; column < header->count(); ++column) widths.push_back(header->sectionSize(column));
        }
        EXPECT_EQ(widths, c.columns);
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
    EXPECT_EQ(QToolTip::text(), plainToolTip(QStringLiteral("This Computer")));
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

// A key pressed and let go where the keyboard is.
void typeKey(QWidget* widget, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

// The links to the location database's provider, "About DB-IP" under the
// download prompt and the credit under the map, are reached by Tab, opened
// by Space or Return, and pressed by a screen reader.
TEST_F(ConnectionsPageControls, TheProvidersLinksAreReachedAndOpenedByKeyboard) {
    test::OpenedFiles opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const std::shared_ptr<void> unset(nullptr,
                                      [](void*) { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    test::TempDir withDatabase;
    test::writeFixtureDatabase(withDatabase.path());
    GeoModel ready{GeoModel::Environment{SystemClock::shared(), withDatabase.path(), {}}};
    ASSERT_EQ(ready.state(), GeoModel::State::ready());
    struct Case {
        const char* what;
        GeoModel* geo;
        QString link;
        Qt::Key key;
    };
    const Case cases[] = {
        {"the download prompt", &geo, QStringLiteral("About DB-IP"), Qt::Key_Space},
        {"the map", &ready, QStringLiteral("IP geolocation by DB-IP"), Qt::Key_Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opened.urls.clear();
        ConnectionMapContext shown = context(false);
        shown.geo = c.geo;
        ConnectionsPage page(shown);
        page.setShowsMap(true);
        page.resize(900, 600);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(test::waitUntil([&page] { return QApplication::activeWindow() == &page; }));
        // From the View picker on, Tab by Tab, until the link (or a round).
        page.findChild<QToolButton*>()->setFocus(Qt::TabFocusReason);
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(first);
        QWidget* link = nullptr;
        for (int step = 0; step < 30 && !link; ++step) {
            typeKey(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now);
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(now);
            if (read && read->text(QAccessible::Name) == c.link) link = now;
            if (now == first) break;
        }
        ASSERT_TRUE(link) << "Tab never reached " << c.link.toStdString();
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(link);
        // Read as the link it is, pressed as a button is.
        EXPECT_EQ(read->role(), QAccessible::Link);
        ASSERT_TRUE(read->actionInterface());
        EXPECT_TRUE(read->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        typeKey(link, c.key);
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
        EXPECT_EQ(opened.urls, QList<QUrl>{GeoModel::attributionURL()});
        opened.urls.clear();
        read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
        EXPECT_EQ(opened.urls, QList<QUrl>{GeoModel::attributionURL()});
    }
}

// The View and Scope pickers read as groups named after their choice, and
// the View's help reaches a screen reader as the group's description, not
// only as a tooltip a pointer shows.
TEST_F(ConnectionsPageControls, ThePickersAreNamedGroupsWithTheirHelp) {
    ConnectionsPage page(context(false));
    page.resize(900, 600);
    page.show();
    struct Case {
        QString segment;
        QString name;
        QString help;
    };
    const Case cases[] = {
        {QStringLiteral("Table"), QStringLiteral("View"), QStringLiteral("The connections as a table, or on a map")},
        {QStringLiteral("Internet"), QStringLiteral("Scope"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QToolButton* segment = nullptr;
        for (QToolButton* button : page.findChildren<QToolButton*>())
            if (button->text() == c.segment) segment = button;
        ASSERT_TRUE(segment);
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(segment->parentWidget());
        ASSERT_TRUE(group);
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(group->text(QAccessible::Name), c.name);
        EXPECT_EQ(group->text(QAccessible::Description), c.help);
    }
}

} // namespace
} // namespace tavrick
