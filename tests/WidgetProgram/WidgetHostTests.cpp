#include "Desktop/DesktopWidget.h"
#include "Desktop/WidgetGallery.h"
#include "Desktop/WidgetHost.h"
#include "EventLoopWait.h"
#include "History/TimeZoneWatcher.h"
#include "Support/AtomicFile.h"
#include "Support/Clock.h"
#include "Support/LoopTimer.h"
#include "TestSupport.h"
#include "Views/WidgetModels.h"
#include "Views/WidgetView.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tavrick::widgets {
namespace {

// The offscreen platform cannot stack windows and says so whenever a widget
// below the others is shown; any other message fails the test.
class QuietPlatform {
public:
    QuietPlatform() { previous_ = qInstallMessageHandler(&QuietPlatform::handle); }
    ~QuietPlatform() {
        qInstallMessageHandler(previous_);
        EXPECT_TRUE(others().isEmpty()) << others().join(u'\n').toStdString();
        others().clear();
    }

private:
    static QStringList& others() {
        static QStringList messages;
        return messages;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message != QLatin1String("This plugin does not support raise()")) others().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

struct HostFolders {
    test::TempDir dir;
    WidgetFiles files{dir.path() / "group", dir.path() / "config" / "widgets.json",
                      dir.path() / "config" / "autostart" / "entry.desktop", QStringLiteral("/usr/bin/TavrickWidgets")};
};

TEST(WidgetHost, RedrawsWhenTheReloadFileIsReplacedAndNotForOtherFiles) {
    QuietPlatform quiet;
    HostFolders folders;
    folders.dir.mkdir("group");
    WidgetHost host(folders.files);
    int reads = 0;
    host.loader = [&reads] {
        ++reads;
        return std::optional<WidgetSnapshot>(sampleSnapshot(Date::now()));
    };
    host.start();
    DesktopWidget* window = host.place(WidgetKind::thisMac, WidgetFamily::medium);
    ASSERT_TRUE(window->view()->snapshot());
    const int before = reads;
    // The snapshot replaced once a minute does not redraw by itself...
    ASSERT_EQ(writeFileAtomically(folders.files.shared / "widgets.json", "{}"), 0);
    // ...the reload file does.
    ASSERT_EQ(writeFileAtomically(folders.files.shared / "reload.json", R"({"date":1,"count":1})"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return reads > before; }));
    test::turnEventLoop(20);
    EXPECT_EQ(reads, before + 1);
    ASSERT_EQ(writeFileAtomically(folders.files.shared / "reload.json", R"({"date":2,"count":5})"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return reads > before + 1; }));
}

// A timer on a boot-time clock moved by hand: like the boot-time clock, the
// clock counts the time asleep, so a deadline passed in a sleep fires on the
// wake.
class BootClockTimer final : public LoopTimer {
public:
    explicit BootClockTimer(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    void start(double seconds) override { deadline_ = clock_->monotonic() + seconds; }
    void cancel() override {
        if (!deadline_) return;
        deadline_.reset();
        emit finished(false);
    }
    bool isActive() const override { return deadline_.has_value(); }
    double armedFor() const { return deadline_ ? *deadline_ - clock_->monotonic() : -1; }
    // The clock moved: fires when the deadline has passed.
    void check() {
        if (!deadline_ || clock_->monotonic() < *deadline_) return;
        deadline_.reset();
        emit finished(true);
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::optional<double> deadline_;
};

// The five minutes between reloads run on in a system sleep: a wake after
// them reloads at once, not five minutes awake later.
TEST(WidgetHost, AWakeAfterTheReloadTimeReloadsAtOnce) {
    QuietPlatform quiet;
    HostFolders folders;
    folders.dir.mkdir("group");
    const auto clock = std::make_shared<ManualClock>();
    BootClockTimer* timer = nullptr;
    WidgetHost host(folders.files, [&] {
        auto made = std::make_unique<BootClockTimer>(clock);
        timer = made.get();
        return made;
    });
    ASSERT_TRUE(timer);
    int reads = 0;
    host.loader = [&] {
        ++reads;
        return std::optional<WidgetSnapshot>(sampleSnapshot(clock->now()));
    };
    host.start();
    host.place(WidgetKind::thisMac, WidgetFamily::small);
    const int started = reads;
    EXPECT_DOUBLE_EQ(timer->armedFor(), reloadSeconds);

    // Four minutes awake: nothing yet.
    clock->advance(240);
    timer->check();
    EXPECT_EQ(reads, started);
    // Asleep for an hour; the wake reloads at once, and the next reload is
    // five minutes after it.
    clock->advance(3600);
    timer->check();
    EXPECT_EQ(reads, started + 1);
    EXPECT_DOUBLE_EQ(timer->armedFor(), reloadSeconds);
}

// Points /etc/localtime of a fixture tree at a zone in one rename, as
// timedated replaces it.
void pointLocaltime(const test::TempDir& root, const std::string& zone) {
    root.mkdir("/etc");
    const std::filesystem::path next = root.path() / "etc" / ".#localtime";
    std::filesystem::create_symlink("/usr/share/zoneinfo/" + zone, next);
    std::filesystem::rename(next, root.path() / "etc" / "localtime");
}

TEST(WidgetHost, ShowsTheTimeInTheSystemsZoneAndFollowsAChange) {
    // No QuietPlatform here: the watcher tells the log of each zone it
    // follows, which is what this test makes happen.
    // The program's zone and locale for this test, put back after it.
    const std::unique_ptr<icu::TimeZone> zoneBefore(icu::TimeZone::createDefault());
    const icu::Locale localeBefore = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));

