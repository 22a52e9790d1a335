#pragma once

#include "Style/ThemeColor.h"
#include "History/HistoryPoint.h"
#include "Readings/QuantityBounds.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tavrick {

// One series of a chart: its name (also its identity), its colour, its points
// by date ascending, and for look-back buckets the largest minute of each.
struct ChartSeries {
    QString id;
    ThemeColor color;
    std::vector<HistoryPoint> points;
    std::optional<std::vector<HistoryPoint>> peaks;
    // The quantity its values are, when the series knows it (a metric's):
    // a value outside that quantity's range is not drawn.
    std::optional<Quantity> quantity = std::nullopt;

    // Whether the chart draws a value of this series: `isPlottable`, and
    // within the series' quantity when it has one.
    bool plots(double value) const;
};

// Whether a chart can draw a value: finite and within what any quantity
// reaches. A broken figure past that (1e300, a wrapped counter) is skipped,
// never drawn nor let scale the chart.
bool isPlottable(double value);

// Index ranges [first, last) of the points that belong together: a new run
// starts wherever a point is more than `maxGap` seconds after the one before.
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<HistoryPoint>& points, double maxGap);

// The index of the point nearest to a date (on a tie the later point), or
// nothing for no points. Points are sorted by date.
std::optional<std::size_t> nearest(const std::vector<HistoryPoint>& points, Date date);

// The top of an automatic scale: the largest value (stacked: the largest sum
// of the series at one date; otherwise peaks where a series has them) raised
// to the next of 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 times a power of ten; 1
// when there is nothing above 0. Values a chart cannot draw count for nothing.
double autoMaximum(const std::vector<ChartSeries>& series, bool stacked);

} // namespace tavrick
