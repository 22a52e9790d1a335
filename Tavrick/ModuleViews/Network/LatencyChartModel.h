#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "History/History.h"

#include <QString>

#include <optional>

namespace tavrick {

// The round trips of the pings to the router and to the internet across
// the span, with a word beside the title when some went unanswered.
struct LatencyChartModel {
    static constexpr double spacing = 6;

    // Shown once a ping in the span was answered.
    bool isShown = false;
    QString title;
    std::optional<QString> trailing;
    HistoryChartModel chart;

    static LatencyChartModel make(const History& history, double chartHeight, double window, Date now);
};

} // namespace tavrick