    test::TempDir machine;
    pointLocaltime(machine, "Europe/Berlin");
    TimeZoneWatcher zones(FileSystemRoot(machine.path()), QDBusConnection(QString()), std::nullopt);
    zones.start();
    {
        HostFolders folders;
        folders.dir.mkdir("group");
        WidgetHost host(folders.files);
        host.follow(zones);
        // Published a minute ago, at 12:00 UTC.
        const Date published = test::utc(2026, 3, 3, 12, 0);
        int reads = 0;
        host.loader = [&] {
            ++reads;
            return std::optional<WidgetSnapshot>(sampleSnapshot(published));
        };
        host.start();
        DesktopWidget* window = host.place(WidgetKind::thisMac, WidgetFamily::small);
        const auto age = [&] { return snapshotAge(*window->view()->snapshot(), published.adding(60)).text; };
        EXPECT_EQ(age().toStdString(), "13:00");

        // Moved to Tokyo: every widget is drawn again at once, in its time.
        const int before = reads;
        pointLocaltime(machine, "Asia/Tokyo");
        ASSERT_TRUE(test::waitUntil([&] { return reads > before; }));
        EXPECT_EQ(age().toStdString(), "21:00");
    }
    icu::TimeZone::adoptDefault(zoneBefore->clone());
    icu::Locale::setDefault(localeBefore, status);
}

TEST(WidgetHost, RemovingTheLastWidgetTakesAwayItsFileAndGoesIdle) {
    QuietPlatform quiet;
    HostFolders folders;
    WidgetHost host(folders.files);
    host.loader = [] { return std::optional<WidgetSnapshot>(); };
    host.start();
    int idle = 0;
    QObject::connect(&host, &WidgetHost::idle, [&idle] { ++idle; });
    DesktopWidget* window = host.place(WidgetKind::busiestApps, WidgetFamily::large);
    const std::string id = window->placed().id;
    // Placed where it shows, and that place is kept.
    ASSERT_TRUE(host.placements().widget(id)->position);
    EXPECT_FALSE(window->view()->snapshot());
    const auto file = folders.files.shared / "Widgets" / (id + ".json");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(folders.files.autostart));
    emit window->removeRequested(id);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(folders.files.autostart));
    EXPECT_EQ(host.shownWidgets(), 0u);
    EXPECT_EQ(idle, 1);
}

