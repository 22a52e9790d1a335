#include "Components/Charts/HistoryChartModel.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Style/Palette.h"
#include "PinnedLocale.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;
// Tue 13 Oct 2020 14:00:00 UTC.
const Date twoPM = Date::fromUnix(1602597600);

std::vector<HistoryPoint> pointsAt(std::initializer_list<std::pair<double, double>> offsetsAndValues) {
    std::vector<HistoryPoint> points;
    for (auto [offset, value] : offsetsAndValues) points.push_back({twoPM.adding(offset), value});
    return points;
}

ChartSeries series(const char* id, std::vector<HistoryPoint> points,
                   std::optional<std::vector<HistoryPoint>> peaks = std::nullopt) {
    return {QString::fromLatin1(id), Palette::accent, std::move(points), std::move(peaks)};
}

HistoryChartModel liveChart(std::vector<ChartSeries> all, double window = 600) {
    HistoryChartModel model;
    model.series = std::move(all);
    model.window = window;
    model.readingDate = twoPM;
    model.height = 100;
    model.format = [](double v) { return formatPlainNumber(v, 2); };
    return model;
}

TEST(HistoryChartModel, AutomaticScaleSteps) {
    const struct {
        double largest;
        double top;
    } cases[] = {{0.42, 0.5}, {730, 800}, {1.0, 1}, {2, 2}, {8.5, 10}, {9.1, 10}, {1'234'567, 1'500'000}, {0, 1},
                 {-3, 1}, {nan, 1}, {0.0007, 0.0008}};
    for (const auto& c : cases) {
        const double top = autoMaximum({series("a", pointsAt({{0, c.largest}, {60, c.largest / 2}}))}, false);
        EXPECT_NEAR(top, c.top, c.top * 1e-12) << c.largest;
    }
    EXPECT_EQ(autoMaximum({}, false), 1);
    // Peaks count instead of the points when a series has them.
    EXPECT_EQ(autoMaximum({series("a", pointsAt({{0, 0.3}}), pointsAt({{0, 0.9}}))}, false), 1);
    // Stacked charts use the sums at each date, ignoring peaks and infinities.
    EXPECT_EQ(autoMaximum({series("a", pointsAt({{0, 0.3}, {60, 0.5}})),
                           series("b", pointsAt({{0, 0.2}, {60, inf}, {120, 0.4}}), pointsAt({{0, 50}}))},
                          true),
              0.5);
}

TEST(HistoryChartModel, GapsSplitLinesIntoRuns) {
    // Live: 180 s apart stays one line, 300 s apart breaks it; a lone point
    // is not drawn.
    HistoryChartModel model =
        liveChart({series("a", pointsAt({{-590, 0.1}, {-410, 0.2}, {-230, 0.3}, {70 - 300, 0.4}}))}, 600);
    model.series[0].points = pointsAt({{-590, 0.1}, {-410, 0.2}, {-110, 0.3}, {-50, 0.35}, {0, 0.4}});
    auto drawing = model.draw(500, model.range());
    ASSERT_EQ(drawing.series[0].runs.size(), 2u);
    EXPECT_EQ(drawing.series[0].runs[0].line.size(), 2u);
    EXPECT_EQ(drawing.series[0].runs[1].line.size(), 3u);

    model.series[0].points = pointsAt({{-590, 0.1}, {-290, 0.2}});
    drawing = model.draw(500, model.range());
    EXPECT_TRUE(drawing.series[0].runs.empty());
    EXPECT_TRUE(drawing.isEmpty);

    // A slice at a 600 s step: one missing bucket (1200 s) joins, two
    // (1800 s) break.
    auto slice = std::make_shared<HistorySlice>(twoPM.adding(-7200), twoPM, 600);
    model.slice = slice;
    model.series[0].points = pointsAt({{-7000, 1}, {-5800, 2}, {-4000, 3}, {-3400, 4}});
    EXPECT_EQ(model.gap(), 1500);
    drawing = model.draw(500, model.range());
    ASSERT_EQ(drawing.series[0].runs.size(), 2u);
    EXPECT_EQ(drawing.series[0].runs[0].line.size(), 2u);

    // Looking back as live, a point alone in its run draws nothing, and
    // stacked it adds nothing to the series above it.
    model.series[0].points = pointsAt({{-3600, 0.5}});
    drawing = model.draw(500, model.range());
    EXPECT_TRUE(drawing.series[0].runs.empty());
    EXPECT_TRUE(drawing.isEmpty);
    model.stacked = true;
    model.maximum = 1;
    model.series.push_back(series("above", pointsAt({{-3600, 0.25}, {-3000, 0.25}})));
    drawing = model.draw(500, model.range());
    EXPECT_TRUE(drawing.series[0].runs.empty());
    ASSERT_EQ(drawing.series[1].runs.size(), 1u);
    for (const QPointF& point : drawing.series[1].runs[0].baseline) EXPECT_DOUBLE_EQ(point.y(), model.height);
}

