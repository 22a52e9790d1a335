/*
 * Holds the arithmetic a chart needs before it can draw: which values count, where a line breaks,
 * which point lies nearest a date and how high an automatic scale goes. ChartSeries::plots() is
 * the one gate for values, and autoMaximum() passes each value through it. runs() and nearest()
 * look at dates alone and rely on the caller having sorted them.
 */
#include "Components/Charts/ChartSeries.h"

#include "Readings/QuantityBounds.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrick {

bool isPlottable(double value) {
    return isShowable(value);
}

bool ChartSeries::plots(double value) const {
    return quantity ? isSensible(*quantity, value) : isPlottable(value);
}

std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<HistoryPoint>& points, double maxGap) {
    std::vector<std::pair<std::size_t, std::size_t>> result;
    std::size_t first = 0;
    // The extra step past the last point closes the final run; with no points the loop never
    // starts. Points at 0, 60, 120 and 600 s with a maxGap of 150 give [0, 3) and [3, 4).
    for (std::size_t i = 1; i <= points.size(); ++i) {
        // A gap that is not a number never splits (the comparison is false).
        if (i == points.size() || points[i].date.secondsSince(points[i - 1].date) > maxGap) {
            if (i > first) result.emplace_back(first, i);
            first = i;
        }
    }
    return result;
}

std::optional<std::size_t> nearest(const std::vector<HistoryPoint>& points, Date date) {
    if (points.empty() || !std::isfinite(date.sinceReferenceDate)) return std::nullopt;
    // This finds the first point at or after the date, so only it and the one before it can be
    // nearest.
    auto it = std::lower_bound(points.begin(), points.end(), date,
                               [](const HistoryPoint& point, Date value) { return point.date < value; });
    std::size_t index = it == points.end() ? points.size() - 1 : static_cast<std::size_t>(it - points.begin());
    if (index > 0) {
        const double here = std::fabs(points[index].date.secondsSince(date));
        const double before = std::fabs(points[index - 1].date.secondsSince(date));
        if (before < here) --index;
    }
    return index;
}

double autoMaximum(const std::vector<ChartSeries>& series, bool stacked) {
    double m = 0;
    bool any = false;
    if (stacked) {
        std::map<double, double> sums;
        for (const ChartSeries& one : series)
            for (const HistoryPoint& point : one.points)
                if (one.plots(point.value) && std::isfinite(point.date.sinceReferenceDate)) {
                    sums[point.date.sinceReferenceDate] += point.value;
                    any = true;
                }
        for (const auto& [date, sum] : sums) m = std::max(m, sum);
    } else {
        for (const ChartSeries& one : series) {
            const std::vector<HistoryPoint>& values = one.peaks ? *one.peaks : one.points;
            for (const HistoryPoint& point : values)
                if (one.plots(point.value)) {
                    m = std::max(m, point.value);
                    any = true;
                }
        }
    }
    if (!any || !(m > 0) || !std::isfinite(m)) return 1;
    // A largest value of 130 has the base 100 and gives 150; 850 is past 800 and gives 1000.
    const double base = std::pow(10.0, std::floor(std::log10(m)));
    for (double step : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0})
        if (base * step >= m) return base * step;
    return base * 10;
}

} // namespace tavrick