TEST(DesktopWidget, AClickOpensTheWidgetsLinkAndADragDoesNot) {
    PlacedWidget placed;
    placed.id = "click";
    placed.kind = WidgetKind::busiestApps;
    placed.family = WidgetFamily::medium;
    DesktopWidget window(placed);
    std::vector<QUrl> opened;
    window.openLink = [&opened](const QUrl& link) { opened.push_back(link); };
    window.setEntry(Date::now(), std::nullopt, {});
    const QPointF inside(40, 40);
    QMouseEvent press(QEvent::MouseButtonPress, inside, window.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, window.mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QCoreApplication::sendEvent(&window, &release);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), "tavrick://dashboard/processes");

    const QPointF away(140, 90);
    QMouseEvent move(QEvent::MouseMove, away, window.mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent dropped(QEvent::MouseButtonRelease, away, window.mapToGlobal(away), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QCoreApplication::sendEvent(&window, &move);
    QCoreApplication::sendEvent(&window, &dropped);
    EXPECT_EQ(opened.size(), 1u);
}

// The widget's menu asked for from the keyboard (the menu key) starts on
// its first size, so that a screen reader reads it at once; asked for with
// the pointer, on none.
TEST(DesktopWidget, ItsMenuOpenedFromTheKeyboardStartsOnItsFirstSize) {
    PlacedWidget placed;
    placed.id = "menu";
    placed.kind = WidgetKind::busiestApps;
    placed.family = WidgetFamily::medium;
    DesktopWidget window(placed);
    window.setEntry(Date::now(), std::nullopt, {});
    window.show();
    for (const bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "the menu key" : "a right click");
        if (keyboard) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &key);
        } else {
            const QPoint inside(40, 40);
            QContextMenuEvent asked(QContextMenuEvent::Mouse, inside, window.mapToGlobal(inside));
            QCoreApplication::sendEvent(&window, &asked);
        }
        QPointer<QMenu> menu = window.findChild<QMenu*>();
        ASSERT_TRUE(menu && menu->isVisible());
        EXPECT_EQ(menu->activeAction() ? menu->activeAction()->text() : QString(),
                  keyboard ? title(describe(placed.kind).families.front()) : QString());
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(menu);
    }
}

} // namespace
} // namespace tavrick::widgets

namespace tavrick::widgets {
namespace {

TEST(WidgetGallery, PreviewsTheSampleAndAddsTheSizeChosen) {
    WidgetGallery gallery;
    for (WidgetKind kind : allKinds) {
        ASSERT_TRUE(gallery.preview(kind)->snapshot());
        EXPECT_EQ(gallery.preview(kind)->snapshot()->name, "MacBook Pro");
    }
    std::vector<std::pair<WidgetKind, WidgetFamily>> added;
    QObject::connect(&gallery, &WidgetGallery::addRequested,
                     [&added](WidgetKind kind, WidgetFamily family) { added.emplace_back(kind, family); });
    QComboBox* size = nullptr;
    QPushButton* add = nullptr;
    for (auto* box : gallery.findChildren<QComboBox*>())
        if (box->accessibleName() == QLatin1String("Size of This Computer")) size = box;
    for (auto* button : gallery.findChildren<QPushButton*>())
        if (button->accessibleName() == QLatin1String("Add This Computer")) add = button;
    ASSERT_TRUE(size && add);
    size->setCurrentIndex(2);
    EXPECT_EQ(gallery.preview(WidgetKind::thisMac)->family(), WidgetFamily::large);
    add->click();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], std::make_pair(WidgetKind::thisMac, WidgetFamily::large));
}

// A window, not a dialog: Ctrl+W closes it, Escape does not.
TEST(WidgetGallery, ClosesWithCtrlWAndNotWithEscape) {
    QPointer<WidgetGallery> gallery = new WidgetGallery;
    gallery->setAttribute(Qt::WA_DeleteOnClose);
    gallery->show();
    gallery->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == gallery; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(gallery, &escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(gallery.isNull());
    EXPECT_TRUE(gallery->isVisible());
    QKeyEvent close(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(gallery, &close);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gallery.isNull());
}

// A screen reader meets the gallery as a window named by its title, and Tab
// stops only at its pickers and buttons, each named: never at the area they
// scroll in, which would take the keyboard and show nothing of it.
TEST(WidgetGallery, IsAWindowAndTabStopsOnlyAtNamedControls) {
    WidgetGallery gallery;
    gallery.show();
    gallery.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &gallery; }));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&gallery);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Tavrick Widgets");
    QWidget* start = gallery.findChildren<QComboBox*>().value(0);
    ASSERT_TRUE(start);
    start->setFocus(Qt::TabFocusReason);
    int stops = 0;
    for (QWidget* now = start; stops < 50; ++stops) {
        SCOPED_TRACE(now->metaObject()->className());
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(now));
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(now)->text(QAccessible::Name).isEmpty());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(now, &tab);
        now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        if (now == start) break;
    }
    EXPECT_LT(stops, 50) << "Tab never came back round";
}

} // namespace
} // namespace tavrick::widgets
