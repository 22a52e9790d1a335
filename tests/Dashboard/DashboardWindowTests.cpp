/*
 * Drives the dashboard window with keys, clicks, readings and model changes, and checks what its
 * pages, sidebar, toolbar and menus then show. The fixture builds a monitor with one reading and a
 * controller over it; tests apply further readings or steer the model, then read the widgets.
 * Slices and week summaries come from functions the tests supply, so they arrive at once, on
 * demand or not at all. Closed windows and left pages go by deferred deletion, which tests flush
 * by hand before they look for them. A controller has to go before the locals its environment
 * refers to.
 */
#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Events/EventViews.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "Components/Support/SortHeader.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Dashboard/Pages/OverviewTiles.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Dashboard/Pages/ProcessesPage.h"
#include "Dashboard/Pages/WeekPage.h"
#include "Dashboard/SpanMenu.h"
#include "History/HistoryArchive.h"
#include "Dashboard/LookBack/CustomRangeView.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "ModuleViews/Memory/MemorySummary.h"
#include "Readings/SystemSampler.h"
#include "Remote/ComputerName.h"
#include "TestSupport.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/ValueFormat.h"

#include "DashboardTestSupport.h"
#include "EventLoopWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QLineEdit>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>

namespace tavrick {
namespace {

// The figures the live pages start from: CPU, memory and network, with power only on request,
// because the sidebar's Power row depends on it. The GPU, disks, sensors and processes stay unset,
// which means not read rather than zero.
SystemReading reading(Date at, bool withPower) {
    SystemReading r(at, 1);
    r.cpu = CPUReading{};
    r.cpu->user = 0.2;
    r.cpu->system = 0.05;
    r.memory = MemoryReading{};
    // The ull keeps the shift in 64 bits: 8 << 30 is 8,589,934,592, more than an int can hold.
    r.memory->total = 8ull << 30;
    r.memory->used = 3ull << 30;
    r.network = NetworkReading{};
    if (withPower) {
        r.power = PowerReading{};
        r.power->system = 12;
    }
    return r;
}

// Members go in reverse order of declaration, so the controller is destroyed before the monitor it
// refers to, and the zone and the warning trap outlast both.
struct Window : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    test::WarningTrap trap;
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    std::unique_ptr<DashboardController> dashboard;
    // Both counters are raised by the environment's callbacks, so a test can see that a shortcut
    // arrived without a settings window opening or the program ending.
    int settingsAsked = 0;
    int quitAsked = 0;

    void SetUp() override {
        MacFacts facts;
        facts.productName = "Workstation";
        facts.osVersion = "Debian 12";
        facts.logicalCores = 8;
        monitor->setFacts(facts);
        // Applied before the controller is made, so the first page already has figures to show.
        monitor->apply(reading(Date::now(), false));
        DashboardWindow::Environment environment;
        environment.openSettings = [this] { ++settingsAsked; };
        environment.quit = [this] { ++quitAsked; };
        // The fixture keeps no pointer to these waits and nobody ends them: whatever the loading
        // puts off with them stays put off.
        environment.loading.delays = std::make_shared<test::ManualDelays>();
        // Answers inside the call with an empty summary, so that a week page never waits for one.
        environment.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&,
                                       std::stop_token, std::function<void(WeekSummary)> done) { done(WeekSummary{}); };
        dashboard = std::make_unique<DashboardController>(*monitor, environment);
    }
    void TearDown() override {
        // The window goes first, so that a warning raised while it is torn down is caught as well.
        dashboard.reset();
        EXPECT_TRUE(trap.caught.isEmpty()) << trap.caught.join(QLatin1Char('\n')).toStdString();
    }
    // Finds a sidebar row by its exact text, null when there is none. A hidden row is found too,
    // which lets a test tell a hidden row from a missing one.
    QListWidgetItem* row(const QString& text) const {
        const auto found = dashboard->window()->sidebar()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
};

// One controller keeps one window: a second call to show changes the page of the window that is
// open, closing destroys it, and a later call makes a new one.
TEST_F(Window, OpensOnceRaisesAndIsDestroyedOnClose) {
    // The count belongs to the class and not to this controller, so the test compares it with what
    // it was before.
    const int before = DashboardWindow::shownCount();
    dashboard->show(DashboardPage::overview);
    // The guarded pointer turns null when the window is destroyed, which tells a destroyed window
    // from one that is only hidden.
    QPointer<DashboardWindow> window = dashboard->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Qt matches shortcuts in the active window only, so the key presses below need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Overview – Tavrick"));
    EXPECT_EQ(window->size(), QSize(980, 680));
    EXPECT_EQ(DashboardWindow::shownCount(), before + 1);
    dashboard->show(std::string("cpu"));
    EXPECT_EQ(dashboard->window(), window);
    // Naming a page by its text changes the selection in the same window.
    EXPECT_EQ(dashboard->model().selection(), DashboardPage::cpu);
    // The window holds a fast demand while shown.
    EXPECT_EQ(monitor->period(), Monitor::fastPeriod);

    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(settingsAsked, 1);
    EXPECT_EQ(quitAsked, 1);
    // A main window: Escape leaves it open, Ctrl+W closes it.
    QTest::keyClick(window, Qt::Key_Escape);
    // Had Escape closed the window, its deletion would only be posted at this point. Sending it
    // now makes the pointer check below mean something.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    // processEvents leaves deferred deletions posted from this level alone, so they are sent by
    // their type.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_EQ(DashboardWindow::shownCount(), before);
    // The fast demand ends with the window, and the monitor goes back to another period.
    EXPECT_NE(monitor->period(), Monitor::fastPeriod);

    dashboard->show(std::string("no such page"));
    ASSERT_TRUE(dashboard->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dashboard->window()));
    // An unknown name falls back on the Overview, not on the CPU page that was selected when the
    // first window closed.
    EXPECT_EQ(dashboard->model().selection(), DashboardPage::overview);
}

// Escape is pressed twice, once with text in the field and once without, since the second press is
// the one that could pass through to the window. Ctrl+W sent to the same field still closes the
// window, so having the focus there does not take that shortcut away.
TEST_F(Window, EscapeInTheProcessesSearchClearsItAndLeavesTheWindowOpen) {
    dashboard->show(DashboardPage::processes);
    QPointer<DashboardWindow> window = dashboard->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* page = qobject_cast<ProcessesPage*>(window->page());
    ASSERT_NE(page, nullptr);
    QLineEdit* search = page->searchField();
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("worker"));
    EXPECT_EQ(search->text(), QStringLiteral("worker"));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), QString());
    // Nothing left to clear: Escape still leaves the window as it was.
    QTest::keyClick(search, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dashboard->model().selection(), DashboardPage::processes);
    QTest::keyClick(search, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

// The Processes page's search field stands in the window's toolbar row, at
// its trailing end, not in a row of the page: the table starts at the page's
// top. It leaves the row with its page, and the next Processes page brings
// its own.
TEST_F(Window, TheProcessesSearchStandsInTheWindowsToolbarRow) {
    // Two processes are enough to see the search work: typing "work" has to take the list from two
    // rows to one and leave pid 11.
    SystemReading r = reading(Date::now(), false);
    r.processes = ProcessesReading{};
    for (const auto& [pid, name] : {std::pair(10, "compositor"), std::pair(11, "worker")}) {
        ProcessUsage usage;
        usage.pid = pid;
        usage.name = name;
        usage.isExact = true;
        r.processes->processes.push_back(usage);
    }
    // The count is a field of its own and does not follow the length of the list.
    r.processes->count = 2;
    monitor->apply(r);
    dashboard->show(DashboardPage::processes);
    QPointer<DashboardWindow> window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("dashboardToolbar"));
    ASSERT_NE(toolbar, nullptr);
    auto* page = qobject_cast<ProcessesPage*>(window->page());
    ASSERT_NE(page, nullptr);
    // Guarded, because the field is destroyed with its page and the test waits for that below.
    QPointer<QLineEdit> search = page->searchField();
    ASSERT_TRUE(search);
    EXPECT_TRUE(toolbar->isAncestorOf(search));
    // Taken while the first field stands in the row. The same number on the second visit shows
    // that leaving the page took its toolbar entries away.
    const qsizetype toolbarActions = toolbar->actions().size();
    // The toolbar is laid out after the window shows, so the geometry below means nothing until
    // the field has a width.
    ASSERT_TRUE(test::waitUntil([&] { return search->isVisible() && search->width() > 0; }));
    // Both rectangles are mapped to the window's coordinates, since the field and the toolbar each
    // measure from their own corner.
    const QRect field(search->mapTo(window, QPoint(0, 0)), search->size());
    const QRect row(toolbar->mapTo(window, QPoint(0, 0)), toolbar->size());
    EXPECT_TRUE(row.contains(field)) << field.x() << "," << field.y() << " in " << row.width() << "x" << row.height();
    // A left edge beyond the middle of the row stands for the trailing end; this holds for the
    // left-to-right layout of the test's locale.
    EXPECT_GT(field.left(), row.center().x());
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Process or PID"));
    // The column titles start at the page's top, the rows right under them.
    EXPECT_EQ(page->sortHeader()->mapTo(page, QPoint(0, 0)).y(), 0);
    EXPECT_EQ(page->table()->mapTo(page, QPoint(0, 0)).y(), page->sortHeader()->height());
    // The header keeps the height it asks for. A taller one would still pass the two checks above,
    // as the table would just start lower.
    EXPECT_EQ(page->sortHeader()->height(), page->sortHeader()->sizeHint().height());
    // It is the page's search.
    EXPECT_EQ(page->model()->rowCount(), 2);
    QTest::keyClicks(search, QStringLiteral("work"));
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->rows().front().pid, 11);

    dashboard->show(DashboardPage::cpu);
    // It leaves the row with its page, and goes with it.
    EXPECT_TRUE(test::waitUntil([&] { return !search || !search->isVisible(); }));
    // Deletions are sent on each try, because the page's own may be posted only while this waits.
    EXPECT_TRUE(test::waitUntil([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !search;
    }));
    dashboard->show(DashboardPage::processes);
    // The same window, but a new page with a new field, so the text typed on the first visit must
    // not come back with it.
    auto* again = qobject_cast<ProcessesPage*>(window->page());
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return again->searchField()->isVisible(); }));
    EXPECT_TRUE(toolbar->isAncestorOf(again->searchField()));
    EXPECT_TRUE(again->searchField()->text().isEmpty());
    int fields = 0;
    // Only visible fields count: one left over from the first visit and still showing would make
    // two.
    for (QLineEdit* edit : toolbar->findChildren<QLineEdit*>()) fields += edit->isVisible() ? 1 : 0;
    EXPECT_EQ(fields, 1);
    // Nothing of the first visit stays in the toolbar.
    EXPECT_EQ(toolbar->actions().size(), toolbarActions);
}