TEST(HistoryChartModel, StackedAreasSitOnTheSeriesBelow) {
    HistoryChartModel model = liveChart({series("low", pointsAt({{-120, 0.2}, {-60, 0.2}})),
                                         series("high", pointsAt({{-120, 0.3}, {-60, 0.3}, {0, 0.5}}))});
    model.stacked = true;
    model.maximum = 1;
    const auto drawing = model.draw(600, model.range());
    ASSERT_EQ(drawing.series[1].runs.size(), 1u);
    const auto& run = drawing.series[1].runs[0];
    // On the lower series where it has a point (0.2 + 0.3), from 0 where not.
    EXPECT_DOUBLE_EQ(run.line[0].y(), 50);
    EXPECT_DOUBLE_EQ(run.line[2].y(), 50);
    EXPECT_DOUBLE_EQ(run.baseline.back().y(), 80);
    EXPECT_DOUBLE_EQ(run.baseline.front().y(), 100);
    EXPECT_DOUBLE_EQ(drawing.series[1].areaOpacity, 0.75);
    EXPECT_TRUE(drawing.series[1].peakRuns.empty());
}

TEST(HistoryChartModel, BadValuesNeverReachThePaths) {
    HistoryChartModel model = liveChart({series("a", pointsAt({{-300, nan}, {-240, 0.5}, {-180, inf},
                                                               {-120, -5}, {-60, 2}, {0, -inf}}))});
    model.maximum = 1;
    const auto drawing = model.draw(600, model.range());
    ASSERT_EQ(drawing.series[0].runs.size(), 1u);
    for (const QPointF& point : drawing.series[0].runs[0].line) {
        EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
        EXPECT_GE(point.y(), 0);
        EXPECT_LE(point.y(), 100);
    }
    // Negative values sit on the bottom edge, values above the top on the top.
    EXPECT_DOUBLE_EQ(drawing.series[0].runs[0].line[1].y(), 100);
    EXPECT_DOUBLE_EQ(drawing.series[0].runs[0].line[2].y(), 0);

    // A top that is not a number, a zero maximum, a minimum at the top: all
    // draw inside the plot.
    for (double maximum : {nan, 0.0, -1.0}) {
        model.maximum = maximum;
        EXPECT_GE(model.top(), HistoryChartModel::smallestTop) << maximum;
        const auto bad = model.draw(600, model.range());
        for (const auto& run : bad.series[0].runs)
            for (const QPointF& point : run.line) EXPECT_TRUE(std::isfinite(point.y()));
    }
    model.maximum = 1;
    model.minimum = 1;
    const auto flat = model.draw(600, model.range());
    for (const QPointF& point : flat.series[0].runs[0].line) EXPECT_DOUBLE_EQ(point.y(), 100);

    // A range of no length draws as one second.
    model.window = 0;
    model.minimum = 0;
    EXPECT_EQ(model.range().span(), 1);
}

