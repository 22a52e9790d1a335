// One tick of each volume, disk, drive-health and network view: its model
// built again from the machine's reading and history, then painted at scale
// 2, as a visible view does on every reading. The AMD desktop's fixture (four
// disks, five volumes, two drives, three interfaces) and an hour of history.

#include "../tests/tools/RenderView/Fixtures.h"
#include "../tests/tools/RenderView/StorageNetworkFixtures.h"

#include "ModuleViews/Network/ConnectionView.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Network/LatencyChart.h"
#include "ModuleViews/Network/NetworkSummary.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/Storage/DiskActivity.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "ModuleViews/Storage/VolumeList.h"
#include "ModuleViews/Storage/VolumeSpaceChart.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace tavrick;
using render::Machine;

// Lays the view out at its width and height for that width, then times
// `tick` (which rebuilds the model) and a paint into an image at scale 2.
void measure(benchmark::State& state, QWidget& view, int width, const std::function<void()>& tick) {
    // Lets show() below polish and lay out the view as a visible widget without a window appearing
    // on the desktop.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    // heightForWidth() returns -1 for a widget without a height-for-width rule, so sizeHint()
    // supplies the height then. The floor of 1 keeps the image from being null when both give
    // nothing.
    view.resize(width, std::max(1, view.heightForWidth(width) > 0 ? view.heightForWidth(width) : view.sizeHint().height()));
    view.show();
    // Delivers the pending show, resize and layout events now, so that the first timed pass
    // doesn't pay for them.
    QApplication::processEvents();
    // Twice the view's size in each direction: a view 496 wide gets an image 992 pixels wide. The
    // device pixel ratio of 2 keeps painting in the view's own coordinates.
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        tick();
        // DrawChildren without DrawWindowBackground leaves the view's background unpainted, so
        // without this fill the previous pass would show through. Its cost is part of each
        // measured time.
        image.fill(Qt::white);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Makes the pixels count as used, so the compiler can't drop the work that produced them.
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The caller owns the monitor and must keep it alive as long as the view that refers to it. The
// benchmarks declare it before the view, so it is destroyed after it.
std::unique_ptr<Monitor> monitor() {
    return render::storageNetworkMonitor(Machine::amd);
}

void BM_VolumeSpaceChart(benchmark::State& state) {
    auto m = monitor();
    VolumeSpaceChart view(*m, 60, 3600);
    measure(state, view, 496, [&] { view.refresh(); });
}
BENCHMARK(BM_VolumeSpaceChart)->Unit(benchmark::kMillisecond);

void BM_VolumeList(benchmark::State& state) {
    auto m = monitor();
    VolumeList view(*m, false);
    measure(state, view, 336, [&] { view.refresh(); });
}
BENCHMARK(BM_VolumeList)->Unit(benchmark::kMillisecond);

void BM_DiskActivity(benchmark::State& state) {
    auto m = monitor();
    DiskActivity view(*m, 130, 3600);
    measure(state, view, 496, [&] { view.refresh(); });
}
BENCHMARK(BM_DiskActivity)->Unit(benchmark::kMillisecond);

void BM_DriveHealthTable(benchmark::State& state) {
    auto m = monitor();
    DriveHealthView view(*m, true);
    measure(state, view, 496, [&] { view.refresh(); });
}
BENCHMARK(BM_DriveHealthTable)->Unit(benchmark::kMillisecond);

void BM_NetworkSummary(benchmark::State& state) {
    auto m = monitor();
    NetworkSummary view(*m, 140, 3600);
    measure(state, view, 496, [&] { view.refresh(); });
}
BENCHMARK(BM_NetworkSummary)->Unit(benchmark::kMillisecond);

void BM_LatencyChart(benchmark::State& state) {
    auto m = monitor();
    LatencyChart view(*m, 80, 3600);
    measure(state, view, 496, [&] { view.refresh(); });
}
BENCHMARK(BM_LatencyChart)->Unit(benchmark::kMillisecond);

// The chart's paint alone, to tell it from the model's cost.
void BM_LatencyChartPaintOnly(benchmark::State& state) {
    auto m = monitor();
    LatencyChart view(*m, 80, 3600);
    // The empty tick leaves the model as it was before the loop, so the gap to BM_LatencyChart is
    // what refresh() adds to a pass.
    measure(state, view, 496, [] {});
}
BENCHMARK(BM_LatencyChartPaintOnly)->Unit(benchmark::kMillisecond);

void BM_InterfaceList(benchmark::State& state) {
    auto m = monitor();
    InterfaceList view(*m);
    measure(state, view, 396, [&] { view.refresh(); });
}
BENCHMARK(BM_InterfaceList)->Unit(benchmark::kMillisecond);

void BM_TopTraffic(benchmark::State& state) {
    // Built once outside the timed loop; each pass hands the same traffic to setTraffic().
    const auto fixture = render::networkFixture(Machine::amd);
    TopTraffic view(nullptr, 10);
    measure(state, view, 336, [&] { view.setTraffic(fixture.traffic, fixture.trafficUpdated, false); });
}
BENCHMARK(BM_TopTraffic)->Unit(benchmark::kMillisecond);

void BM_TopTrafficOf10000Processes(benchmark::State& state) {
    // The view is built with the same arguments and width as in BM_TopTraffic, so only the
    // fixture's data differs between the two results.
    const auto fixture = render::networkFixture(Machine::hostile);
    TopTraffic view(nullptr, 10);
    measure(state, view, 336, [&] { view.setTraffic(fixture.traffic, fixture.trafficUpdated, false); });
}
BENCHMARK(BM_TopTrafficOf10000Processes)->Unit(benchmark::kMillisecond);

void BM_ConnectionView(benchmark::State& state) {
    const auto fixture = render::networkFixture(Machine::amd);
    ConnectionView view(nullptr, nullptr);
    measure(state, view, 336, [&] { view.setInput(fixture.connection); });
}
BENCHMARK(BM_ConnectionView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin. A value already
    // set is kept, so the benchmarks can still run on a real platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the benchmarks run, since each of them creates widgets. It also takes
    // Qt's own options out of argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