// Light to dark and back, the page stays and restyles itself in place: a
// window turned to an appearance draws exactly as a window made in it, on
// every page, so nothing keeps a colour of the appearance it was made in.
TEST(WindowAppearance, EveryPageTurnedDrawsAsOneMadeInThatAppearance) {
    test::CalendarScope scope{"en_US", "UTC"};
    test::WarningTrap trap;
    // One clock for the monitor and every model, moving only when told, so two pictures taken at
    // different real moments show the same times.
    const auto clock = std::make_shared<ManualClock>();
    // A monitor that keeps history, so that This Week has an archive to
    // sum up and shows its summary rather than the busy bar, which moves
    // with the time and would draw two pictures differently.
    test::TempDir dir;
    Monitor::Environment monitorEnvironment;
    monitorEnvironment.clock = clock;
    monitorEnvironment.dataFolder = dir.path() / "data";
    monitorEnvironment.threaded = false;
    monitorEnvironment.upkeep = [](HistoryArchive&, std::int64_t, Date) {};
    Monitor monitor(true, monitorEnvironment);
    MacFacts facts;
    facts.productName = "Workstation";
    facts.logicalCores = 8;
    monitor.setFacts(facts);
    // With power, so that the Power page has figures to draw in both appearances.
    SystemReading r = reading(clock->now(), true);
    // Processes, so that no indicator turns while the pictures are taken.
    r.processes = ProcessesReading{};
    ProcessUsage usage;
    usage.pid = 10;
    usage.name = "compositor";
    usage.cpu = 0.2;
    usage.isExact = true;
    r.processes->processes = {usage};
    r.processes->count = 1;
    monitor.apply(r);
    DashboardWindow::Environment environment;
    environment.loading.delays = std::make_shared<test::ManualDelays>();
    environment.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&, std::stop_token,
                                   std::function<void(WeekSummary)> done) { done(WeekSummary{}); };
    // A fixed name, so that the pictures do not depend on the machine that runs the test.
    environment.computerName = [] { return std::string("workstation"); };
    // The palette belongs to the whole application and is put back at the end, since later tests
    // in the same process would start from it.
    const QPalette applicationWas = QApplication::palette();
    // The desktop's own appearance turns the application's palette; the
    // setting forces one on the windows over the desktop's.
    bool forced = false;
    // Makes a window in one appearance, turns it to another and returns what it then draws. With
    // both the same nothing turns, which gives the picture to compare with. The flag is captured
    // by reference, so the outer loop below chooses between the two ways of turning.
    const auto picture = [&](DashboardPage page, Appearance made, Appearance shown) {
        // When the setting forces the appearance, the application stays light throughout and only
        // the window's palette differs. A widget that took its colours from the application
        // instead of its window would then draw light in a dark window.
        QApplication::setPalette(applicationPalette(forced ? Appearance::light : made));
        DashboardModel::Environment modelEnvironment;
        modelEnvironment.clock = clock;
        DashboardModel model(page, modelEnvironment);
        DashboardWindow window(model, monitor, environment);
        // The window is a local variable, so Qt must not delete it when it closes.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // The window is laid out and painted as if shown, without appearing on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.setPalette(applicationPalette(made));
        window.show();
        // The week's summary is in.
        if (auto* week = qobject_cast<WeekPage*>(window.page())) {
            EXPECT_TRUE(test::waitUntil([&] { return week->summary().has_value(); }));
        }
        // Lets layouts and posted events finish, so that the page is complete in its first
        // appearance before it is turned.
        EXPECT_TRUE(test::eventLoopTurns());
        // The desktop's way turns both palettes, the application's and then the window's; the
        // forced way turns the window's alone.
        if (!forced) QApplication::setPalette(applicationPalette(shown));
        window.setPalette(applicationPalette(shown));
        EXPECT_TRUE(test::eventLoopTurns());
        const QImage image = window.grab().toImage();
        window.hide();
        return image;
    };
    for (const bool byTheSetting : {false, true}) {
        forced = byTheSetting;
        SCOPED_TRACE(forced ? "forced by the setting" : "the desktop's");
        for (const DashboardPage page :
             {DashboardPage::overview, DashboardPage::week, DashboardPage::cpu, DashboardPage::gpu,
              DashboardPage::memory, DashboardPage::disk, DashboardPage::network, DashboardPage::sensors,
              DashboardPage::power, DashboardPage::processes}) {
            SCOPED_TRACE(title(page).toStdString());
            // Each target is reached from the other appearance and compared with a window made in
            // it: light turned dark against dark from the start, then dark turned light against
            // light. The images must match pixel for pixel.
            for (const auto& [from, to] : {std::pair(Appearance::light, Appearance::dark),
                                           std::pair(Appearance::dark, Appearance::light)})
                EXPECT_TRUE(picture(page, from, to) == picture(page, to, to))
                    << (to == Appearance::dark ? "dark" : "light");
        }
    }
    QApplication::setPalette(applicationWas);
    // Widgets still waiting for deletion go now, so that their warnings reach the trap before it
    // is read.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(trap.caught.isEmpty()) << trap.caught.join(QLatin1Char('\n')).toStdString();
}

// A window whose loading's cuts are answered when the test says so.
struct HeldCuts {
    struct Cut {
        Date from;
        Date to;
        std::string zone;
        LookBackLoader::SliceDone done;
    };
    test::TempDir dir;
    std::vector<Cut> cuts;
    // The cut function keeps a pointer to this object, so the object must outlive the controller.
    // A test that uses it resets the controller at its end, because its locals are gone by the
    // time TearDown runs.
    DashboardWindow::Environment environment() {
        DashboardWindow::Environment environment;
        environment.loading.archive = std::make_shared<HistoryArchive>(dir.path() / "History");
        environment.loading.delays = std::make_shared<test::ManualDelays>();
        environment.loading.cut = [this](std::shared_ptr<HistoryArchive>, Date from, Date to, double,
                                         const std::string& zone, std::stop_token, LookBackLoader::SliceDone done) {
            // Only recorded: the loader's callback is kept, and its slice stays missing until
            // answer is called.
            cuts.push_back({from, to, zone, std::move(done)});
        };
        environment.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&,
                                       std::stop_token, std::function<void(WeekSummary)> done) { done(WeekSummary{}); };
        return environment;
    }
    // Answers a cut, counted from 0 in the order asked, with a slice that covers the span but
    // holds no values. at() throws for a cut that was never asked for, rather than reading past
    // the list.
    void answer(std::size_t index) {
        HistorySlice slice;
        slice.start = cuts.at(index).from;
        slice.end = cuts.at(index).to;
        cuts.at(index).done(std::move(slice));
    }
};