// A rate of 1e300 or of a counter that wrapped would make an automatic
// scale of itself and flatten every real point: the chart skips it.
TEST(HistoryChartModel, AbsurdValuesAreSkippedAndScaleNothing) {
    const double wrappedRate = 18446744073709551615.0 / 2;
    HistoryChartModel model = liveChart({series("a", pointsAt({{-300, 2e6}, {-240, 1e300}, {-180, 3e6},
                                                               {-120, wrappedRate}, {-60, 4e6}, {0, -1e300}}))});
    EXPECT_EQ(model.top(), 4e6);
    const auto drawing = model.draw(600, model.range());
    ASSERT_EQ(drawing.series[0].runs.size(), 1u);
    const auto& line = drawing.series[0].runs[0].line;
    ASSERT_EQ(line.size(), 3u);
    EXPECT_DOUBLE_EQ(line[0].y(), 50);
    EXPECT_DOUBLE_EQ(line[2].y(), 0);
    // Stacked, the skipped points add nothing to the sums either.
    model.stacked = true;
    EXPECT_EQ(model.top(), 4e6);
}

// A series of a known quantity (a looked-back metric) draws only what that
// quantity can be: a CPU share of 1e17 or a temperature of 1e17 °C is no
// smaller a fault than one of 1e300, though it is below what a byte count
// reaches.
TEST(HistoryChartModel, ASeriesOfAKnownQuantityDrawsOnlyItsRange) {
    struct Case {
        Quantity quantity;
        double good;
        double absurd;
        double top;
    };
    const Case cases[] = {
        {Quantity::fraction, 0.42, 1e17, 0.5},
        {Quantity::celsius, 61, 1e17, 80},
        {Quantity::byteRate, 3.5e6, 5e12, 4e6},
        {Quantity::watts, 13, -3, 15},
    };
    for (const Case& c : cases) {
        HistoryChartModel model =
            liveChart({series("a", pointsAt({{-240, c.good}, {-180, c.absurd}, {-120, c.good}}),
                              pointsAt({{-240, c.good}, {-180, c.absurd}, {-120, c.good}}))});
        model.series[0].quantity = c.quantity;
        EXPECT_EQ(model.top(), c.top) << c.good;
        const auto drawing = model.draw(600, model.range());
        ASSERT_EQ(drawing.series[0].runs.size(), 1u) << c.good;
        EXPECT_EQ(drawing.series[0].runs[0].line.size(), 2u) << c.good;
        ASSERT_EQ(drawing.series[0].peakRuns.size(), 1u) << c.good;
        EXPECT_EQ(drawing.series[0].peakRuns[0].size(), 2u) << c.good;
    }
}

TEST(HistoryChartModel, ScaleColumnAndLabels) {
    HistoryChartModel model = liveChart({});
    model.showsScale = true;
    const auto drawing = model.draw(300, model.range());
    EXPECT_EQ(drawing.plotWidth, 256);
    ASSERT_EQ(drawing.scale.size(), 2u);
    EXPECT_EQ(drawing.scale[0].text.toStdString(), "1.00");
    EXPECT_EQ(drawing.scale[1].text.toStdString(), "0.50");
    EXPECT_DOUBLE_EQ(drawing.scale[1].y, 50);
    EXPECT_TRUE(drawing.isEmpty);
    model.showsScale = false;
    EXPECT_EQ(model.draw(300, model.range()).plotWidth, 300);
    EXPECT_TRUE(model.draw(300, model.range()).scale.empty());
    // A time axis needs a slice.
    model.showsTimeAxis = true;
    EXPECT_EQ(model.totalHeight(), 100);
}

