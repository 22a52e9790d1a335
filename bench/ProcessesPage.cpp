// The Processes page at the 1-second tick: a reading of 2,000 processes
// applied, its rows rebuilt, filtered and sorted, and the page painted; and
// the same for every module page.

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/ProcessesPage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace tavrick;

// Depends on nothing but its arguments and the date: `tick` shifts only the CPU wave and the watts
// derived from it, so process i keeps pid 100 + i, name and memory from tick to tick.
SystemReading reading(int tick, int count) {
    SystemReading r;
    r.date = Date::now();
    ProcessesReading part;
    part.count = count;
    part.threads = count * 6;
    part.processes.reserve(static_cast<std::size_t>(count));
    static const char* names[] = {"firefox", "bash", "pipewire", "evolution-data-server", "tracker-miner-fs-3",
                                  "gvfsd", "kworker/u64:3", "containerd-shim", "postgres", "node"};
    for (int i = 0; i < count; ++i) {
        ProcessUsage p;
        p.pid = 100 + i;
        p.name = names[i % 10];
        p.path = std::string("/usr/bin/") + p.name;
        // The busiest change places every tick.
        p.cpu = std::fabs(std::sin(i * 0.7 + tick * 0.31)) * 0.5;
        // Spreads memory over 0 to 399 MiB in a scattered but repeatable order: i = 1 gives 7919 %
        // 400 = 319 MiB. The product is an int, which holds up to about 271,000 processes.
        p.memory = static_cast<std::uint64_t>((i * 7919) % 400) << 20;
        p.threads = 1 + i % 24;
        p.uid = i % 4 == 0 ? 0u : 1000u;
        p.isExact = i % 4 != 0;
        p.watts = p.cpu * 9;
        p.diskReadPerSecond = (i % 11) * 4096.0;
        part.processes.push_back(std::move(p));
    }
    r.processes = std::move(part);
    return r;
}

void paint(QWidget* widget, QImage& image) {
    QPainter painter(&image);
    widget->render(&painter);
}

// Members are destroyed in reverse order, so the page goes before the model and monitor whose
// pointers it was built with. Keep `page` declared after both.
struct Page {
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    DashboardModel model;
    std::unique_ptr<QWidget> page;
    QImage image{900, 560, QImage::Format_ARGB32_Premultiplied};

    explicit Page(DashboardPage which) {
        PageContext context;
        context.model = &model;
        context.monitor = monitor.get();
        monitor->apply(reading(0, 2000));
        page.reset(makeLivePage(context, which, nullptr));
        page->resize(900, 560);
        page->show();
        // Delivers the events queued by show and resize now, so that first-time work stays out of
        // the timed loop.
        QApplication::processEvents();
    }
};

// One tick: 2,000 processes applied, rebuilt and sorted (CPU, then PID), and
// the page painted with the selection and scroll kept.
void BM_ProcessesTick(benchmark::State& state) {
    Page fixture(DashboardPage::processes);
    auto* page = static_cast<ProcessesPage*>(fixture.page.get());
    page->select(600);
    int tick = 0;
    std::vector<SystemReading> readings;
    // Made ahead of the loop so that building 2,000 processes isn't timed; the loop cycles through
    // the 16, tick 16 reusing reading 0.
    for (int i = 0; i < 16; ++i) readings.push_back(reading(i, static_cast<int>(state.range(0))));
    for (auto _ : state) {
        fixture.monitor->apply(readings[static_cast<std::size_t>(tick++ % 16)]);
        paint(page, fixture.image);
    }
}
BENCHMARK(BM_ProcessesTick)->Arg(2000)->Unit(benchmark::kMillisecond);

// A module page's tick: a reading applied and the page painted.
void BM_ModulePageTick(benchmark::State& state) {
    const auto which = static_cast<DashboardPage>(state.range(0));
    Page fixture(which);
    int tick = 0;
    for (auto _ : state) {
        // Built inside the timed loop, so its cost counts too; 50 processes keep it small.
        fixture.monitor->apply(reading(tick++, 50));
        QApplication::processEvents();
        paint(fixture.page.get(), fixture.image);
    }
    state.SetLabel(rawValue(which));
}
// DenseRange includes both ends, giving one run per enum value from cpu to power.
BENCHMARK(BM_ModulePageTick)
    ->DenseRange(static_cast<int>(DashboardPage::cpu), static_cast<int>(DashboardPage::power))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction. A value already
    // set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken Qt's own options out of argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
