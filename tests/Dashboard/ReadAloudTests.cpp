// The dashboard as a screen reader reads it: the busiest processes and apps
// as lists of rows, the Overview's tiles and charts named once for what they
// show, not again on every reading, and a chart's title on its group.

#include "AccessibilityRecorder.h"
#include "DashboardTestSupport.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Culprits/CulpritTotalsView.h"
#include "Components/Events/EventViews.h"
#include "Components/Style/ComponentWidget.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/DashboardPage.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Dashboard/TimeScale.h"
#include "History/HistoryArchive.h"
#include "ModuleViews/Network/NetworkSummary.h"
#include "ModuleViews/TopProcessesView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;

SystemReading reading(Date at) {
    SystemReading r(at, 1);
    r.cpu = CPUReading{};
    r.cpu->user = 0.2;
    r.cpu->system = 0.05;
    r.memory = MemoryReading{};
    r.memory->total = 8ull << 30;
    r.memory->used = 3ull << 30;
    r.network = NetworkReading{};
    r.processes = ProcessesReading{};
    ProcessUsage compiler;
    compiler.pid = 412;
    compiler.name = "compiler";
    compiler.cpu = 0.873;
    r.processes->processes = {compiler};
    r.processes->count = 120;
    return r;
}

QStringList itemsOf(QAccessibleInterface* list) {
    QStringList items;
    for (int i = 0; i < list->childCount(); ++i) items << list->child(i)->text(QAccessible::Name);
    return items;
}

struct ReadAloud : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    test::WarningTrap trap;
    AccessibilityRecorder recorder;
    test::TempDir dir;
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    std::unique_ptr<DashboardController> dashboard;
    Date now = Date::now();

    void SetUp() override {
        ASSERT_TRUE(AccessibilityRecorder::isOn());
        MacFacts facts;
        facts.productName = "Workstation";
        facts.logicalCores = 8;
        monitor->setFacts(facts);
        monitor->apply(reading(now));
        DashboardWindow::Environment environment;
        environment.loading.archive = std::make_shared<HistoryArchive>(dir.path() / "History");
        environment.loading.delays = std::make_shared<test::ManualDelays>();
        // A span of the history: an hour with the busiest apps of each kind.
        environment.loading.cut = [](std::shared_ptr<HistoryArchive>, Date from, Date to, double step,
                                     const std::string&, std::stop_token, LookBackLoader::SliceDone done) {
            HistorySlice slice;
            slice.start = from;
            slice.end = to;
            slice.step = step;
            MinuteCulprits apps(from);
            apps.cpu = {Culprit{"Builder", 30}};
            apps.memory = {Culprit{"Browser", 2e9}};
            apps.energy = {Culprit{"Player", 0.5}};
            apps.disk = {Culprit{"Indexer", 5e8}};
            apps.network = {Culprit{"Browser", 3e9}, Culprit{"Mail", 2e6}};
            slice.culprits = {HourCulprits(from, 60, apps)};
            HistoryEvent opened(from.adding(600), HistoryEvent::Kind::appLaunched);
            opened.subject = "Browser";
            slice.events = {opened};
            done(std::move(slice));
        };
        environment.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&, std::stop_token,
                                       std::function<void(WeekSummary)> done) { done(WeekSummary{}); };
        dashboard = std::make_unique<DashboardController>(*monitor, environment);
    }
    void TearDown() override {
        dashboard.reset();
        EXPECT_TRUE(trap.caught.isEmpty()) << trap.caught.join(QLatin1Char('\n')).toStdString();
    }
    template <typename View> View* find() const { return test::viewIn<View>(*dashboard->window()->page()); }
};

// The CPU page's busiest processes: a list of their names and shares.
TEST_F(ReadAloud, TheCPUPagesTopProcessesAreAListOfRows) {
    dashboard->show(DashboardPage::cpu);
    auto* top = find<TopProcessesView>();
    ASSERT_TRUE(top);
    QAccessibleInterface* list = elementOf(top);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Top Processes, 120 processes"));
    ASSERT_EQ(itemsOf(list), QStringList{QStringLiteral("compiler, 87.3%")});
    EXPECT_EQ(list->child(0)->role(), QAccessible::ListItem);
}

