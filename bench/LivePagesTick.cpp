// Each live page of the dashboard at the 1-second tick, on the hybrid laptop
// of the pictures' fixtures with a minute of history behind it: a reading
// applied, the page updated in place and its visible part painted at the
// default window's size. The processes of every reading move, so the lists
// of the busiest and the Processes table re-sort each tick. Run with 400
// processes (a desktop's usual count) and with 2,000.

#include "ModuleFixtures.h"

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Dashboard/Pages/ProcessesPage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace tavrick;
using namespace tavrick::render;

// The detail column of the 980x680 window.
constexpr int pageWidth = 780;
constexpr int pageHeight = 636;
constexpr int tickCount = 60;

// The laptop's own processes, then as many more as make `total`, some of
// other users (estimated, without disk figures).
ProcessesReading manyProcesses(const ProcessesReading& own, int total) {
    ProcessesReading part = own;
    static const char* names[] = {"kworker/u64:3", "bash", "pipewire", "evolution-data-server", "tracker-miner-fs-3",
                                  "gvfsd", "at-spi-bus-launcher", "containerd-shim", "postgres", "node"};
    for (auto i = static_cast<int>(part.processes.size()); i < total; ++i) {
        ProcessUsage p;
        p.pid = 10000 + i * 7;
        p.name = names[i % 10];
        if (i % 3 != 0) p.path = "/usr/bin/" + p.name;
        p.memory = static_cast<std::uint64_t>((i * 7919) % 400) << 20;
        p.threads = 1 + i % 24;
        p.uid = i % 4 == 0 ? 0u : 1000u;
        p.isExact = i % 4 != 0;
        part.processes.push_back(std::move(p));
    }
    part.count = total;
    part.threads = total * 6;
    return part;
}

// The processes at one tick: every share moves, so the order changes.
void moveProcesses(ProcessesReading& part, int tick) {
    int i = 0;
    for (ProcessUsage& p : part.processes) {
        p.cpu = std::fabs(std::sin(i * 0.7 + tick * 0.31)) * (i < 7 ? 0.8 : 0.05);
        if (p.isExact) {
            p.watts = p.cpu * 9;
            p.diskReadPerSecond = ((i + tick) % 11) * 4096.0;
            p.diskWritePerSecond = ((i * 3 + tick) % 13) * 1024.0;
            p.wakeupsPerSecond = (i + tick) % 50;
        }
        ++i;
    }
}

struct Fixture {
    std::unique_ptr<Monitor> monitor;
    DashboardModel model{DashboardPage::overview, {}};
    std::unique_ptr<QWidget> page;
    std::vector<SystemReading> ticks;
    Date start;
    int tick = 0;
    QImage image{pageWidth, pageHeight, QImage::Format_ARGB32_Premultiplied};

    Fixture(DashboardPage which, int processes) {
        SystemReading last = fixtureHybridLaptop();
        last.interval = 1;
        last.processes = manyProcesses(*last.processes, processes);
        monitor = fixtureMonitor(last, fixtureHybridLaptopFacts(), tickCount, 1);
        // The minute again, each reading with its processes, dated after the last.
        ticks = fixtureTicks(last, tickCount, 1);
        for (int i = 0; i < tickCount; ++i) {
            ticks[static_cast<std::size_t>(i)].processes = last.processes;
            moveProcesses(*ticks[static_cast<std::size_t>(i)].processes, i);
        }
        start = last.date;
        model.setSelection(which);
        PageContext context;
        context.model = &model;
        context.monitor = monitor.get();
        context.zoom = ChartZoom{&model, [this](Date from, Date to) { model.showRange(from, to); }};
        if (which == DashboardPage::overview)
            page = std::make_unique<OverviewPage>(context);
        else
            page.reset(makeLivePage(context, which, nullptr));
        page->resize(pageWidth, pageHeight);
        page->show();
        QApplication::processEvents();
        paint();
    }
    ~Fixture() {
        // The page watches the monitor: it goes first.
        page.reset();
    }

    void apply() {
        SystemReading reading = ticks[static_cast<std::size_t>(tick % tickCount)];
        ++tick;
        reading.date = start.adding(tick);
        monitor->apply(reading);
        // Views that take their reading at the next turn of the loop.
        QApplication::processEvents();
    }
    void paint() {
        QPainter painter(&image);
        page->render(&painter);
    }
};

void BM_LivePageTick(benchmark::State& state) {
    const auto which = static_cast<DashboardPage>(state.range(0));
    Fixture fixture(which, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        fixture.apply();
        fixture.paint();
    }
    state.SetLabel(rawValue(which));
}

void pages(benchmark::internal::Benchmark* benchmark) {
    for (const DashboardPage page : {DashboardPage::overview, DashboardPage::cpu, DashboardPage::gpu,
                                     DashboardPage::memory, DashboardPage::disk, DashboardPage::network,
                                     DashboardPage::sensors, DashboardPage::power, DashboardPage::processes})
        for (const int processes : {400, 2000}) benchmark->Args({static_cast<int>(page), processes});
}
// Process CPU time: the raster engine hands big fills to its thread pool.
BENCHMARK(BM_LivePageTick)
    ->Apply(pages)
    ->ArgNames({"page", "processes"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The monitor's demands of each page, logged as they come and go, are not the measure.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
