#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Charts/HistoryChart.h"
#include "Style/ThemeColor.h"
#include "Components/Support/SortHeader.h"
#include "Connections/ConnectionsPage.h"
#include "Dashboard/Pages/CPUPage.h"
#include "Dashboard/Pages/ProcessesPage.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "History/HistorySlice.h"
#include "MenuWindow/MenuWindowHarness.h"
#include "ModuleViews/Network/ConnectionView.h"
#include "Models/Network/ConnectionModel.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "Models/Network/TrafficMonitor.h"
#include "TestSupport.h"

#include "DashboardControlsRig.h"
#include "DashboardTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QWheelEvent>

#include <functional>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace tavrick {
namespace {

using test::DashboardControls;
using test::laptopReading;
using test::liveSocket;

// Moves the pointer to a point of a window, as the window system tells it:
// the window hands the move to the widget under the pointer.
void movePointer(QWidget* window, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &move);
}

// Pointing at a chart of a live page or a look-back page publishes what the
// marker shows to the page's overlay, which places the panel inside the
// visible page: the pointer moves through the window, past the overlay.
TEST_F(DashboardControls, ChartsOfLiveAndLookBackPagesShowTheirInspector) {
    struct Case {
        const char* name;
        DashboardPage page;
        bool lookBack;
    };
    const Case cases[] = {{"cpu now", DashboardPage::cpu, false},
                          {"power now", DashboardPage::power, false},
                          {"cpu over a week", DashboardPage::cpu, true}};
    for (const Case& c : cases) {
        DashboardWindow* window = show(c.page);
        dashboard->model().jump(c.lookBack ? TimeScale::week : TimeScale::live);
        if (c.lookBack) {
            const DateInterval range = dashboard->model().shownRange();
            auto slice = std::make_shared<HistorySlice>(range.start, range.end, 3600);
            for (double at = range.start.sinceReferenceDate + 1800; at < range.end.sinceReferenceDate; at += 3600) {
                slice->values[Metric::cpuUser()].push_back({Date{at}, 0.3});
                slice->values[Metric::cpuSystem()].push_back({Date{at}, 0.1});
            }
            dashboard->model().setLookBack(slice);
        }
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window->page()->objectName().startsWith(QStringLiteral("lookBackPage")), c.lookBack) << c.name;
        const auto charts = window->page()->findChildren<HistoryChart*>();
        ASSERT_FALSE(charts.isEmpty()) << c.name;
        HistoryChart* chart = charts.front();
        ASSERT_GT(chart->width(), 100) << c.name;
        ChartInspectorOverlay* overlay = ChartInspectorOverlay::find(chart);
        ASSERT_TRUE(overlay) << c.name;
        EXPECT_FALSE(overlay->shown()) << c.name;

        const QPoint at(static_cast<int>(*chart->plotWidth() * 0.9), 10);
        movePointer(window, chart->mapTo(window, at));
        const auto shown = overlay->shown();
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->chart, chart) << c.name;
        ASSERT_FALSE(shown->marker.inspector.values.empty()) << c.name;
        EXPECT_FALSE(shown->marker.inspector.values.front().text.isEmpty()) << c.name;
        EXPECT_FALSE(shown->marker.inspector.time.isEmpty()) << c.name;
        EXPECT_TRUE(QRectF(overlay->rect()).contains(shown->panel)) << c.name;

        // The wheel scrolls the page from under the pointer: the panel goes
        // until the pointer moves again.
        const QPoint inWindow = chart->mapTo(window, at);
        QWheelEvent wheel(inWindow, window->mapToGlobal(inWindow), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->windowHandle(), &wheel);
        EXPECT_FALSE(overlay->shown()) << c.name;
        movePointer(window, chart->mapTo(window, at));
        EXPECT_TRUE(overlay->shown()) << c.name;

        // The pointer leaves: the panel goes.
        movePointer(window, window->sidebar()->mapTo(window, QPoint(20, 20)));
        EXPECT_FALSE(overlay->shown()) << c.name;
    }
}

