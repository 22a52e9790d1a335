// Painting a history chart of a full day: 1,440 minutes of three stacked
// series, with its scale, into an image as a page would at each redraw.
//
// Goal: 4 ms at scale 2, for a chart painted anew (a span change, a tick) as
// for one painted again (the marker following the pointer, a neighbour's
// repaint). Measured (Release, the shared 8-core VM, medians of 3; CPU of
// the painting thread):
// - Painted again: with the series drawn as one outline each at every paint,
//   34-40 ms at scale 2; with the grid and the series kept as a layer of
//   device pixels and only the marker, the labels and the axis drawn over
//   it, 0.11 ms at scale 2 and 0.03 ms at scale 1.
// - Painted anew (PaintNewDayChart*), its layer drawn first: 12-30 ms at
//   scale 2 with QPainter's antialiased outlines (the series cut into pieces
//   24 points wide to spare its rasterizer; it also hands large fills to
//   other threads and waits). With the chart's own column rasterizer: 2.8 ms
//   at scale 2 and 1.6 ms at scale 1, of which laying out the 1,440 minutes
//   (BM_LayOutDayChart) takes 0.6 ms.

#include "Components/Charts/HistoryChart.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Style/Palette.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

tavrick::HistoryChartModel dayChart() {
    using namespace tavrick;
    HistoryChartModel model;
    const Date end = Date::fromUnix(1602597600);
    model.readingDate = end;
    model.window = 86400;
    model.stacked = true;
    model.height = 160;
    model.showsScale = true;
    model.format = [](double value) { return formatWholePercent(value); };
    const ThemeColor colors[] = {Palette::cpuSystem, Palette::cpuUser, Palette::gpu};
    for (int s = 0; s < 3; ++s) {
        ChartSeries series{QStringLiteral("Series %1").arg(s), colors[s], {}, std::nullopt};
        for (int i = 0; i < 1440; ++i)
            series.points.push_back({end.adding(-(1440 - i) * 60.0), 0.1 + 0.08 * std::sin(i / (20.0 + s * 7))});
        model.series.push_back(std::move(series));
    }
    return model;
}

// `fresh`: the chart is handed its model anew before each paint, as at a
// span change or a tick, so nothing drawn before can be reused; otherwise
// the same chart is painted again, as when the marker follows the pointer.
void paintDay(benchmark::State& state, double scale, bool fresh = false) {
    const tavrick::HistoryChartModel model = dayChart();
    tavrick::HistoryChart chart(model);
    chart.resize(720, 160);
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    chart.show();
    QImage image(QSize(720, 160) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            chart.setModel(model);
            state.ResumeTiming();
        }
        image.fill(Qt::white);
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintDayChart(benchmark::State& state) {
    paintDay(state, 1);
}
BENCHMARK(BM_PaintDayChart)->Unit(benchmark::kMillisecond);

void BM_PaintDayChartAtScale2(benchmark::State& state) {
    paintDay(state, 2);
}
BENCHMARK(BM_PaintDayChartAtScale2)->Unit(benchmark::kMillisecond);

void BM_PaintNewDayChart(benchmark::State& state) {
    paintDay(state, 1, true);
}
BENCHMARK(BM_PaintNewDayChart)->Unit(benchmark::kMillisecond);

void BM_PaintNewDayChartAtScale2(benchmark::State& state) {
    paintDay(state, 2, true);
}
BENCHMARK(BM_PaintNewDayChartAtScale2)->Unit(benchmark::kMillisecond);

void BM_LayOutDayChart(benchmark::State& state) {
    const tavrick::HistoryChartModel model = dayChart();
    for (auto _ : state) benchmark::DoNotOptimize(model.draw(720, model.range()));
}
BENCHMARK(BM_LayOutDayChart)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
