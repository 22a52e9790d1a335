#include "Components/Charts/HistoryChartModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrick {
namespace {

// A noisy day of minutes drawn 300 points wide: each column keeps its
// lowest and highest point, and the drawn line costs two points a column.
TEST(ChartDecimation, ANoisySeriesKeepsEachColumnsExtremes) {
    HistoryChartModel model;
    model.window = 86400;
    model.readingDate = Date{86400};
    model.maximum = 1;
    model.height = 100;
    ChartSeries series;
    series.id = QStringLiteral("noise");
    std::uint32_t seed = 12345;
    for (int i = 0; i < 1440; ++i) {
        seed = seed * 1664525u + 1013904223u;
        series.points.push_back({Date{i * 60.0 + 30}, (seed >> 8) / double(1u << 24)});
    }
    model.series.push_back(series);
    const double width = 300;
    const auto range = model.range();
    const auto drawing = model.draw(width, range);
    ASSERT_EQ(drawing.series.size(), 1u);
    ASSERT_EQ(drawing.series[0].runs.size(), 1u);
    const auto& line = drawing.series[0].runs[0].line;
    EXPECT_LE(line.size(), 2 * 300u + 2);
    EXPECT_EQ(drawing.series[0].runs[0].baseline.size(), line.size());

    // Each column's extent, from all the points and from the drawn ones.
    std::map<long, std::pair<double, double>> full, drawn;
    auto add = [](auto& map, QPointF p) {
        const long column = std::lround(std::floor(p.x()));
        auto [it, fresh] = map.try_emplace(column, p.y(), p.y());
        it->second.first = std::min(it->second.first, p.y());
        it->second.second = std::max(it->second.second, p.y());
    };
    for (const auto& p : series.points) add(full, QPointF(model.xOf(p.date, range, drawing.plotWidth), model.yOf(p.value)));
    for (const auto& p : line) add(drawn, p);
    ASSERT_EQ(full.size(), drawn.size());
    for (const auto& [column, extent] : full) {
        SCOPED_TRACE(column);
        const auto [low, high] = drawn.at(column);
        // A column flatter than half a point may draw as one point.
        if (extent.second - extent.first < 0.5) {
            EXPECT_GE(low, extent.first);
            EXPECT_LE(high, extent.second);
        } else {
            EXPECT_EQ(low, extent.first);
            EXPECT_EQ(high, extent.second);
        }
    }
    // Still in order of time.
    EXPECT_TRUE(std::is_sorted(line.begin(), line.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
}

TEST(ChartDecimation, FewPointsAreDrawnAsTheyAre) {
    const std::vector<QPointF> line = {{0.2, 5}, {0.4, 1}, {0.6, 9}, {0.8, 3}, {1.5, 2}};
    EXPECT_EQ(columnExtremes(line), (std::vector<std::size_t>{1, 2, 4}));
    // A flat column draws as one point.
    EXPECT_EQ(columnExtremes({{0.1, 5}, {0.5, 5.2}, {0.9, 5.1}}), (std::vector<std::size_t>{0}));
    HistoryChartModel model;
    model.window = 3600;
    model.readingDate = Date{3600};
    ChartSeries series;
    for (int i = 0; i < 60; ++i) series.points.push_back({Date{i * 60.0 + 30}, double(i % 7)});
    model.series.push_back(series);
    EXPECT_EQ(model.draw(600, model.range()).series[0].runs[0].line.size(), 60u);
}

} // namespace
} // namespace tavrick
