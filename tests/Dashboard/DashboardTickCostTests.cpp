// What one tick and one user action cost the dashboard window: how many times
// its pages build their charts, how many pages it makes, and how many slices
// it starts to cut. Every count is of events, never of time.

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Pages/WeekPage.h"
#include "History/HistoryArchive.h"
#include "TestSupport.h"

#include "DashboardTestSupport.h"
#include "EventLoopWait.h"

#include <QApplication>
#include <QChildEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// A reading with every part the live pages chart: clusters that report a
// frequency, disks, volumes and the network.
SystemReading fullReading(Date at) {
    SystemReading r(at, 1);
    r.cpu = CPUReading{};
    r.cpu->user = 0.2;
    r.cpu->system = 0.05;
    ClusterReading cluster;
    cluster.name = "cpu0";
    cluster.cores = 4;
    cluster.requestedMHz = 2400;
    cluster.deliveredMHz = 2200;
    cluster.maxMHz = 3600;
    r.cpu->clusters.push_back(cluster);
    r.memory = MemoryReading{};
    r.memory->total = 8ull << 30;
    r.memory->used = 3ull << 30;
    DiskReading disk;
    disk.id = "nvme0n1";
    disk.readBytesPerSecond = 1000;
    disk.writeBytesPerSecond = 2000;
    r.disks = std::vector<DiskReading>{disk};
    VolumeReading volume;
    volume.url = "file:///";
    volume.name = "System";
    volume.total = 100ll << 30;
    volume.available = 40ll << 30;
    volume.free = 40ll << 30;
    volume.isInternal = true;
    r.volumes = std::vector<VolumeReading>{volume};
    r.network = NetworkReading{};
    return r;
}

// Counts the pages a window makes: each is made as a child of its detail pane.
struct PagesMade : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) ++count;
        return QObject::eventFilter(watched, event);
    }
};

struct TickCost : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    test::WarningTrap trap;
    test::TempDir dir;
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    std::unique_ptr<DashboardController> dashboard;
    // The slices the window's loading started to cut; none is answered.
    std::vector<std::pair<Date, Date>> cuts;
    // The week summaries asked for, with what stops each.
    std::vector<std::stop_token> summaries;
    Date now = Date::now();

    void SetUp() override {
        MacFacts facts;
        facts.productName = "Workstation";
        facts.logicalCores = 8;
        monitor->setFacts(facts);
        for (int second = 120; second > 0; second -= 2) {
            monitor->apply(fullReading(now.adding(-second)));
            monitor->recordPings(Monitor::Ping::answered(0.002), Monitor::Ping::answered(0.02), now.adding(-second));
        }
        makeDashboard();
    }
    void makeDashboard() {
        DashboardWindow::Environment environment;
        environment.loading.archive = std::make_shared<HistoryArchive>(dir.path() / "History");
        environment.loading.delays = std::make_shared<test::ManualDelays>();
        environment.loading.cut = [this](std::shared_ptr<HistoryArchive>, Date from, Date to, double,
                                         const std::string&, std::stop_token,
                                         LookBackLoader::SliceDone) { cuts.emplace_back(from, to); };
        environment.summarizeWeek = [this](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&,
                                           std::stop_token stop,
                                           std::function<void(WeekSummary)>) { summaries.push_back(stop); };
        dashboard = std::make_unique<DashboardController>(*monitor, environment);
    }
    void TearDown() override {
        dashboard.reset();
        EXPECT_TRUE(trap.caught.isEmpty()) << trap.caught.join(QLatin1Char('\n')).toStdString();
    }

    DashboardWindow* open(DashboardPage page) {
        dashboard->show(page);
        DashboardWindow* window = dashboard->window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(test::eventLoopTurns());
        return window;
    }
    QList<HistoryChart*> charts() const { return dashboard->window()->page()->findChildren<HistoryChart*>(); }
};