// An app busy on two cores of this 8-core machine reads 25% under the
// pointer, a share of the whole machine, on every chart that lists the busy
// apps by CPU: the CPU page's cluster frequencies, the Overview's CPU tile
// and the Overview's look-back CPU row. Nothing told those charts the cores
// once: they divided by one and read 200%.
TEST_F(DashboardControls, AnAppOnTwoOfEightCoresReadsAQuarterUnderThePointer) {
    const Date now = monitor->reading()->date;
    // The CPU page's chart stands only where a cluster tells its frequency.
    SystemReading clustered = laptopReading(now.adding(1));
    ClusterReading cluster;
    cluster.name = "PCPU";
    cluster.tier = CoreTier::performance;
    cluster.cores = 8;
    cluster.usage = 0.3;
    cluster.deliveredMHz = 2400;
    cluster.maxMHz = 4800;
    clustered.cpu->clusters = {cluster};
    monitor->apply(clustered);
    for (int minutes = 60; minutes >= 0; --minutes) {
        MinuteCulprits minute(Monitor::minuteStart(now.adding(-60.0 * minutes)));
        minute.cpu = {Culprit{"Builder", 2.0}, Culprit{"Indexer", 0.5}};
        monitor->appendCulprits(minute, {});
    }

    struct Case {
        const char* name;
        DashboardPage page;
        bool lookBack;
        std::function<HistoryChart*(QWidget* page)> chart;
    };
    const Case cases[] = {
        {"the CPU page's cluster frequencies", DashboardPage::cpu, false,
         [](QWidget* page) -> HistoryChart* {
             auto* frequencies = page->findChild<ClusterFrequencyChart*>();
             return frequencies ? frequencies->chart() : nullptr;
         }},
        {"the Overview's CPU tile", DashboardPage::overview, false,
         [](QWidget* page) -> HistoryChart* {
             auto* tile = page->findChild<QWidget*>(QStringLiteral("tile-cpu"));
             return tile ? tile->findChild<HistoryChart*>() : nullptr;
         }},
        {"the Overview's look-back CPU row", DashboardPage::overview, true,
         [](QWidget* page) -> HistoryChart* {
             for (HistoryChart* chart : page->findChildren<HistoryChart*>())
                 if (chart->model().culprits == CulpritKind::cpu) return chart;
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardWindow* window = show(c.page);
        dashboard->model().jump(c.lookBack ? TimeScale::week : TimeScale::live);
        if (c.lookBack) {
            const DateInterval range = dashboard->model().shownRange();
            auto slice = std::make_shared<HistorySlice>(range.start, range.end, 3600);
            for (double at = range.start.sinceReferenceDate; at < range.end.sinceReferenceDate; at += 3600) {
                slice->values[Metric::cpuUser()].push_back({Date{at + 1800}, 0.3});
                // Sixty minutes of the app on two cores in each hour.
                MinuteCulprits apps(Date{at});
                apps.cpu = {Culprit{"Builder", 120.0}};
                slice->culprits.emplace_back(Date{at}, 60, apps);
            }
            dashboard->model().setLookBack(slice);
        }
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HistoryChart* chart = c.chart(window->page());
        ASSERT_TRUE(chart);
        ASSERT_TRUE(chart->isVisible());
        ASSERT_GT(chart->width(), 100);
        if (auto* scroll = qobject_cast<QScrollArea*>(window->page())) scroll->ensureWidgetVisible(chart);
        QApplication::processEvents();
        ChartInspectorOverlay* overlay = ChartInspectorOverlay::find(chart);
        ASSERT_TRUE(overlay);

        const QPoint at(static_cast<int>(*chart->plotWidth() * 0.9), chart->height() / 3);
        movePointer(window, chart->mapTo(window, at));
        const auto shown = overlay->shown();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->chart, chart);
        ASSERT_FALSE(shown->marker.inspector.apps.empty());
        EXPECT_EQ(shown->marker.inspector.apps.front().name, "Builder");
        EXPECT_EQ(shown->marker.inspector.apps.front().text, QStringLiteral("25%"));
        movePointer(window, window->sidebar()->mapTo(window, QPoint(20, 20)));
    }
}

// "Health Over the Year" on the Power page: the year, ending now, on the
// Power page.
TEST_F(DashboardControls, HealthOverTheYearOpensThePowerPageOverTheYear) {
    DashboardWindow* window = show(DashboardPage::power);
    auto* health = find<QPushButton>(window->page(), QStringLiteral("Health Over the Year"));
    ASSERT_TRUE(health);
    QTest::mouseClick(health, Qt::LeftButton);
    QApplication::processEvents();
    const DashboardModel& model = dashboard->model();
    EXPECT_EQ(model.scale(), TimeScale::year);
    EXPECT_FALSE(model.anchor());
    EXPECT_FALSE(model.custom());
    EXPECT_EQ(window->shownPage(), DashboardPage::power);
    EXPECT_EQ(window->page()->objectName(), QStringLiteral("lookBackPage-power"));
}

// "Turn On…" beside the note that the internet checks are off opens the
// settings, as the menu's copy of the view does.
TEST_F(DashboardControls, TurnOnOnTheNetworkPageOpensTheSettings) {
    DashboardWindow* window = show(DashboardPage::network);
    auto* view = window->page()->findChild<ConnectionView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->turnOnButton()->isVisible());
    QTest::mouseClick(view->turnOnButton(), Qt::LeftButton);
    EXPECT_EQ(settingsAsked, 1);
}