TEST_F(Window, MinimisingKeepsTheLoadedSliceAndCutsNothingAgain) {
    HeldCuts held;
    // Takes the place of the fixture's controller. The new one is complete before the assignment
    // destroys the old.
    dashboard = std::make_unique<DashboardController>(*monitor, held.environment());
    // Stepping back from the last week gives a span that is looked back on. It is set before the
    // window opens, so that opening asks for one cut and no more.
    dashboard->model().jump(TimeScale::week);
    dashboard->model().stepBack();
    dashboard->show(DashboardPage::cpu);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(held.cuts.size(), 1u);
    held.answer(0);
    // Kept to compare by pointer later: the same pointer shows that the slice was kept, where an
    // equal slice could have been read again.
    const auto loaded = dashboard->model().lookBack();
    ASSERT_NE(loaded, nullptr);

    // Minimised and brought back.
    window->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    window->setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_EQ(dashboard->model().lookBack(), loaded);
    EXPECT_EQ(held.cuts.size(), 1u);
    // Left on another workspace and back: the window system hides the
    // window and shows it again.
    for (QEvent::Type type : {QEvent::Hide, QEvent::Show}) {
        QEvent event(type);
        // Marks the event as coming from the window system. Calls to hide and show send events
        // without that mark, and this difference separates the two halves of the test.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // sendEvent would clear the spontaneous mark, so the event goes straight to notify.
        QApplication::instance()->notify(window, &event);
    }
    QApplication::processEvents();
    EXPECT_EQ(dashboard->model().lookBack(), loaded);
    EXPECT_EQ(held.cuts.size(), 1u);

    // Hidden by the program, it stops; shown again, it reads the span anew.
    window->hide();
    window->show();
    // The second cut is the one that showing the window again has asked for.
    EXPECT_EQ(held.cuts.size(), 2u);
    // Null because the second cut is never answered: the slice from before the hide is dropped and
    // not shown in the meantime.
    EXPECT_EQ(dashboard->model().lookBack(), nullptr);
    // The controller's environment points into a local of this test, so it goes before that local
    // does.
    dashboard.reset();
}

// A new time zone: yesterday and the week ending now begin at other moments
// there, so their titles change and the slice is cut again in that zone.
TEST_F(Window, ANewTimeZoneRetitlesTheSpanAndTheWeekAndCutsTheSliceAgain) {
    HeldCuts held;
    dashboard = std::make_unique<DashboardController>(*monitor, held.environment());
    DashboardModel& model = dashboard->model();
    // Tuesday 23:30 in London is Wednesday 08:30 in Tokyo.
    const Date now = test::local(2026, 3, 3, 23, 30);
    // With the clock held at that moment, the zone alone decides what yesterday is: Monday, March
    // 2 in UTC, but Tuesday, March 3 in Tokyo, where Wednesday has begun.
    model.environment().clock = std::make_shared<ManualClock>(1000.0, now);
    model.jump(TimeScale::day);
    model.stepBack();
    dashboard->show(DashboardPage::cpu);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->spanMenu()->text(), QStringLiteral("Mon, Mar 2"));
    ASSERT_EQ(held.cuts.size(), 1u);
    EXPECT_EQ(held.cuts[0].zone, "UTC");

    // Nested in the fixture's scope: it saves UTC and puts it back when the test body ends.
    test::CalendarScope tokyo{"en_US", "Asia/Tokyo"};
    // Changing ICU's default zone notifies nobody, so the model is told.
    model.timeZoneDidChange();
    EXPECT_EQ(window->spanMenu()->text(), QStringLiteral("Tue, Mar 3"));
    ASSERT_EQ(held.cuts.size(), 2u);
    EXPECT_EQ(held.cuts[1].zone, "Asia/Tokyo");
    // The helper now reads the date in Tokyo. Midnight of March 3 there is 15:00 on March 2 in
    // UTC, 15 hours after the start of the first cut.
    EXPECT_EQ(held.cuts[1].from, test::local(2026, 3, 3));

    // Gathers the text of every label on the page, so the title is looked for by what it says and
    // not by which label holds it.
    const auto weekTitle = [&] {
        QStringList texts;
        for (const QLabel* label : window->page()->findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    // The same two moments in both zones; only their dates differ. In UTC they fall on February 24
    // and March 3, in Tokyo on February 25 and March 4.
    const DateInterval week{now.adding(-WeekPageState::week), now};
    model.setSelection(DashboardPage::week);
    EXPECT_TRUE(weekTitle().contains(formatDateInterval(week.start, week.end, "MMMd")));
    const QString inTokyo = formatDateInterval(week.start, week.end, "MMMd");
    {
        // Ends with this block, after which the zone is Tokyo's again.
        test::CalendarScope london{"en_US", "UTC"};
        const QString inLondon = formatDateInterval(week.start, week.end, "MMMd");
        // Were the two titles alike, the checks below could not tell an updated page from a stale
        // one.
        ASSERT_NE(inLondon, inTokyo);
        model.timeZoneDidChange();
        EXPECT_TRUE(weekTitle().contains(inLondon));
        // The old title has to be gone as well, not just joined by the new one.
        EXPECT_FALSE(weekTitle().contains(inTokyo));
    }
    dashboard.reset();
}

// The look-back page's header follows the readings: once the year has
// turned, a day of the year before names its year, with no other change of
// the span or the slice to make it.
TEST_F(Window, TheLookBackHeaderFollowsTheReadingsIntoANewYear) {
    HeldCuts held;
    dashboard = std::make_unique<DashboardController>(*monitor, held.environment());
    DashboardModel& model = dashboard->model();
    // Thirty seconds before the year turns. The day before is December 30, which needs no year
    // while 2026 lasts.
    auto clock = std::make_shared<ManualClock>(1000.0, test::local(2026, 12, 31, 23, 59, 30));
    model.environment().clock = clock;
    model.jump(TimeScale::day);
    model.stepBack();
    dashboard->show(DashboardPage::overview);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The Overview of a past day is a look-back page and not the live Overview.
    ASSERT_TRUE(qobject_cast<LookBackPage*>(window->page()));
    // Matches a label's whole text, so the title with its year does not count as the one without.
    const auto titled = [&](const QString& text) {
        for (const QLabel* label : window->page()->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    };
    EXPECT_TRUE(titled(QStringLiteral("Wednesday, December 30")));

    // Moves the clock to 00:00:30 on January 1, 2027. Nothing on the page changes until the next
    // reading is applied.
    clock->advance(60);
    monitor->apply(reading(clock->now(), false));
    EXPECT_TRUE(titled(QStringLiteral("Wednesday, December 30, 2026")));
    EXPECT_FALSE(titled(QStringLiteral("Wednesday, December 30")));
    dashboard.reset();
}

// One window is taken through the sidebar, the span menu and the Overview's tiles in turn, and
// each step starts from the selection and span the step before it left.
TEST_F(Window, SidebarSpanMenuAndPagesFollowTheModel) {
    dashboard->show(DashboardPage::overview);
    DashboardWindow* window = dashboard->window();
    // No battery and no power figures: no Power row, until a reading carries power.
    ASSERT_TRUE(row(QStringLiteral("Power")));
    // The row exists from the start and is only hidden, so a reading with power can reveal it in
    // its place.
    EXPECT_TRUE(row(QStringLiteral("Power"))->isHidden());
    monitor->apply(reading(Date::now(), true));
    EXPECT_FALSE(row(QStringLiteral("Power"))->isHidden());

    // The sidebar with the keyboard: down from Overview is This Week.
    window->sidebar()->setFocus();
    // Sets the starting point, since the Down key moves from the current row.
    window->sidebar()->setCurrentItem(row(QStringLiteral("Overview")));
    QTest::keyClick(window->sidebar(), Qt::Key_Down);
    EXPECT_EQ(dashboard->model().selection(), DashboardPage::week);
    EXPECT_EQ(window->page()->objectName(), QStringLiteral("weekPage"));
    EXPECT_FALSE(window->showsSpanMenu());
    // A section's title is passed over.
    QTest::keyClick(window->sidebar(), Qt::Key_Down);
    // From This Week one press reaches CPU, although a title stands between the two rows.
    EXPECT_EQ(dashboard->model().selection(), DashboardPage::cpu);
    EXPECT_TRUE(window->showsSpanMenu());

    // On Processes the span menu depends on the span: there is none while live, and it comes with
    // the jump to the last week, which also swaps the page for its look-back form.
    dashboard->model().setSelection(DashboardPage::processes);
    EXPECT_FALSE(window->showsSpanMenu());
    dashboard->model().jump(TimeScale::week);
    EXPECT_TRUE(window->showsSpanMenu());
    EXPECT_EQ(window->page()->objectName(), QStringLiteral("lookBackPage-processes"));

    // The span menu's items, and a choice in it.
    window->spanMenu()->rebuild();
    // Separators are left out, so the list compares the choices and their order alone.
    QStringList items;
    for (QAction* action : window->spanMenu()->items()->actions())
        if (!action->isSeparator()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Live", "Last Hour", "Last 24 Hours", "Last 7 Days", "Last 30 Days",
                                  "Last 12 Months", "Yesterday", "Previous Week", "Previous Month", "Custom Range…"}));
    // Triggering the first action does what a click on it would, without opening the menu.
    window->spanMenu()->items()->actions().at(0)->trigger();
    EXPECT_EQ(dashboard->model().scale(), TimeScale::live);
    EXPECT_EQ(window->spanMenu()->text(), QStringLiteral("Live"));

    // Overview tiles update in place and open their page.
    dashboard->model().setSelection(DashboardPage::overview);
    auto* overview = qobject_cast<OverviewPage*>(window->page());
    ASSERT_TRUE(overview);
    // Kept to see that the next reading updates this very button. A tile made anew would have
    // another address, and its click connection and focus would depend on its being set up again.
    OverviewTileButton* cpuTile = overview->tiles().front();
    const int scrolled = overview->verticalScrollBar()->value();
    monitor->apply(reading(Date::now(), true));
    EXPECT_EQ(overview->tiles().front(), cpuTile);
    EXPECT_EQ(overview->verticalScrollBar()->value(), scrolled);
    // The tile that has just been updated must still lead to its page.
    cpuTile->click();
    EXPECT_EQ(dashboard->model().selection(), DashboardPage::cpu);
}

