// What a tick costs the CPU, GPU and memory views: from a live reading of
// this machine, each view builds its model from the monitor and paints into
// an image at scale 2, as a window on a high-density screen redraws it after
// each reading. A part this machine lacks (a GPU in a container) is filled
// in with figures of a discrete GPU, so every view draws. The core grid is
// also measured with 128 cores.

#include "App/Monitor/Monitor.h"
#include "ModuleViews/CPU/CPUSummary.h"
#include "ModuleViews/CPU/ClusterList.h"
#include "ModuleViews/CPU/CoreGrid.h"
#include "ModuleViews/GPU/GPUSummary.h"
#include "ModuleViews/GPU/NeuralEngineSummary.h"
#include "ModuleViews/Memory/MemorySummary.h"
#include "Readings/SystemSampler.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace tavrick;

// The sampler is read twice and only the second reading is kept, so a figure worked out between
// two samples has the first as its baseline.
SystemReading liveReading() {
    SystemSampler sampler(FileSystemRoot::fromEnvironment());
    sampler.read(SampleParts::all);
    SystemReading reading = sampler.read(SampleParts::all);
    // These figures go in only when the whole GPU part is missing. A GPU that was read keeps its
    // own values, including fields it left unset.
    if (!reading.gpu) {
        GPUReading gpu;
        gpu.utilization = 0.63;
        gpu.active = 0.97;
        gpu.mhz = 2410;
        gpu.maxMHz = 2615;
        gpu.memoryUsed = 5'300'000'000;
        gpu.memoryAllocated = 16'000'000'000;
        reading.gpu = gpu;
    }
    // An empty power part is made first so that the two lines below can reach into it. Each then
    // fills in only a figure that is missing, and a measured one stays.
    if (!reading.power) reading.power = PowerReading{};
    if (!reading.power->gpu) reading.power->gpu = 187.4;
    if (!reading.power->ane) reading.power->ane = 0.86;
    return reading;
}

// The same machine with 128 cores in one cluster.
SystemReading withCores(SystemReading reading, int count) {
    // Precondition: the reading has a CPU part. It was passed by value, so the caller's reading
    // keeps its own cores.
    CPUReading& cpu = *reading.cpu;
    cpu.cores.clear();
    for (int i = 0; i < count; ++i) {
        CoreUsage core;
        core.id = i;
        core.cluster = "PCPU";
        core.tier = CoreTier::performance;
        // The sine takes radians and gives 0.1 to 0.5: core 0 gets 0.3, core 1 about 0.47.
        // monitorOf writes its own user share over this one on every tick.
        core.user = 0.3 + 0.2 * std::sin(i);
        core.system = 0.05;
        cpu.cores.push_back(core);
    }
    ClusterReading cluster;
    cluster.name = "PCPU";
    cluster.tier = CoreTier::performance;
    cluster.cores = count;
    cluster.usage = 0.4;
    cluster.deliveredMHz = 3100;
    // The machine's own clusters are replaced. The new one has the name and tier given to each
    // core above, and its core count is theirs.
    cpu.clusters = {cluster};
    return reading;
}

// A monitor that has seen the reading every 2 s for 20 minutes.
std::unique_ptr<Monitor> monitorOf(const SystemReading& reading) {
    // No sampler is set and the monitor is not started here, so what it holds comes from the apply
    // calls below.
    Monitor::Environment environment;
    environment.threaded = false;
    auto monitor = std::make_unique<Monitor>(false, std::move(environment));
    const Date end = Date::now();
    // Oldest first: i = 599 is dated 1198 s before the end and i = 0 at the end itself, which
    // makes 600 readings in rising order of date.
    for (int i = 599; i >= 0; --i) {
        SystemReading tick = reading;
        tick.date = end.adding(-2.0 * i);
        tick.processes.reset();
        // Gives each core a user share between 0 and 0.6 that moves with the tick and is shifted
        // by its id. At i = 0, core 0 has 0 and core 1 about 0.5. The cluster figures stay the
        // same on every tick.
        if (tick.cpu)
            for (CoreUsage& core : tick.cpu->cores) core.user = std::fabs(std::sin(i / 9.0 + core.id)) * 0.6;
        monitor->apply(tick);
    }
    return monitor;
}

using Make = std::function<std::vector<MonitorView*>(QWidget* page, Monitor& monitor)>;

// Building the monitor, the page and the views comes before the loop and is not timed. The monitor
// is declared before the page, so the page and the views in it are destroyed while the monitor
// they refer to still exists.
void paintViews(benchmark::State& state, const SystemReading& reading, const Make& make) {
    auto monitor = monitorOf(reading);
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(12, 12, 12, 12);
    const std::vector<MonitorView*> views = make(&page, *monitor);
    for (MonitorView* view : views) layout->addWidget(view);
    // The width is fixed before the layout runs, because adjustSize then settles the height for
    // that width. The attribute must be set before show, which would otherwise put the page on
    // screen.
    page.setFixedWidth(460);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
    layout->activate();
    page.adjustSize();
    QApplication::processEvents();
    const double scale = 2;
    // Sized only now that the layout has settled: 460 wide at scale 2 gives 920 pixels. The pixel
    // ratio lets the views go on painting in unscaled coordinates.
    QImage image(page.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (auto _ : state) {
        for (MonitorView* view : views) view->refreshNow();
        image.fill(Qt::white);
        // DrawChildren alone leaves out the page's own background, so the white fill above is what
        // lies behind the views, and it also clears the last iteration's picture.
        page.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    // In unscaled units, half the image's height in pixels.
    state.counters["height"] = page.height();
}

// Read once, on the first call, so all the benchmarks here start from the same figures within a
// run.
const SystemReading& live() {
    static const SystemReading reading = liveReading();
    return reading;
}

void BM_CPUSummary(benchmark::State& state) {
    paintViews(state, live(), [](QWidget* p, Monitor& m) -> std::vector<MonitorView*> {
        return {new CPUSummary(m, 120, 3600, p)};
    });
}
BENCHMARK(BM_CPUSummary)->Unit(benchmark::kMillisecond);

void BM_ClustersAndCores(benchmark::State& state) {
    paintViews(state, live(), [](QWidget* p, Monitor& m) -> std::vector<MonitorView*> {
        return {new ClusterList(m, true, p), new CoreGrid(m, p)};
    });
}
BENCHMARK(BM_ClustersAndCores)->Unit(benchmark::kMillisecond);

void BM_ClustersAnd128Cores(benchmark::State& state) {
    // Static because the library may call this function several times while it looks for an
    // iteration count.
    static const SystemReading many = withCores(live(), 128);
    paintViews(state, many, [](QWidget* p, Monitor& m) -> std::vector<MonitorView*> {
        return {new ClusterList(m, true, p), new CoreGrid(m, p)};
    });
}
BENCHMARK(BM_ClustersAnd128Cores)->Unit(benchmark::kMillisecond);

void BM_GPUAndNeuralEngine(benchmark::State& state) {
    paintViews(state, live(), [](QWidget* p, Monitor& m) -> std::vector<MonitorView*> {
        return {new GPUSummary(m, 100, 3600, p), new NeuralEngineSummary(m, 70, 3600, p)};
    });
}
BENCHMARK(BM_GPUAndNeuralEngine)->Unit(benchmark::kMillisecond);

void BM_MemorySummary(benchmark::State& state) {
    paintViews(state, live(), [](QWidget* p, Monitor& m) -> std::vector<MonitorView*> {
        return {new MemorySummary(m, 140, 3600, true, p)};
    });
}
BENCHMARK(BM_MemorySummary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. A platform already
    // set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