TEST(ChartInspector, NearestPointAndTolerance) {
    const auto points = pointsAt({{0, 1}, {60, 2}, {120, 3}});
    EXPECT_EQ(nearest(points, twoPM.adding(30)), 1u);  // halfway: the later
    EXPECT_EQ(nearest(points, twoPM.adding(29)), 0u);
    EXPECT_EQ(nearest(points, twoPM.adding(-500)), 0u);
    EXPECT_EQ(nearest(points, twoPM.adding(500)), 2u);
    EXPECT_EQ(nearest({}, twoPM), std::nullopt);
    EXPECT_EQ(nearest(points, Date{nan}), std::nullopt);

    HistoryChartModel live = liveChart({});
    EXPECT_EQ(live.tolerance(600, 560), 90);
    HistoryChartModel look = live;
    look.slice = std::make_shared<HistorySlice>(twoPM.adding(-604800), twoPM, 600);
    EXPECT_DOUBLE_EQ(look.tolerance(604800, 600), 4032);
    look.slice = std::make_shared<HistorySlice>(twoPM.adding(-86400), twoPM, 3600);
    EXPECT_DOUBLE_EQ(look.tolerance(86400, 600), 5400);
}

TEST(ChartInspector, ValuesPeaksAndClamping) {
    test::PinnedLocale pinned(test::english24);
    // A series whose last point is two minutes old is left out at the
    // right edge of a ten-minute live chart.
    HistoryChartModel model = liveChart(
        {series("fresh", pointsAt({{-60, 0.25}, {0, 0.5}})), series("stale", pointsAt({{-300, 0.7}, {-120, 0.8}}))});
    auto marker = model.inspect(560, 560, model.range());
    ASSERT_EQ(marker.inspector.values.size(), 1u);
    EXPECT_EQ(marker.inspector.values[0].id.toStdString(), "fresh");
    EXPECT_EQ(marker.inspector.values[0].text.toStdString(), "0.50");
    EXPECT_EQ(marker.inspector.time.toStdString(), "14:00:00");
    // Left of the plot or in the scale column the marker sticks to the ends.
    model.showsScale = true;
    EXPECT_EQ(model.inspect(-40, 600, model.range()).x, 0);
    EXPECT_EQ(model.inspect(-40, 600, model.range()).time, twoPM.adding(-600));
    EXPECT_EQ(model.inspect(590, 600, model.range()).x, 556);
    EXPECT_EQ(model.inspect(590, 600, model.range()).time, twoPM);

    // A peak shows only above 1.05 times the value.
    for (auto [peak, expected] : {std::pair{1.04, "1.00"}, std::pair{1.06, "1.00 · peak 1.06"}}) {
        HistoryChartModel peaks = liveChart({series("a", pointsAt({{0, 1.0}}), pointsAt({{0, peak}}))});
        EXPECT_EQ(peaks.inspect(600, 600, peaks.range()).inspector.values.at(0).text.toStdString(), expected);
    }
}

TEST(ChartInspector, BusiestAppsOfTheMinute) {
    auto culprits = std::make_shared<CulpritHistory>();
    MinuteCulprits minute(twoPM);
    minute.cpu = {{"Builder", 2.0}, {"Browser", 1.0}, {"Mail", 0.5}, {"Clock", 0.1}};
    culprits->restore({minute}, {{"Builder", "/usr/bin/builder"}}, twoPM.adding(60));
    HistoryChartModel model = liveChart({});
    model.culprits = CulpritKind::cpu;
    model.culpritHistory = culprits;
    model.logicalCores = 10;
    test::PinnedLocale pinned(test::english24);
    auto apps = model.inspect(600, 600, model.range()).inspector.apps;
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].name, "Builder");
    EXPECT_EQ(apps[0].path, std::optional<std::string>("/usr/bin/builder"));
    EXPECT_EQ(apps[0].text.toStdString(), "20%");
    EXPECT_EQ(apps[1].path, std::nullopt);
    // Without facts the value is divided by 1; without a kind, no apps.
    model.logicalCores.reset();
    EXPECT_EQ(model.inspect(600, 600, model.range()).inspector.apps[0].text.toStdString(), "200%");
    model.culprits.reset();
    EXPECT_TRUE(model.inspect(600, 600, model.range()).inspector.apps.empty());
}