// Table or map is chosen once for the run: it holds across page switches,
// which make the page anew, and across a change of appearance.
TEST_F(DashboardControls, TheMapStaysChosenAcrossPagesAndAppearances) {
    DashboardWindow* window = show(DashboardPage::connections);
    auto* page = qobject_cast<ConnectionsPage*>(window->page());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->showsMap());
    auto* map = find<QToolButton>(page, QStringLiteral("Map"));
    ASSERT_TRUE(map);
    QTest::mouseClick(map, Qt::LeftButton);
    EXPECT_TRUE(page->showsMap());
    EXPECT_TRUE(dashboard->model().connectionsMap());

    dashboard->model().setSelection(DashboardPage::cpu);
    dashboard->model().setSelection(DashboardPage::connections);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page = qobject_cast<ConnectionsPage*>(window->page());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->showsMap());

    window->setPalette(applicationPalette(Appearance::dark));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page = qobject_cast<ConnectionsPage*>(window->page());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->showsMap());

    // Chosen elsewhere (the look-back's copy of the choice): the page follows.
    dashboard->model().setConnectionsMap(false);
    EXPECT_FALSE(page->showsMap());
}

// A desktop that turns dark at sunset, and light again: the page on screen
// stays the page it was, restyled in place, with all the user set on it.
TEST_F(DashboardControls, APageKeepsWhatTheUserSetWhenTheDesktopTurnsDarkAndLight) {
    // Two processes with sockets to the internet, one also on the local
    // network, both moving data: sampled once the page asks for sockets.
    const auto sampleTraffic = [this] {
        for (const std::uint64_t moved : {1000, 5000})
            traffic->apply({NetTopProcess{"curl", 312, 0, 0, {liveSocket("203.0.113.5", 50000, moved)}},
                            NetTopProcess{"sync", 313, 0, 0,
                                          {liveSocket("203.0.113.9", 50001, moved / 2),
                                           liveSocket("192.168.1.30", 50002, moved / 10)}}},
                           true);
    };
    SystemReading withProcesses = laptopReading(Date::now());
    withProcesses.processes = ProcessesReading{};
    for (const auto& [pid, name, cpu] : {std::tuple(10, "compositor", 0.3), std::tuple(11, "worker", 0.1),
                                         std::tuple(12, "workbench", 0.2)}) {
        ProcessUsage usage;
        usage.pid = pid;
        usage.name = name;
        usage.cpu = cpu;
        usage.memory = static_cast<std::uint64_t>(pid) << 20;
        usage.isExact = true;
        withProcesses.processes->processes.push_back(usage);
    }
    withProcesses.processes->count = 3;
    monitor->apply(withProcesses);

    struct Case {
        const char* name;
        DashboardPage page;
        // What the user sets on the page, and what must hold after.
        std::function<void(QWidget*)> set;
        std::function<void(QWidget*, Appearance)> holds;
    };
    const Case cases[] = {
        {"connections", DashboardPage::connections,
         [&sampleTraffic](QWidget* shown) {
             auto* page = qobject_cast<ConnectionsPage*>(shown);
             sampleTraffic();
             QTest::keyClicks(page->findChild<QLineEdit*>(), QStringLiteral("203.0"));
             QTest::mouseClick(find<QToolButton>(page, QStringLiteral("Internet")), Qt::LeftButton);
             QTest::mouseClick(find<QToolButton>(page, QStringLiteral("Listening")), Qt::LeftButton);
             QTest::mouseClick(find<QToolButton>(page, QStringLiteral("Idle")), Qt::LeftButton);
             // Address, twice: descending.
             QHeaderView* header = page->sortHeader();
             for (int click = 0; click < 2; ++click)
                 QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                   QPoint(header->sectionViewportPosition(ConnectionTableModel::address) + 10,
                                          header->height() / 2));
             page->refreshNow();
             page->table()->expand(page->tableModel().index(0, 0));
         },
         [](QWidget* shown, Appearance appearance) {
             auto* page = qobject_cast<ConnectionsPage*>(shown);
             const ConnectionRows::Options& options = page->options();
             EXPECT_EQ(options.search, "203.0");
             EXPECT_EQ(options.scope, ConnectionRows::ScopeFilter::internet);
             EXPECT_TRUE(options.showsListeners);
             EXPECT_FALSE(options.showsIdle);
             EXPECT_EQ(options.sort.key, ConnectionRows::SortKey::remote);
             EXPECT_TRUE(options.sort.descending);
             EXPECT_EQ(page->findChild<QLineEdit*>()->text(), QStringLiteral("203.0"));
             EXPECT_TRUE(find<QToolButton>(page, QStringLiteral("Internet"))->isChecked());
             EXPECT_TRUE(page->sortHeader()->isSortIndicatorShown());
             EXPECT_EQ(page->sortHeader()->sortIndicatorSection(), int(ConnectionTableModel::address));
             EXPECT_EQ(page->sortHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
             ConnectionTableModel& model = page->tableModel();
             ASSERT_EQ(model.rowCount(), 2);
             EXPECT_TRUE(page->table()->isExpanded(model.index(0, 0)));
             // The rows take the window's colours.
             EXPECT_EQ(model.data(model.index(0, ConnectionTableModel::address), Qt::ForegroundRole).value<QColor>(),
                       resolve({ColorName::secondary}, appearance));
         }},
        {"processes", DashboardPage::processes,
         [](QWidget* shown) {
             auto* page = qobject_cast<ProcessesPage*>(shown);
             QTest::keyClicks(page->searchField(), QStringLiteral("work"));
             page->sortBy(ProcessColumn::memory);
             page->select(12);
         },
         [](QWidget* shown, Appearance appearance) {
             auto* page = qobject_cast<ProcessesPage*>(shown);
             EXPECT_EQ(page->searchField()->text(), QStringLiteral("work"));
             EXPECT_EQ(page->sortOrder().front(), (ProcessSortKey{ProcessColumn::memory, false}));
             EXPECT_EQ(page->selection(), 12);
             ASSERT_EQ(page->model()->rowCount(), 2);
             EXPECT_EQ(page->model()->rows().front().pid, 11);
             EXPECT_EQ(page->model()->data(page->model()->index(0, int(ProcessColumn::pid)), Qt::ForegroundRole)
                           .value<QColor>(),
                       resolve({ColorName::secondary}, appearance));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardWindow* window = show(c.page);
        window->setPalette(applicationPalette(Appearance::light));
        QApplication::processEvents();
        QPointer<QWidget> page = window->page();
        ASSERT_TRUE(page);
        c.set(page);
        c.holds(page, Appearance::light);
        for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
            window->setPalette(applicationPalette(appearance));
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(page);
            EXPECT_EQ(window->page(), page.data());
            c.holds(page, appearance);
        }
    }
}

} // namespace
} // namespace tavrick