// Figures a kernel or driver got wrong: shares past 1, a counter that
// wrapped below 0 (as a byte count and as a rate), 1e300, negative rates.
SystemReading absurdReading(Date at) {
    // The largest 64-bit value less 4095 is 2^64 - 4096, what an unsigned counter holds after
    // falling 4096 below 0. Read as a byte count it is close to 16384 PB.
    constexpr std::uint64_t wrapped = std::numeric_limits<std::uint64_t>::max() - 4095;
    // The same wrapped value as a rate, about 9.2e18 a second: a finite, positive number that only
    // its size gives away.
    const double wrappedRate = static_cast<double>(wrapped) / 2;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SystemReading r(at, 2);
    r.cpu = CPUReading{};
    // Only the user share is out of range. The system share below is sound and must still be
    // shown.
    r.cpu->user = 1.5;
    r.cpu->system = 0.1;
    r.gpu = GPUReading{};
    r.gpu->utilization = -0.5;
    r.gpu->mhz = 1e300;
    r.memory = MemoryReading{};
    r.memory->total = 16ull << 30;
    r.memory->used = wrapped;
    r.memory->app = wrapped;
    // The wired amount, the free amount and the totals are plausible, so the tests can check that
    // good figures survive beside broken ones.
    r.memory->wired = 2ull << 30;
    r.memory->cachedFiles = wrapped;
    r.memory->free = 1ull << 30;
    r.memory->swapTotal = 2ull << 30;
    r.memory->swapUsed = wrapped;
    r.memory->pressure = MemoryPressure::normal;
    r.memory->pageInsPerSecond = 1e300;
    r.memory->pageOutsPerSecond = -3;
    r.memory->swapInsPerSecond = nan;
    r.memory->swapOutsPerSecond = wrappedRate;
    r.network = NetworkReading{};
    InterfaceReading wire;
    wire.id = "eth0";
    wire.kind = InterfaceKind::physical;
    wire.receivedPerSecond = wrappedRate;
    wire.sentPerSecond = -5;
    r.network->interfaces = {wire};
    VolumeReading root;
    root.isRoot = true;
    root.total = 500'000'000'000;
    root.available = -5;
    r.volumes = std::vector<VolumeReading>{root};
    DiskReading disk;
    disk.id = "nvme0n1";
    disk.readBytesPerSecond = 1e300;
    disk.writeBytesPerSecond = wrappedRate;
    r.disks = std::vector<DiskReading>{disk};
    r.sensors = SensorsReading{};
    r.sensors->groups = {{SensorGroup::cpu, 1e300, 60, 4}};
    FanReading fan;
    fan.rpm = -500;
    r.sensors->fans = {fan};
    r.power = PowerReading{};
    r.power->system = 1e300;
    r.power->soc = -3;
    return r;
}

// What the issue showed: "16384 PB", "-5 B" and 1e300 figures on the
// Overview's tiles and the Memory page. Each reads as the dash, and the
// memory bar draws none of the broken amounts.
TEST_F(Window, AbsurdFiguresShowTheDashOnTheOverviewAndTheMemoryPage) {
    dashboard->show(DashboardPage::overview);
    DashboardWindow* window = dashboard->window();
    // Applied to an open window, so the tiles have to go from sound figures to broken ones in
    // place.
    monitor->apply(absurdReading(Date::now()));
    auto* overview = qobject_cast<OverviewPage*>(window->page());
    ASSERT_TRUE(overview);
    QStringList tiles;
    for (const OverviewTileButton* tile : overview->tiles()) tiles << tile->accessibleName();
    // Each broken figure turns into a dash on its own: a user share of 1.5 does, while the system
    // share of 0.1 beside it reads 10%. The CPU's headline is a dash too, since the user share
    // enters into it.
    EXPECT_EQ(tiles, (QStringList{"CPU: –. User – · System 10%", "GPU: –. –", "Memory: –. Pressure Normal · of 16.0 GB",
                                  "Network: ↓ –. ↑ –", "Disks: –. Read – · Write –", "Sensors: –. –",
                                  "Power: –. Chip –"}));

    dashboard->model().setSelection(DashboardPage::memory);
    // The summary has no meta-object of its own: found among the page's widgets.
    const MemorySummary* summary = nullptr;
    for (const QWidget* widget : window->page()->findChildren<QWidget*>())
        if (!summary) summary = dynamic_cast<const MemorySummary*>(widget);
    ASSERT_TRUE(summary);
    const MemorySummaryModel& memory = summary->model();
    ASSERT_TRUE(memory.headline);
    EXPECT_EQ(memory.headline->used.value, QStringLiteral("–"));
    // The total is sound, so the caption keeps it even though the used amount above it is a dash.
    EXPECT_EQ(memory.headline->used.caption, QStringLiteral("Used of 16.0 GB"));
    QStringList rows;
    for (const auto* list : {&memory.details.amounts, &memory.details.paging})
        for (const StatRow& row : *list) rows << row.label + QStringLiteral(": ") + row.value;
    // The compressed amount was never set in the reading and shows as 0 B, while the compression
    // rates, also never set, show dashes.
    EXPECT_EQ(rows, (QStringList{"App Memory: –", "Wired: 2.00 GB", "Compressed: 0 B", "Cached Files: –", "Free: 1.00 GB",
                                 "Swap Used: – of 2.00 GB", "Page ins / outs: – / –", "Swap ins / outs: – / –",
                                 "Compressions: – / –"}));
    // Lays the bar out over a width of 1000. A broken amount gets no width at all, where a huge
    // one taken at its word would crowd out the wired part.
    const std::vector<double> widths = memory.details.bar.widths(1000);
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_EQ(widths[0], 0);  // apps: wrapped
    EXPECT_GT(widths[1], 0);  // wired: 2 GB of 16
    EXPECT_EQ(widths[3], 0);  // cached files: wrapped
}

TEST(PageLayout, ColumnsAndEqualHeights) {
    // With cards at least 240 wide and gaps of 16, n columns need 240n + 16(n - 1): 496 for two,
    // 752 for three, 1008 for four. So 495 gives one and 860 gives three, and a width below a
    // single card still gives one.
    EXPECT_EQ(AdaptiveGridLayout::columnsFor(239, 240, 16), 1);
    EXPECT_EQ(AdaptiveGridLayout::columnsFor(496, 240, 16), 2);
    EXPECT_EQ(AdaptiveGridLayout::columnsFor(495, 240, 16), 1);
    EXPECT_EQ(AdaptiveGridLayout::columnsFor(860, 240, 16), 3);
    QWidget grid;
    auto* layout = new AdaptiveGridLayout(240, 16, &grid);
    auto* tall = new QWidget;
    tall->setFixedHeight(120);
    tall->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tall->setMaximumHeight(QWIDGETSIZE_MAX);
    tall->setMinimumHeight(0);
    auto* tallCard = new DashboardCard;
    tallCard->content()->addWidget(tall);
    auto* shortCard = new DashboardCard(QStringLiteral("Short"));
    layout->addWidget(tallCard);
    layout->addWidget(shortCard);
    grid.resize(600, 400);
    // The grid is never shown, so the layout is run by hand.
    layout->setGeometry(QRect(0, 0, 600, 400));
    // Cards in one row share the height of the tallest, whatever their own contents need.
    EXPECT_EQ(tallCard->height(), shortCard->height());
    EXPECT_EQ(tallCard->y(), shortCard->y());
    // Two columns share 600 less the one gap: (600 - 16) / 2 = 292.
    EXPECT_EQ(tallCard->width(), 292);

    PageColumn page;
    page.resize(1400, 600);
    page.show();
    QApplication::processEvents();
    // The page is wider than the column may get, so the column stops at its maximum and the rest
    // becomes margins.
    EXPECT_LE(page.columnWidget()->width(), PageColumn::maximumWidth);
    const int left = page.columnWidget()->x();
    const int right = page.widget()->width() - left - page.columnWidget()->width();
    // One pixel of difference is allowed, because an odd remainder cannot be halved evenly.
    EXPECT_LE(std::abs(left - right), 1);
}

