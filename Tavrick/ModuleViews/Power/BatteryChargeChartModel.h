#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "History/History.h"
#include "History/HistoryPoint.h"
#include "Support/Date.h"

#include <memory>
#include <vector>

namespace tavrick {

// The chart of the battery's charge from 0 to 100 %, with the times on the
// adapter shaded behind it.
struct BatteryChargeChartModel {
    // A shaded stretch on the adapter, in points from the canvas's left edge.
    struct Band {
        double left = 0;
        double width = 0;
        bool operator==(const Band&) const = default;
    };
    static constexpr double fillOpacity = 0.14;
    static constexpr double stripOpacity = 0.7;
    static constexpr double stripHeight = 2;

    HistoryChartModel chart;
    std::vector<HistoryPoint> plugged;
    Date spanStart;
    double window = 0;

    static BatteryChargeChartModel make(const History& history, std::shared_ptr<const CulpritHistory> culprits,
                                        double window, double height, Date now);

    // The bands on a canvas `width` wide, lined up with the chart's plot
    // (the canvas less the scale's column).
    std::vector<Band> bands(double width) const;
    // The same for any plugged-in points: a run opens at a point of at least
    // 0.5 and closes at the next point below it, or at the newest point.
    static std::vector<Band> bands(const std::vector<HistoryPoint>& plugged, Date spanStart, double window,
                                   double width);
};

} // namespace tavrick
