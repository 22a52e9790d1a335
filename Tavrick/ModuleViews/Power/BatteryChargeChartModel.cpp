/*
 * Builds the charge chart's model from the history and turns the plugged-in points into shaded
 * bands. One reading date and one window set the span's start and select both series, which keeps
 * the bands in step with the charge line. The bands are computed on demand for a width, with the
 * scale's column taken off first.
 */
#include "ModuleViews/Power/BatteryChargeChartModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "History/Metric.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrick {

BatteryChargeChartModel BatteryChargeChartModel::make(const History& history,
                                                      std::shared_ptr<const CulpritHistory> culprits, double window,
                                                      double height, Date now) {
    BatteryChargeChartModel model;
    model.window = window;
    model.spanStart = now.adding(-window);
    model.plugged = history.recent(Metric::batteryPlugged(), window, now);
    HistoryChartModel& chart = model.chart;
    chart.series = {{QCoreApplication::translate("BatteryChargeChart", "Charge",
                                                 "Name of the battery's charge series in the battery chart"),
                     ThemeColor{ColorName::green}, history.recent(Metric::batteryCharge(), window, now), std::nullopt}};
    chart.window = window;
    chart.maximum = 1;
    chart.minimum = 0;
    chart.height = height;
    chart.format = [](double value) { return formatWholePercent(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::energy;
    chart.showsTimeAxis = true;
    chart.readingDate = now;
    chart.culpritHistory = std::move(culprits);
    return model;
}

std::vector<BatteryChargeChartModel::Band> BatteryChargeChartModel::bands(double width) const {
    return bands(plugged, spanStart, window, width);
}

// Expects the points in time order, oldest first, as runs are found in a single pass.
std::vector<BatteryChargeChartModel::Band> BatteryChargeChartModel::bands(const std::vector<HistoryPoint>& plugged,
                                                                          Date spanStart, double window,
                                                                          double width) {
    std::vector<Band> out;
    // No span or no room: nothing to place.
    if (!(window > 0) || !std::isfinite(window) || !std::isfinite(width)) return out;
    // A canvas narrower than the scale's column gives a plot of 0 rather than a negative one.
    const double plot = std::max(0.0, width - HistoryChartModel::scaleColumnWidth);
    // Linear in time: with a plot of 240 and a window of 86400 s, a point 3600 s after the start
    // lands at 10.
    auto x = [&](Date t) { return plot * t.secondsSince(spanStart) / window; };
    auto close = [&](Date start, Date end) {
        // A run begun before the span is cut at the left edge; its right end is still placed by
        // its own date.
        const double left = start < spanStart ? 0.0 : std::max(0.0, x(start));
        const double right = x(end);
        // The minimum of 1 keeps a very short run visible, such as one made of a single point.
        out.push_back({left, std::max(1.0, right - left)});
    };
    std::optional<Date> open;
    for (const HistoryPoint& point : plugged) {
        if (point.value >= 0.5) {
            if (!open) open = point.date;
        } else if (open) {
            close(*open, point.date);
            open.reset();
        }
    }
    // A run still open has no closing point, so it ends at the newest point and not at the present
    // moment.
    if (open && !plugged.empty()) close(*open, plugged.back().date);
    return out;
}

} // namespace tavrick