TEST(OverviewTilesText, MissingPartsAndFallbacks) {
    test::CalendarScope scope("en_US", "UTC");
    const History history;
    const Date now{800000000};
    SystemReading r(now, 1);
    // Nothing about disks has been read at this point: the value is a dash and the detail a single
    // space, not an empty text.
    EXPECT_EQ(OverviewTiles::make(DashboardPage::disk, r, history, 600, now, false).value, QStringLiteral("–"));
    EXPECT_EQ(OverviewTiles::make(DashboardPage::disk, r, history, 600, now, false).detail, QStringLiteral(" "));
    VolumeReading data;
    // Free space without a total, on a volume not marked as the root, gives the tile no value to
    // show.
    data.available = 1'000'000'000;
    r.volumes = std::vector<VolumeReading>{data};
    // An empty list is not the same as no list: disks were read and there are none, so the rates
    // read 0 instead of being left out.
    r.disks = std::vector<DiskReading>{};
    const OverviewTile disk = OverviewTiles::make(DashboardPage::disk, r, history, 600, now, false);
    EXPECT_EQ(disk.value, QStringLiteral("–"));
    EXPECT_TRUE(disk.detail.startsWith(QStringLiteral("Read 0"))) << disk.detail.toStdString();
    // No reading at all, as opposed to a reading without the part: the tile still has its arrow
    // and a dash.
    EXPECT_EQ(OverviewTiles::make(DashboardPage::network, std::nullopt, history, 600, now, false).value,
              QStringLiteral("↓ –"));
    r.battery = BatteryReading{};
    r.battery->adapterInputWatts = 30;
    r.battery->charge = 0.5;
    r.power = PowerReading{};
    r.power->soc = 4;
    // The whole machine's power is unset, so the tile shows the 30 W from the adapter and not the
    // 4 W of the chip, and its detail tells the battery's charge.
    const OverviewTile power = OverviewTiles::make(DashboardPage::power, r, history, 600, now, false);
    EXPECT_EQ(power.value, QStringLiteral("30.0 W"));
    EXPECT_EQ(power.detail, QStringLiteral("Battery 50%"));
    r.sensors = SensorsReading{};
    r.sensors->groups = {{SensorGroup::storage, 41, 40, 1}};
    FanReading fan;
    fan.rpm = std::numeric_limits<double>::quiet_NaN();
    r.sensors->fans = {fan};
    // The last argument asks for Fahrenheit, which the calls above leave off.
    const OverviewTile sensors = OverviewTiles::make(DashboardPage::sensors, r, history, 600, now, true);
    EXPECT_TRUE(sensors.value.contains(QStringLiteral("°F"))) << sensors.value.toStdString();
    // A fan speed that is not a number reads as a dash, while the temperature beside it is still
    // shown.
    EXPECT_EQ(sensors.detail, QStringLiteral("–"));
    EXPECT_EQ(sensors.chart.maximum, 110);

    MacFacts facts;
    facts.osVersion = "Debian 12";
    facts.logicalCores = 8;
    facts.memory = 8ull << 30;
    // The second argument is the uptime; without it the system line ends in a dash.
    auto text = MacFactsText::make(facts, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->name, QStringLiteral("Computer"));
    // The expected text comes from the same formatter, so this test does not settle how bytes are
    // written.
    const QString memory = formatBytes(std::optional<std::uint64_t>(8ull << 30));
    EXPECT_EQ(text->hardware, QStringLiteral("8 cores · ") + memory);
    EXPECT_EQ(text->system, QStringLiteral("Debian 12 · up –"));
    EXPECT_EQ(text->symbol, QStringLiteral("desktopcomputer"));
    // The tiers are written as they are given, four and six, beside the 8 logical cores; the text
    // does not reconcile the two.
    facts.tiers = {{CoreTier::performance, 4}, {CoreTier::efficiency, 6}};
    facts.gpuCores = 10;
    // A battery is what turns the symbol from a desktop into a laptop.
    facts.hasBattery = true;
    text = MacFactsText::make(facts, std::nullopt);
    EXPECT_EQ(text->hardware, QStringLiteral("8 cores (4P+6E) · 10-core GPU · ") + memory);
    EXPECT_EQ(text->symbol, QStringLiteral("laptopcomputer"));
    // Without facts there is no text at all, not a text full of dashes.
    EXPECT_EQ(MacFactsText::make(std::nullopt, std::nullopt), std::nullopt);
}

// A virtual machine's firmware names no product and no model: the facts
// card takes the machine's pretty host name, else its host name, as the
// computer's name is read everywhere else.
TEST(MacFactsCard, ItsTitleFallsBackOnTheHostNameWithoutAProductName) {
    test::TempDir tree;
    // The fixture is copied because the test adds and removes files in it.
    std::filesystem::copy(test::fixturePath("machines/vm-no-cpufreq"), tree.path(),
                          std::filesystem::copy_options::recursive);
    const FileSystemRoot root(tree.path());
    // The quotes here and the line break after the host name belong to the file formats and must
    // not reach the title.
    tree.write("/etc/machine-info", "ICON_NAME=computer-vm\nPRETTY_HOSTNAME=\"Build Box\"\n");
    tree.write("/proc/sys/kernel/hostname", "buildbox\n");
    SystemSampler sampler(root, std::make_shared<ManualClock>(100.0));
    MacFacts facts = sampler.facts();
    // A machine with a product name or a model would never reach the fallback, so the fixture must
    // have neither.
    ASSERT_FALSE(facts.productName);
    ASSERT_FALSE(facts.model);

    Monitor monitor(false, Monitor::Environment{});
    monitor.setFacts(facts);
    DashboardModel model{DashboardPage::overview};
    PageContext context;
    context.model = &model;
    context.monitor = &monitor;
    // The root is captured by value and the files are read when the function is called, so
    // removing one changes the name on the next page made.
    context.machineName = [root] { return RemoteWire::computerName(root); };
    // The name the facts card of a new Overview shows.
    const auto title = [&] {
        // A new page for each call. The title is the part of the card's accessible name before the
        // first ". ", or an empty text when the page has no card.
        OverviewPage page(context);
        const auto* card = page.findChild<MacFactsCard*>();
        return card ? card->accessibleName().section(QStringLiteral(". "), 0, 0) : QString();
    };
    EXPECT_EQ(title(), QStringLiteral("Build Box"));
    // No pretty name: the host name.
    std::filesystem::remove(tree.path() / "etc/machine-info");
    EXPECT_EQ(title(), QStringLiteral("buildbox"));
    // A product name or a model still comes first, on a card already shown.
    OverviewPage page(context);
    // Set while the page exists: the card has to take the new title from the monitor without being
    // made again.
    facts.model = "KVM Standard PC";
    monitor.setFacts(facts);
    EXPECT_EQ(page.findChild<MacFactsCard*>()->accessibleName().section(QStringLiteral(". "), 0, 0),
              QStringLiteral("KVM Standard PC"));
    // Nothing at all: "Computer".
    EXPECT_EQ(MacFactsText::make(MacFacts{}, std::nullopt, "")->name, QStringLiteral("Computer"));
    // U+202E, the right-to-left override, and a line break show nothing by themselves, so a name
    // made of them counts as no name.
    EXPECT_EQ(MacFactsText::make(MacFacts{}, std::nullopt, "\u202E\n")->name, QStringLiteral("Computer"));
}

