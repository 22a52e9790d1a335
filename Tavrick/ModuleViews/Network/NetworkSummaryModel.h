#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/HeadlineValue.h"
#include "History/History.h"
#include "Readings/SystemReading.h"

#include <optional>

namespace tavrick {

// How fast the machine receives and sends now, as two large values over a
// chart of both rates across the span.
struct NetworkSummaryModel {
    static constexpr double spacing = 8;
    static constexpr double headlineSpacing = 16;

    // Without a network part nothing shows.
    bool isShown = false;
    HeadlineValue download;
    HeadlineValue upload;
    HistoryChartModel chart;

    static NetworkSummaryModel make(const std::optional<SystemReading>& reading, const History& history,
                                    double chartHeight, double window);
};

} // namespace tavrick