// The Overview's charts are read by their series: the same series on every
// reading, so a reading announces no new name; the tiles' names carry their
// values, without a separator where a tile has no line under its value.
TEST_F(ReadAloud, OverviewChartsAreNamedOnceAndTilesWithoutADetailEndWithTheirValue) {
    dashboard->show(DashboardPage::overview);
    auto* overview = qobject_cast<OverviewPage*>(dashboard->window()->page());
    ASSERT_TRUE(overview);
    const auto charts = overview->findChildren<HistoryChart*>();
    ASSERT_GE(charts.size(), 7);
    recorder.clear();
    for (int i = 1; i <= 5; ++i) {
        monitor->apply(reading(now.adding(i)));
        QApplication::processEvents();
    }
    for (HistoryChart* chart : charts) {
        EXPECT_EQ(elementOf(chart)->role(), QAccessible::Chart);
        EXPECT_FALSE(elementOf(chart)->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(recorder.count(QAccessible::NameChanged, chart), 0)
            << elementOf(chart)->text(QAccessible::Name).toStdString();
    }
    QStringList tiles;
    for (const OverviewTileButton* tile : overview->tiles()) {
        tiles << tile->accessibleName();
        // Values that stay the same are not announced again.
        EXPECT_EQ(recorder.count(QAccessible::NameChanged, tile), 0) << tile->accessibleName().toStdString();
    }
    // No GPU part: the GPU tile has no line under its value.
    EXPECT_TRUE(tiles.contains(QStringLiteral("GPU: \u2013"))) << tiles.join(QLatin1Char('|')).toStdString();
}

// The Network page's throughput chart is read by its series; the card's title
// names the group around it.
TEST_F(ReadAloud, TheThroughputCardIsTheGroupOfItsChart) {
    dashboard->show(DashboardPage::network);
    auto* summary = find<NetworkSummary>();
    ASSERT_TRUE(summary);
    auto* chart = summary->findChild<HistoryChart*>();
    ASSERT_TRUE(chart);
    EXPECT_EQ(elementOf(chart)->text(QAccessible::Name), QStringLiteral("In, Out"));
    QWidget* card = summary->parentWidget();
    while (card && !dynamic_cast<DashboardCard*>(card)) card = card->parentWidget();
    ASSERT_TRUE(card);
    EXPECT_EQ(elementOf(card)->role(), QAccessible::Grouping);
    EXPECT_EQ(elementOf(card)->text(QAccessible::Name), QStringLiteral("Throughput"));
}

// Looking back at the processes: the five lists of busiest apps read their
// apps and totals, the lists of events their events.
TEST_F(ReadAloud, TheProcessesLookBackReadsItsListsOfAppsAndEvents) {
    dashboard->show(DashboardPage::processes);
    dashboard->model().jump(TimeScale::week);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* page = qobject_cast<LookBackPage*>(dashboard->window()->page());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->state(), LookBackState::cards);
    QStringList read;
    for (CulpritTotalsView* view : test::viewsIn<CulpritTotalsView>(*page)) {
        QAccessibleInterface* list = elementOf(view);
        EXPECT_EQ(list->role(), QAccessible::List);
        read << list->text(QAccessible::Name) + QStringLiteral(": ") + itemsOf(list).join(QStringLiteral("; "));
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("Most CPU, on average: Builder, 50%"),
                                 QStringLiteral("Most memory: Browser, 1.86 GB"),
                                 // Linux keeps no energy per process: a sentence stands for that list.
                                 QStringLiteral("Most disk reads and writes: Indexer, 30.0 GB"),
                                 QStringLiteral("Most traffic: Browser, 180 GB; Mail, 120 MB")}))
        << read.join(QLatin1Char('\n')).toStdString();

    QStringList events;
    for (auto* view : test::viewsIn<ComponentWidget<EventList>>(*page)) {
        QAccessibleInterface* list = elementOf(view);
        EXPECT_EQ(list->role(), QAccessible::List);
        events << list->text(QAccessible::Name) + QStringLiteral(": ") + itemsOf(list).join(QStringLiteral("; ")) +
                      QStringLiteral(" (") + list->text(QAccessible::Description) + QLatin1Char(')');
    }
    // The apps opened and quit: the one event, after its time; the span has
    // no process started or ended.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("Apps: "))) << events[0].toStdString();
    EXPECT_TRUE(events[0].endsWith(QStringLiteral(", Browser opened ()"))) << events[0].toStdString();
    for (qsizetype i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i], QStringLiteral("Processes: Nothing was recorded ()"));
}

// No page a screen reader comes to, live or looked back, shows a picture it
// says nothing of: a symbol beside a title or a row's name says what the
// text says, and is left out.
TEST_F(ReadAloud, NoPageShowsAPictureItSaysNothingOf) {
    for (const DashboardPage page : allDashboardPages()) {
        dashboard->show(page);
        QApplication::processEvents();
        const QStringList found = test::unnamedPictures(elementOf(dashboard->window()));
        EXPECT_TRUE(found.isEmpty()) << rawValue(page) << ":\n" << found.join(QLatin1Char('\n')).toStdString();
    }
    for (const DashboardPage page : {DashboardPage::overview, DashboardPage::processes}) {
        dashboard->show(page);
        dashboard->model().jump(TimeScale::week);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        const QStringList found = test::unnamedPictures(elementOf(dashboard->window()));
        EXPECT_TRUE(found.isEmpty()) << rawValue(page) << " looked back:\n"
                                     << found.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace tavrick