TEST(WeekPageSteps, EarlierLaterAndTheirLimits) {
    const Date now{800000000};
    WeekPageState state;
    // Without an end the state shows the week that ends now, and there is nothing later to go to.
    EXPECT_FALSE(state.canGoLater());
    // Seven days of 86,400 seconds.
    EXPECT_EQ(state.shown(now).duration(), 604800);
    state.goEarlier(now);
    EXPECT_EQ(state.end, now.adding(-604800));
    state.goLater(now);
    // Back at this week the end is cleared, not set to the current moment, so the page goes on
    // following the time.
    EXPECT_EQ(state.end, std::nullopt);
    // Later pressed minutes after Earlier comes back to this week, up to
    // the new now; from two weeks back, to the week before.
    state.goEarlier(now);
    // One week on from there is the old now, 300 seconds short of the new one, and still counts as
    // this week.
    state.goLater(now.adding(300));
    EXPECT_EQ(state.end, std::nullopt);
    state.goEarlier(now);
    state.goEarlier(now);
    state.goLater(now.adding(300));
    // The step is measured from the old end, so the 300 seconds that passed do not shift it: two
    // weeks back becomes exactly one.
    EXPECT_EQ(state.end, now.adding(-604800));
    // 732 days of 86,400 seconds, the furthest end from which Earlier still works. One second
    // further back and it does not.
    state.end = now.adding(-63244800);
    EXPECT_TRUE(state.canGoEarlier(now));
    state.end = now.adding(-63244801);
    EXPECT_FALSE(state.canGoEarlier(now));
}

// A summary tile's title is quieter than its sentences: smaller, semibold,
// in the secondary colour of either appearance.
TEST(WeekTile, TitleInTheSecondarySmallerStyle) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget holder;
        // The palette is set on the holder, so the tile gets its colours from its parent and not
        // from the application.
        holder.setPalette(applicationPalette(appearance));
        auto* tile = new WeekTileButton(QStringLiteral("Sleep"), QStringLiteral("moon.zzz"),
                                        {QStringLiteral("Slept 8 hours.")}, &holder);
        holder.resize(300, 160);
        tile->resize(300, 160);
        // Shown so that Qt gives the labels their final fonts and palettes before these are read.
        holder.show();
        QLabel* title = tile->titleLabel();
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("Sleep"));
        QLabel* sentence = nullptr;
        for (QLabel* label : tile->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Slept 8 hours.")) sentence = label;
        ASSERT_NE(sentence, nullptr);
        EXPECT_LT(title->font().pixelSize(), sentence->font().pixelSize());
        EXPECT_EQ(title->font().weight(), QFont::DemiBold);
        // The colour is looked up by the role the label draws its text with, which need not be the
        // usual one.
        EXPECT_EQ(title->palette().color(title->foregroundRole()), resolve({ColorName::secondary}, appearance));
        // The primary colour is ruled out as well, so the check would fail if both names led to
        // the same colour.
        EXPECT_NE(title->palette().color(title->foregroundRole()), resolve({ColorName::primary}, appearance));
    }
}

// An Overview tile's title is the module's name in the tiles' own small
// size, semibold and secondary, below the value's size and the page's body.
TEST(OverviewTile, TitleInTheSubheadlineStyle) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget holder;
        holder.setPalette(applicationPalette(appearance));
        auto* button = new OverviewTileButton(&holder);
        OverviewTile tile;
        tile.title = QStringLiteral("Memory");
        tile.symbol = QStringLiteral("memorychip");
        tile.value = QStringLiteral("61%");
        button->setTile(tile, std::nullopt);
        QLabel* title = nullptr;
        for (QLabel* label : button->findChildren<QLabel*>())
            if (label->text() == tile.title) title = label;
        ASSERT_NE(title, nullptr);
        // Two comparisons fix the title's place: equal to the subheadline's size and smaller than
        // the body's.
        EXPECT_EQ(title->font().pixelSize(), Fonts::subheadline().pixelSize());
        EXPECT_LT(title->font().pixelSize(), Fonts::body().pixelSize());
        EXPECT_EQ(title->font().weight(), QFont::DemiBold);
        EXPECT_EQ(title->palette().color(title->foregroundRole()), resolve({ColorName::secondary}, appearance));
    }
}

// Hundreds of clicks, drags, wheels and keys on each page, live and looking
// back, from a fixed seed: nothing may crash or warn. A page at a time, so
// that each case stays short on a slow machine and the cases run side by side.
struct WindowUnderRandomInput : Window, ::testing::WithParamInterface<DashboardPage> {};

