#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardController.h"
#include "History/HistoryArchive.h"
#include "Dashboard/LookBack/ConnectionsLookBack.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "Style/ThemeColor.h"
#include "TestSupport.h"

#include "../LookBack/LookBackSlices.h"
#include "DashboardTestSupport.h"
#include "EventLoopWait.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// The dashboard window over an archive whose every cut, handed back a turn
// of the event loop later, holds a busy span of connections.
struct ConnectionsWindow : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    test::WarningTrap trap;
    test::TempDir dir;
    std::shared_ptr<HistoryArchive> archive = std::make_shared<HistoryArchive>(dir.path() / "History");
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    std::unique_ptr<DashboardController> dashboard;
    int cuts = 0;

    void SetUp() override {
        DashboardWindow::Environment environment;
        environment.loading.archive = archive;
        environment.loading.delays = std::make_shared<test::ManualDelays>();
        environment.loading.cut = [this](std::shared_ptr<HistoryArchive>, Date from, Date to, double step,
                                         const std::string&, std::stop_token, LookBackLoader::SliceDone done) {
            ++cuts;
            HistorySlice slice(from, to, step);
            slice.values[Metric::cpuUser()] = {{from.adding(step / 2), 0.25}};
            slice.connections = test::spanFlows();
            slice.paths = test::spanFlowPaths();
            QMetaObject::invokeMethod(
                qApp, [done = std::move(done), slice = std::move(slice)]() mutable { done(std::move(slice)); },
                Qt::QueuedConnection);
        };
        environment.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&,
                                       std::stop_token, std::function<void(WeekSummary)> done) { done(WeekSummary{}); };
        dashboard = std::make_unique<DashboardController>(*monitor, environment);
    }
    void TearDown() override {
        dashboard.reset();
        EXPECT_TRUE(trap.caught.isEmpty()) << trap.caught.join(QLatin1Char('\n')).toStdString();
    }

    LookBackPage* lookBack() const { return qobject_cast<LookBackPage*>(dashboard->window()->page()); }
    // Waits for the page's connections over the slice of the `cut`-th cut.
    ConnectionsLookBack* loaded(int cut) {
        const bool shown = test::waitUntil([&] {
            return cuts >= cut && lookBack() && lookBack()->connections() && lookBack()->connections()->isVisible();
        });
        return shown ? lookBack()->connections() : nullptr;
    }
};

TEST_F(ConnectionsWindow, APastSpanShowsItsConnectionsAndKeepsTheMapChoice) {
    dashboard->show(DashboardPage::connections);
    DashboardModel& model = dashboard->model();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dashboard->window()));
    // At the present the live page shows, and no span menu.
    EXPECT_EQ(lookBack(), nullptr);
    EXPECT_FALSE(dashboard->window()->showsSpanMenu());

    // "Last 7 Days" from the span menu: the look-back of the span's connections.
    model.jump(TimeScale::week);
    EXPECT_TRUE(dashboard->window()->showsSpanMenu());
    ConnectionsLookBack* connections = loaded(1);
    ASSERT_NE(connections, nullptr);
    EXPECT_EQ(dashboard->window()->page()->objectName(), QStringLiteral("lookBackPage-connections"));
    EXPECT_EQ(connections->list().count, QStringLiteral("100 of 163"));
    EXPECT_FALSE(connections->showsMap());

    // Map, then a search, then a step back to the week before.
    connections->viewChoice()->button(1)->click();
    EXPECT_TRUE(model.connectionsMap());
    ASSERT_NE(connections->map(), nullptr);
    EXPECT_TRUE(connections->map()->isVisible());
    QTest::keyClicks(connections->searchField(), QStringLiteral("signal"));
    QPointer<LookBackPage> page = lookBack();
    model.stepBack();
    connections = loaded(2);
    ASSERT_NE(connections, nullptr);
    // The same page, drawn over the new span: the map and the search stay.
    EXPECT_EQ(lookBack(), page.data());
    EXPECT_TRUE(connections->map()->isVisible());
    EXPECT_TRUE(connections->viewChoice()->button(1)->isChecked());
    EXPECT_EQ(connections->search(), QStringLiteral("signal"));
    EXPECT_EQ(connections->list().count, QStringLiteral("13 of 13"));

    // Back to the live page and out again: still the map.
    model.jump(TimeScale::live);
    ASSERT_TRUE(test::waitUntil([&] { return !lookBack(); }));
    EXPECT_TRUE(model.connectionsMap());
    model.jump(TimeScale::month);
    connections = loaded(3);
    ASSERT_NE(connections, nullptr);
    EXPECT_TRUE(connections->map()->isVisible());
    EXPECT_TRUE(connections->viewChoice()->button(1)->isChecked());

    // The List choice goes the same way.
    connections->viewChoice()->button(0)->click();
    EXPECT_FALSE(model.connectionsMap());
    EXPECT_FALSE(connections->map()->isVisible());

    // Escape in the search empties it and leaves the window open.
    QPointer<DashboardWindow> window = dashboard->window();
    connections->searchField()->setFocus();
    QTest::keyClicks(connections->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(connections->list().emptyText, QStringLiteral("None match."));
    QTest::keyClick(connections->searchField(), Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(connections->search(), QString());
}

// The desktop turns dark while a span is looked back: the same page stays,
// with its search, its list narrowed by it, and its place in the page.
TEST_F(ConnectionsWindow, TheSearchStaysWhenTheDesktopTurnsDark) {
    dashboard->show(DashboardPage::connections);
    DashboardWindow* window = dashboard->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->setPalette(applicationPalette(Appearance::light));
    dashboard->model().jump(TimeScale::week);
    ConnectionsLookBack* connections = loaded(1);
    ASSERT_NE(connections, nullptr);
    QTest::keyClicks(connections->searchField(), QStringLiteral("signal"));
    ASSERT_EQ(connections->list().count, QStringLiteral("13 of 13"));
    QPointer<LookBackPage> page = lookBack();

    window->setPalette(applicationPalette(Appearance::dark));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page);
    EXPECT_EQ(lookBack(), page.data());
    EXPECT_EQ(page->connections(), connections);
    EXPECT_EQ(connections->search(), QStringLiteral("signal"));
    EXPECT_EQ(connections->searchField()->text(), QStringLiteral("signal"));
    EXPECT_EQ(connections->list().count, QStringLiteral("13 of 13"));
    // Nothing was cut again for it.
    EXPECT_EQ(cuts, 1);
}

// Looking back, the search field is a search field as on the live page:
// its clear button is named for a screen reader.
TEST_F(ConnectionsWindow, TheSearchsClearButtonIsNamed) {
    dashboard->show(DashboardPage::connections);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dashboard->window()));
    dashboard->model().jump(TimeScale::week);
    ConnectionsLookBack* connections = loaded(1);
    ASSERT_TRUE(connections);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(connections->searchField());
    ASSERT_TRUE(field);
    QStringList buttons;
    for (int i = 0; i < field->childCount(); ++i)
        if (QAccessibleInterface* child = field->child(i); child && child->role() == QAccessible::Button)
            buttons << child->text(QAccessible::Name);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("Clear search")});
}

} // namespace
} // namespace tavrick