TEST(ChartInspector, TimeTexts) {
    test::PinnedLocale pinned(test::english24);
    HistoryChartModel model = liveChart({});
    // A slice at 600 s: the bucket.
    model.slice = std::make_shared<HistorySlice>(twoPM.adding(-86400), twoPM, 600);
    EXPECT_EQ(model.timeText(twoPM.adding(-3000), 86400).toStdString(), "Tue, Oct 13, 13:10 – 13:20");
    // A slice at a minute over two hours: weekday and day even for today.
    model.slice = std::make_shared<HistorySlice>(twoPM.adding(-7200), twoPM, 60);
    EXPECT_EQ(model.timeText(twoPM.adding(-3000), 7200).toStdString(), "Tue, Oct 13, 13:10");
    // Live: seconds up to ten minutes, else the time for a day's span.
    model.slice.reset();
    EXPECT_EQ(model.timeText(twoPM.adding(-3000), 600).toStdString(), "13:10:00");
    EXPECT_EQ(model.timeText(twoPM.adding(-3000), 86400).toStdString(), "13:10");
    EXPECT_EQ(model.timeText(twoPM.adding(-3000), 7 * 86400.0).toStdString(), "Tue, Oct 13, 13:10");

    const Date midnight = Date::fromUnix(1602547200);  // 13 Oct 00:00 UTC
    EXPECT_EQ(HistoryChartModel::bucketText(midnight, midnight.adding(86400)).toStdString(), "Tue, Oct 13");
    EXPECT_EQ(HistoryChartModel::bucketText(midnight.adding(3600), midnight.adding(7200)).toStdString(),
              "Tue, Oct 13, 01:00 – 02:00");
    EXPECT_EQ(HistoryChartModel::bucketText(midnight.adding(82800), midnight.adding(86400)).toStdString(),
              "Tue, Oct 13, 23:00 – 00:00");
    EXPECT_EQ(HistoryChartModel::bucketText(midnight.adding(82800), midnight.adding(2 * 86400 + 3600)).toStdString(),
              "Tue, Oct 13, 23\u2009–\u2009Thu, Oct 15, 01");
}

TEST(ChartZoom, MinimumSpanAndMeasuredWidth) {
    const HistoryChartModel::Range range{twoPM.adding(-600), twoPM};
    // 600 s over 600 pt: one second a point.
    EXPECT_EQ(HistoryChartModel::zoomSpan(100, 150, 600, range), std::nullopt);
    const auto exact = HistoryChartModel::zoomSpan(160, 100, 600, range);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->start, twoPM.adding(-500));
    EXPECT_EQ(exact->end, twoPM.adding(-440));
    // Beyond the plot the drag is clamped to it.
    const auto clamped = HistoryChartModel::zoomSpan(-50, 900, 600, range);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->start, range.start);
    EXPECT_EQ(clamped->end, range.end);
    EXPECT_EQ(HistoryChartModel::zoomSpan(0, 600, 0, range), std::nullopt);
    EXPECT_EQ(HistoryChartModel::zoomSpan(0, nan, 600, range), std::nullopt);
}

TEST(ChartInspector, PanelPlacement) {
    // Right of the marker, flipped left near the right edge, pinned 4 pt
    // inside a page it does not fit in, top with the chart.
    EXPECT_EQ(inspectorPlacement(100, 50, {800, 600}, {150, 80}), QPointF(108, 50));
    EXPECT_EQ(inspectorPlacement(700, 50, {800, 600}, {150, 80}), QPointF(542, 50));
    EXPECT_EQ(inspectorPlacement(100, 0, {120, 600}, {200, 80}), QPointF(4, 4));
    EXPECT_EQ(inspectorPlacement(100, 580, {800, 600}, {150, 80}), QPointF(108, 516));
}

} // namespace
} // namespace tavrick