// The walk has almost no checks of its own. A crash ends the run, and a Qt warning fails the case
// in the fixture's TearDown, through the trap.
TEST_P(WindowUnderRandomInput, SurvivesIt) {
    const DashboardPage page = GetParam();
    // Each page has a seed of its own, the same on every run, so a failing walk can be repeated.
    QRandomGenerator random(38 + static_cast<quint32>(page));
    const Qt::Key keys[] = {Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Up,       Qt::Key_Down, Qt::Key_Left, Qt::Key_Right,
                            Qt::Key_Space, Qt::Key_Return,  Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
    // A menu that a press or a drag opens runs an event loop of its own
    // until it closes: this closes it from within that loop.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    closer.start();
    for (TimeScale scale : {TimeScale::live, TimeScale::week}) {
        // Asked for at each span, in case the walk before it ended with the window closed.
        dashboard->show(page);
        dashboard->model().jump(scale);
        DashboardWindow* window = dashboard->window();
        ASSERT_TRUE(window);
        for (int i = 0; i < 160; ++i) {
            // One draw a statement: the order in which a call's arguments
            // are worked out differs between compilers, and the walk
            // must be the same with each.
            const int windowX = static_cast<int>(random.bounded(window->width()));
            const int windowY = static_cast<int>(random.bounded(window->height()));
            QWidget* target = window->childAt(QPoint(windowX, windowY));
            // childAt finds nothing over the window's own background, and the input then goes to
            // the window itself.
            if (!target) target = window;
            // The upper bound is left out of the draw, so it must be at least 1 for a position of
            // 0 to remain.
            const int x = static_cast<int>(random.bounded(std::max(1, target->width())));
            const int y = static_cast<int>(random.bounded(std::max(1, target->height())));
            const QPoint at(x, y);
            switch (random.bounded(5)) {
            case 0:
                QTest::mouseClick(target, Qt::LeftButton, {}, at);
                break;
            case 1: {
                // A drag to the right: pressed at the point, moved by 40 and released at 60, which
                // may lie outside the target.
                QTest::mousePress(target, Qt::LeftButton, {}, at);
                QTest::mouseMove(target, at + QPoint(40, 0));
                QTest::mouseRelease(target, Qt::LeftButton, {}, at + QPoint(60, 0));
                break;
            }
            case 2: {
                // 120 is one notch of a common mouse wheel, up or down with equal chance.
                QWheelEvent wheel(at, target->mapToGlobal(at), {}, QPoint(0, random.bounded(2) ? 120 : -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(target, &wheel);
                break;
            }
            case 3:
                QTest::keyClick(target, keys[random.bounded(static_cast<int>(std::size(keys)))]);
                break;
            default:
                // Readings arrive between the inputs, so pages are updated while a widget has the
                // focus or a selection. About half carry power, so the figures for it come and go.
                monitor->apply(reading(Date::now(), random.bounded(2) == 0));
                break;
            }
            // A popup menu opened by a click is closed again.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            // Once the window is closed there is nothing left to aim at, so this span's walk ends.
            if (!dashboard->window()) break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, WindowUnderRandomInput, ::testing::ValuesIn(allDashboardPages()),
                         [](const ::testing::TestParamInfo<DashboardPage>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and each must be unique. The page's raw name is used with a
                             // capital: "cpu" becomes "Cpu".
                             std::string name = rawValue(info.param);
                             // toupper is undefined for negative values, which a plain char may
                             // hold, hence the cast before the call.
                             name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                             return name;
                         });

// Runs the real program as a separate process for each option, because its exit status and its two
// output streams are what is checked.
TEST(CommandLine, HelpVersionAndUnknownOptions) {
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No instance may be contacted or started: a runtime folder of its own shows it.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/nonexistent/tavrick-test"));
        // The program can start on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TAVRICK_APP_PROGRAM), arguments);
        // An upper limit for slow machines; the call returns as soon as the program ends.
        process.waitForFinished(120000);
        // The two streams are kept apart, since the test checks which of them carries the text.
        return std::tuple{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                          QString::fromLocal8Bit(process.readAllStandardError())};
    };
    const auto [helpStatus, help, helpErrors] = run({QStringLiteral("--help")});
    EXPECT_EQ(helpStatus, 0);
    for (const char* option : {"--show-dashboard", "--fan-report", "--install-helper", "tavrick:"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: Tavrick")));
    const auto [versionStatus, version, versionErrors] = run({QStringLiteral("--version")});
    EXPECT_EQ(versionStatus, 0);
    EXPECT_TRUE(version.startsWith(QStringLiteral("Tavrick "))) << version.toStdString();
    const auto [wrongStatus, wrongOut, wrong] = run({QStringLiteral("--no-such-option")});
    // An unknown option ends with status 2 and prints the usage on the error stream, leaving
    // standard output empty for whatever reads it.
    EXPECT_EQ(wrongStatus, 2);
    EXPECT_TRUE(wrongOut.isEmpty());
    EXPECT_TRUE(wrong.contains(QStringLiteral("Usage: Tavrick")));
}

// The Processes page in a window of the default size, with a long list (so
// the table has its vertical scroll bar) of processes whose figures are as
// wide as they get: every column shows, none scrolls out sideways, the names
// and users keep their least widths, and every title and figure has the room
// it needs.
TEST_F(Window, TheDefaultWindowShowsEveryProcessColumnWithoutScrollingSideways) {
    SystemReading r = reading(Date::now(), false);
    r.processes = ProcessesReading{};
    for (int i = 0; i < 300; ++i) {
        ProcessUsage usage;
        // Seven digits, the widest process IDs Linux gives out. Counting down keeps them distinct
        // and, over 300 rows, still seven digits long.
        usage.pid = 4194304 - i;
        usage.name = "worker-" + std::to_string(i);
        // Runs from 9.999 down to 9.700, so no two processes tie on it and all of them stay wide.
        usage.cpu = 9.999 - i / 1000.0;
        // Just below 1024 GB, where four digits still stand before the unit.
        usage.memory = 1023ull << 30;
        usage.gpu = 0.999;
        usage.threads = 99999;
        usage.watts = 999.9;
        usage.diskReadPerSecond = 999.9e6;
        usage.diskWritePerSecond = 999.9e6;
        usage.wakeupsPerSecond = 99999;
        usage.uid = 0;
        usage.isExact = true;
        r.processes->processes.push_back(usage);
    }
    r.processes->count = 300;
    monitor->apply(r);
    dashboard->show(DashboardPage::processes);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The widths below are promised for the default size only, so another size would make the
    // checks meaningless.
    ASSERT_EQ(window->size(), QSize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight));
    auto* page = qobject_cast<ProcessesPage*>(window->page());
    ASSERT_NE(page, nullptr);
    QTableView* table = page->table();
    // The scroll bar takes its width from the table's viewport, so the columns are measured once
    // it is there.
    ASSERT_TRUE(test::waitUntil([&] { return table->verticalScrollBar()->isVisible(); }));
    QApplication::processEvents();
    const QHeaderView* header = table->horizontalHeader();
    // The columns together are no wider than the visible part, and so the sideways scroll range
    // checked next is empty.
    EXPECT_LE(header->length(), table->viewport()->width());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(header->sectionSize(static_cast<int>(ProcessColumn::process)), 150);
    EXPECT_GE(header->sectionSize(static_cast<int>(ProcessColumn::user)), 60);
    // Each figure column holds its title and its figures, whole.
    const QStyle* style = table->style();
    // Qt's item views leave the focus frame's margin and one more pixel on each side of a cell's
    // text, hence the doubled sum.
    const int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    const int titleMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, page->sortHeader());
    const QFontMetrics cells(table->font());
    const QFontMetrics titles(page->sortHeader()->font());
    // Walks the columns by number, which relies on the enum's order being the order of the table's
    // sections. The name and user columns have least widths instead and were checked above.
    for (int section = static_cast<int>(ProcessColumn::pid); section <= static_cast<int>(ProcessColumn::wakeups);
         ++section) {
        const auto column = static_cast<ProcessColumn>(section);
        SCOPED_TRACE(ProcessCells::title(column).toStdString());
        const int width = header->sectionSize(section);
        EXPECT_GE(width, titles.horizontalAdvance(ProcessCells::title(column)) + titleMargin);
        // The first row stands for all, as the figures in the other rows are about as wide.
        const QString figure = page->model()->data(page->model()->index(0, section), Qt::DisplayRole).toString();
        EXPECT_GE(width, cells.horizontalAdvance(figure) + cellMargin) << figure.toStdString();
    }
}

} // namespace
} // namespace tavrick

namespace tavrick {
namespace {

// The window turned dark after it opened: what the page shows turns with it.
TEST_F(Window, FollowsItsWindowIntoDarkAfterOpening) {
    MacFacts facts;
    facts.productName = "Workstation";
    facts.osVersion = "Debian 12";
    monitor->setFacts(facts);
    dashboard->show(DashboardPage::overview);
    DashboardWindow* window = dashboard->window();
    // Only the window's palette changes; the application's stays as it was, so the labels have to
    // follow their window.
    window->setPalette(applicationPalette(Appearance::dark));
    QApplication::processEvents();
    auto* card = window->findChild<MacFactsCard*>();
    ASSERT_TRUE(card);
    for (QLabel* label : card->findChildren<QLabel*>()) {
        // A label without text shows no colour to judge.
        if (label->text().isEmpty()) continue;
        // Lightness runs from 0 to 255, so more than 128 means light text, as a dark background
        // needs.
        EXPECT_GT(label->palette().color(QPalette::WindowText).lightness(), 128) << label->text().toStdString();
    }
}

// The live window's "Custom Range…" opens the range popover under the span
// button, reaching 732 days back however short the history is: a day before
// the first recorded one is picked like any other.
TEST_F(Window, CustomRangeOpensAPopoverThatReaches732DaysBack) {
    test::TempDir dir;
    const auto archive = std::make_shared<HistoryArchive>(dir.path() / "History");
    // The only thing recorded is ten days old, far less than the 732 days the calendar must offer.
    const Date recorded = Date::now().adding(-10 * 86400.0);
    ASSERT_TRUE(archive->record(HistoryEvent(recorded, HistoryEvent::Kind::adapterConnected)));
    // Written out before the window opens, so the archive has a first recorded day.
    ASSERT_TRUE(archive->flush());
    DashboardWindow::Environment environment;
    environment.loading.archive = archive;
    environment.loading.delays = std::make_shared<test::ManualDelays>();
    // The cuts are never answered; the popover must not need a slice to offer its days.
    environment.loading.cut = [](std::shared_ptr<HistoryArchive>, Date, Date, double, const std::string&,
                                 std::stop_token, LookBackLoader::SliceDone) {};
    dashboard = std::make_unique<DashboardController>(*monitor, environment);
    dashboard->show(DashboardPage::cpu);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(window);
    window->spanMenu()->rebuild();
    QAction* custom = window->spanMenu()->items()->findChild<QAction*>(QStringLiteral("customRange"));
    ASSERT_NE(custom, nullptr);
    ASSERT_TRUE(custom->isEnabled());
    // Taken just before the popover opens. The five seconds allowed below cover the time that
    // passes between the two readings of the clock.
    const Date opened = dashboard->model().now();
    custom->trigger();
    QApplication::processEvents();
    auto* popover = window->spanMenu()->findChild<CustomRangePopover*>();
    ASSERT_NE(popover, nullptr);
    const RangeCalendarModel& calendar = popover->view()->model().calendar();
    EXPECT_NEAR(calendar.earliest().sinceReferenceDate, opened.adding(-732 * 86400.0).sinceReferenceDate, 5);
    EXPECT_TRUE(calendar.isSelectable(startOfDay(recorded)));
    // Two days before the first record, yet within the limit, so the archive's start does not
    // restrict the choice.
    EXPECT_TRUE(calendar.isSelectable(startOfDay(recorded.adding(-2 * 86400.0))));
    EXPECT_TRUE(calendar.isSelectable(startOfDay(opened.adding(-700 * 86400.0))));
    // 700 days back lies inside the limit of 732 and 740 outside it, with room on both sides for
    // where a day begins.
    EXPECT_FALSE(calendar.isSelectable(startOfDay(opened.adding(-740 * 86400.0))));
    popover->close();
    // The window is let go before the temporary folder with its archive is removed.
    dashboard.reset();
}

// Looking back at Power: the battery's line over its health chart, the
// events between the whole machine's power and its parts', and the
// accessories in six colours taken in turn.
TEST_F(Window, LookingBackAtPowerShowsTheBatteryLineAndTheEventsBetweenItsCharts) {
    test::TempDir dir;
    DashboardWindow::Environment environment;
    environment.loading.archive = std::make_shared<HistoryArchive>(dir.path() / "History");
    environment.loading.delays = std::make_shared<test::ManualDelays>();
    // Answers within the call with a slice made for the span and step it is asked for, so the page
    // has its cards without any waiting.
    environment.loading.cut = [](std::shared_ptr<HistoryArchive>, Date from, Date to, double step,
                                 const std::string&, std::stop_token, LookBackLoader::SliceDone done) {
        HistorySlice slice;
        slice.start = from;
        slice.end = to;
        slice.step = step;
        // Puts each value in the middle of its step: the first at half a step from the start, the
        // next ones a whole step apart.
        const auto series = [&](std::initializer_list<double> values) {
            std::vector<HistoryPoint> points;
            Date at = from.adding(step / 2);
            for (double value : values) {
                points.push_back(HistoryPoint{at, value});
                at = at.adding(step);
            }
            return points;
        };
        slice.values[Metric::systemPower()] = series({12, 14});
        slice.values[Metric::cpuPower()] = series({4, 5});
        slice.values[Metric::batteryHealth()] = series({0.95, 0.93});
        slice.values[Metric::batteryCapacity()] = series({5000, 4900});
        slice.values[Metric::batteryCycles()] = series({100, 104});
        // Seven accessories for six colours, so that the last has to begin the round again.
        for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
            slice.values[Metric::accessoryCharge(name, "Main")] = series({0.5});
        slice.events.push_back(HistoryEvent(from.adding(step), HistoryEvent::Kind::adapterConnected));
        done(std::move(slice));
    };
    dashboard = std::make_unique<DashboardController>(*monitor, environment);
    dashboard->show(DashboardPage::power);
    dashboard->model().jump(TimeScale::week);
    // Sends the live page's deletion before the page that took its place is searched.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* page = qobject_cast<LookBackPage*>(dashboard->window()->page());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->state(), LookBackState::cards);
    // The widgets of the cards with this title, in the order they are laid out. Items that are not
    // widgets, such as gaps, are passed over, so positions count widgets only.
    const auto contents = [page](const QString& title) {
        std::vector<QWidget*> widgets;
        for (DashboardCard* card : page->findChildren<DashboardCard*>())
            if (card->accessibleName() == title)
                for (int i = 0; i < card->content()->count(); ++i)
                    if (QWidget* widget = card->content()->itemAt(i)->widget()) widgets.push_back(widget);
        return widgets;
    };
    // The ids of a chart's lines in drawing order; a widget that is no chart gives an empty list.
    const auto seriesOf = [](QWidget* widget) {
        QStringList ids;
        if (auto* chart = qobject_cast<HistoryChart*>(widget))
            for (const auto& series : chart->model().series) ids << series.id;
        return ids;
    };

    const auto power = contents(QStringLiteral("Power"));
    ASSERT_EQ(power.size(), 3u);
    EXPECT_EQ(seriesOf(power[0]), QStringList{QStringLiteral("System")});
    // A class template cannot have a Qt meta-object, so qobject_cast does not work on it and the
    // C++ cast is used.
    auto* lane = dynamic_cast<ComponentWidget<EventsLane>*>(power[1]);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->component().events.size(), 1u);
    // No Neural Engine recorded, none charted.
    EXPECT_EQ(seriesOf(power[2]), (QStringList{"CPU", "GPU"}));

    const auto health = contents(QStringLiteral("Battery Health"));
    ASSERT_EQ(health.size(), 2u);
    auto* line = qobject_cast<QLabel*>(health[0]);
    ASSERT_NE(line, nullptr);
    // The line compares the first and last value of each series: 95% to 93%, 5,000 to 4,900 mAh,
    // and 104 - 100 = 4 cycles, with the last value as the total.
    EXPECT_EQ(line->text(), QStringLiteral("Health 95.0% to 93.0% · 5,000 to 4,900 mAh · 4 cycles, 104 in all"));
    EXPECT_EQ(seriesOf(health[1]), QStringList{QStringLiteral("Health")});

    const auto accessories = contents(QStringLiteral("Accessories"));
    ASSERT_EQ(accessories.size(), 1u);
    auto* chart = qobject_cast<HistoryChart*>(accessories[0]);
    ASSERT_NE(chart, nullptr);
    std::vector<ColorName> colours;
    for (const auto& series : chart->model().series) colours.push_back(series.color.name);
    // The seventh accessory is blue like the first.
    EXPECT_EQ(colours, (std::vector<ColorName>{ColorName::blue, ColorName::teal, ColorName::indigo, ColorName::mint,
                                               ColorName::purple, ColorName::cyan, ColorName::blue}));
    dashboard.reset();
}

// Return inside the range popover presses "Show", wherever the focus is: on
// the calendar it opens with, a time field or the button itself.
TEST_F(Window, ReturnAnywhereInTheRangePopoverShowsTheRange) {
    dashboard->show(DashboardPage::cpu);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The order matters: the first entry is the widget the popover gives the focus to by itself.
    const std::function<QWidget*(CustomRangeView&)> focusOn[] = {
        [](CustomRangeView& view) { return view.calendar(); },
        [](CustomRangeView& view) { return view.fromEdit(); },
        [](CustomRangeView& view) { return view.toEdit(); },
        [](CustomRangeView& view) { return view.showButton(); },
    };
    for (std::size_t where = 0; where < std::size(focusOn); ++where) {
        SCOPED_TRACE(where);
        // Each round ends on a custom range, so the next one goes back to the last day before it
        // opens the popover.
        dashboard->model().jump(TimeScale::day);
        window->spanMenu()->rebuild();
        QAction* custom = window->spanMenu()->items()->findChild<QAction*>(QStringLiteral("customRange"));
        ASSERT_NE(custom, nullptr);
        custom->trigger();
        QApplication::processEvents();
        // The popover is destroyed once the range is shown, and the guarded pointer shows it.
        QPointer<CustomRangePopover> popover = window->spanMenu()->findChild<CustomRangePopover*>();
        ASSERT_TRUE(popover);
        QWidget* target = focusOn[where](*popover->view());
        // Left out for the calendar, so that the wait below also proves the popover opens with the
        // focus there.
        if (where > 0) target->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == target; }));
        // The key goes to whichever widget has the focus, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popover.isNull());
        // The primed last 24 hours, not a day picked by the calendar.
        ASSERT_TRUE(dashboard->model().custom().has_value());
        // Exactly 24 hours, the length of the range the popover starts with.
        EXPECT_EQ(dashboard->model().custom()->duration(), 86400);
    }
}

