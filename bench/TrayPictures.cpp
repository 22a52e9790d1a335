// One tray item's pictures as a new reading draws them on every tick at
// rest: each of the item's sizes painted for the panel and put into the
// bytes the bus carries. A graph item scrolls by a slot every tick, so at
// rest its pictures are new each time; this is their whole cost in the
// program, apart from the bus.

#include "Tray/StatusItems.h"
#include "Tray/StatusNotifierTypes.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tavrick;

ModuleSegment graphItem(int tick) {
    ModuleSegment module;
    module.module = Module::cpu;
    module.name = "cpu";
    module.title = "CPU";
    StatusSegment::Graph graph;
    graph.layers.resize(2);
    for (int slot = 0; slot < 40; ++slot) {
        const double phase = (tick + slot) * 0.37;
        graph.layers[0].push_back(0.25 + 0.2 * std::sin(phase));
        graph.layers[1].push_back(0.1 + 0.08 * std::cos(phase * 1.7));
    }
    graph.tones = {Tone::blue, Tone::pink};
    module.segment.graph = graph;
    module.segment.top = std::to_string(20 + tick % 50) + "%";
    return module;
}

// The item's pictures at every size, as the bus carries them.
StatusIconPixmaps allSizes(const StatusItems::Pictures& pictures, const ModuleSegment& module) {
    StatusIconPixmaps pixmaps;
    for (int side : StatusItems::pictureSizes)
        pixmaps.append(StatusIconPixmap::fromImage(pictures.segment(module, side, false)));
    return pixmaps;
}

void TrayPictures(benchmark::State& state) {
    const StatusItems::Pictures pictures = StatusItems::Pictures::standard();
    int tick = 0;
    for (auto _ : state) {
        const ModuleSegment module = graphItem(tick++);
        benchmark::DoNotOptimize(allSizes(pictures, module));
    }
}
BENCHMARK(TrayPictures)->Unit(benchmark::kMicrosecond);

// The same item as the bar shows it by default: the graph alone, no text.
void TrayGraphPictures(benchmark::State& state) {
    const StatusItems::Pictures pictures = StatusItems::Pictures::standard();
    int tick = 0;
    for (auto _ : state) {
        ModuleSegment module = graphItem(tick++);
        module.segment.top.reset();
        benchmark::DoNotOptimize(allSizes(pictures, module));
    }
}
BENCHMARK(TrayGraphPictures)->Unit(benchmark::kMicrosecond);

// The memory item as the bar shows it by default: a level bar, which moves a
// little on most ticks.
void TrayBarPictures(benchmark::State& state) {
    const StatusItems::Pictures pictures = StatusItems::Pictures::standard();
    int tick = 0;
    for (auto _ : state) {
        ModuleSegment module;
        module.module = Module::memory;
        module.name = "memory";
        module.title = "Memory";
        module.segment.bar = StatusSegment::Bar{0.4 + 0.001 * (tick++ % 100), Tone::green};
        benchmark::DoNotOptimize(allSizes(pictures, module));
    }
}
BENCHMARK(TrayBarPictures)->Unit(benchmark::kMicrosecond);

// The bytes alone, for the largest size.
void TrayPictureBytes(benchmark::State& state) {
    const QImage image = StatusItems::Pictures::standard().segment(graphItem(0), 48, false);
    for (auto _ : state) benchmark::DoNotOptimize(StatusIconPixmap::fromImage(image));
}
BENCHMARK(TrayPictureBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