// Each chart of a live page takes one model per reading, however many of the
// monitor's signals the reading sets off, and every chart shares the
// monitor's busiest apps rather than holding a copy of them.
TEST_F(TickCost, EachChartIsBuiltOncePerReadingAndSharesTheBusiestApps) {
    struct Case {
        DashboardPage page;
        // Charts the page must show from the reading above, at the least.
        std::size_t charts;
    };
    const std::vector<Case> cases = {
        {DashboardPage::overview, 4}, {DashboardPage::cpu, 2},     {DashboardPage::memory, 1},
        {DashboardPage::disk, 2},     {DashboardPage::network, 2},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(rawValue(one.page));
        open(one.page);
        std::map<HistoryChart*, std::uint64_t> before;
        std::size_t shown = 0;
        for (HistoryChart* chart : charts()) {
            before[chart] = chart->modelsSet();
            if (chart->isVisibleTo(dashboard->window())) ++shown;
        }
        ASSERT_GE(shown, one.charts);

        now = now.adding(1);
        monitor->apply(fullReading(now));
        ASSERT_TRUE(test::eventLoopTurns());
        std::size_t rebuilt = 0;
        for (HistoryChart* chart : charts()) {
            ASSERT_TRUE(before.count(chart)) << "a chart was made anew for a reading";
            const std::uint64_t models = chart->modelsSet() - before[chart];
            EXPECT_LE(models, 1u) << chart->accessibleName().toStdString();
            rebuilt += models;
            if (chart->model().culpritHistory) {
                EXPECT_EQ(chart->model().culpritHistory.get(), &monitor->culprits())
                    << chart->accessibleName().toStdString();
            }
        }
        EXPECT_GE(rebuilt, one.charts);
    }
}

// A user's step that sets several of the model's values (a jump, a range, a
// page from the sidebar) makes one page at most and starts one cut at most:
// no page or slice of a state between them.
TEST_F(TickCost, OneStepMakesOnePageAndStartsOneCut) {
    struct Case {
        const char* name;
        DashboardPage page;
        // Brings the window to where the step starts.
        std::function<void(DashboardModel&)> before;
        std::function<void(DashboardModel&)> step;
        int pages;
        int cuts;
    };
    const auto yesterday = [](DashboardModel& model) {
        model.jump(TimeScale::day);
        model.stepBack();
    };
    const std::vector<Case> cases = {
        {"jump from a day back to the last hour", DashboardPage::cpu, yesterday,
         [](DashboardModel& model) { model.jump(TimeScale::hour); }, 1, 0},
        {"jump from a custom range to the last week", DashboardPage::cpu,
         [this](DashboardModel& model) { model.showRange(now.adding(-7200), now.adding(-3600)); },
         [](DashboardModel& model) { model.jump(TimeScale::week); }, 0, 1},
        {"a range chosen over yesterday", DashboardPage::memory, yesterday,
         [this](DashboardModel& model) { model.showRange(now.adding(-7200), now.adding(-3600)); }, 0, 1},
        {"a span shown at a date", DashboardPage::cpu,
         [this](DashboardModel& model) { model.showRange(now.adding(-7200), now.adding(-3600)); },
         [this](DashboardModel& model) { model.show(TimeScale::day, now.adding(-3 * 86400)); }, 0, 1},
        // The slice serves every page of the span: another page cuts none.
        {"the sidebar's page over yesterday", DashboardPage::cpu, yesterday,
         [](DashboardModel& model) { model.setSidebarSelection(SidebarItem::thisMac(DashboardPage::memory)); }, 1, 0},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        dashboard->model().jump(TimeScale::live);
        DashboardWindow* window = open(one.page);
        one.before(dashboard->model());
        ASSERT_TRUE(test::eventLoopTurns());
        PagesMade pages;
        QWidget* detail = window->page()->parentWidget();
        detail->installEventFilter(&pages);
        const std::size_t cutsBefore = cuts.size();
        one.step(dashboard->model());
        detail->removeEventFilter(&pages);
        EXPECT_EQ(pages.count, one.pages);
        EXPECT_EQ(int(cuts.size() - cutsBefore), one.cuts);
    }
}

// Each click on Earlier stops the summary of the week it leaves.
TEST_F(TickCost, EarlierStopsTheSummaryOfTheWeekLeft) {
    // The week is summed up from this machine's archive.
    Monitor::Environment live;
    live.dataFolder = dir.path() / "data";
    live.threaded = false;
    live.upkeep = [](HistoryArchive&, std::int64_t, Date) {};
    dashboard.reset();
    monitor = std::make_unique<Monitor>(true, live);
    makeDashboard();
    DashboardWindow* window = open(DashboardPage::week);
    auto* page = qobject_cast<WeekPage*>(window->page());
    ASSERT_TRUE(page);
    ASSERT_EQ(summaries.size(), 1u);
    QToolButton* earlier = nullptr;
    for (QToolButton* button : page->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Earlier")) earlier = button;
    ASSERT_TRUE(earlier);
    earlier->click();
    earlier->click();
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_TRUE(summaries[0].stop_requested());
    EXPECT_TRUE(summaries[1].stop_requested());
    EXPECT_FALSE(summaries[2].stop_requested());
    // Leaving the page stops the last, once the page is gone.
    dashboard->model().setSelection(DashboardPage::cpu);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(summaries[2].stop_requested());
}

} // namespace
} // namespace tavrick