// The Processes page in a window of the default size: the names have room,
// and figures this machine does not read show the dash, not a zero.
TEST_F(Window, ProcessesHaveRoomForTheirNamesAndDashesForWhatIsNotRead) {
    SystemReading r = reading(Date::now(), false);
    r.processes = ProcessesReading{};
    const auto process = [](std::int32_t pid, const char* name) {
        ProcessUsage usage;
        usage.pid = pid;
        usage.name = name;
        usage.cpu = 0.1;
        usage.memory = 1 << 20;
        usage.isExact = true;
        return usage;
    };
    // This process leaves energy, wake-ups and disk rates unset, and its long name needs the room
    // the name column must keep.
    ProcessUsage unread = process(10, "kworker/u16:3-events_unbound");
    ProcessUsage read = process(11, "compositor");
    read.watts = 1.5;
    read.wakeupsPerSecond = 40;
    read.diskReadPerSecond = 2000;
    // A rate that was read and is zero. It must show as a zero, where the process above shows a
    // dash.
    read.diskWritePerSecond = 0;
    r.processes->processes = {unread, read};
    r.processes->count = 2;
    monitor->apply(r);
    dashboard->show(DashboardPage::processes);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight));
    auto* page = qobject_cast<ProcessesPage*>(window->page());
    ASSERT_NE(page, nullptr);
    QHeaderView* header = page->table()->horizontalHeader();
    ASSERT_TRUE(test::waitUntil([&] { return page->table()->viewport()->width() > 0; }));
    EXPECT_GE(header->sectionSize(static_cast<int>(ProcessColumn::process)), 150);
    EXPECT_GE(header->sectionSize(static_cast<int>(ProcessColumn::user)), 60);
    // The table fills its width: no blank strip after the last column.
    EXPECT_GE(header->length(), page->table()->viewport()->width());

    const auto cell = [page](std::int32_t pid, ProcessColumn column) {
        // Looks the row up by process ID, since the position in the table depends on the sorting.
        const int row = page->model()->rowOf(pid);
        return page->model()->data(page->model()->index(row, static_cast<int>(column)), Qt::DisplayRole).toString();
    };
    for (ProcessColumn column :
         {ProcessColumn::energy, ProcessColumn::wakeups, ProcessColumn::diskRead, ProcessColumn::diskWrite}) {
        SCOPED_TRACE(ProcessCells::title(column).toStdString());
        EXPECT_EQ(cell(10, column), QStringLiteral("–"));
        // Covers the disk write rate of 0 as well, so a zero that was read is not taken for a
        // missing figure.
        EXPECT_NE(cell(11, column), QStringLiteral("–"));
    }
    EXPECT_EQ(cell(11, ProcessColumn::wakeups), QStringLiteral("40"));
    // Unread figures sort with the idle ones.
    page->sortBy(ProcessColumn::energy);
    // The unread process comes before the one that uses 1.5 W, where a process using nothing would
    // stand in rising order.
    EXPECT_EQ(page->model()->rows().front().pid, 10);
}

} // namespace
} // namespace tavrick
