#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/StatRow.h"
#include "History/History.h"
#include "ModuleViews/ModuleLayout.h"
#include "Readings/SystemReading.h"

#include <optional>
#include <vector>

namespace tavrick {

// What the GPU summary shows: how busy the GPU is, its renderer, tiler and
// active shares, a chart of its utilisation, and its frequency, memory and
// power.
struct GPUSummaryModel {
    static constexpr double spacing = 8;
    static constexpr double rowSpacing = 2;

    // Empty (no space taken) without a GPU part.
    bool isVisible = false;
    ModuleLayout::HeadlineRow headline;
    HistoryChartModel chart;
    // Frequency, Memory in use, Memory allocated, Power.
    std::vector<StatRow> details;

    static GPUSummaryModel make(const std::optional<SystemReading>& reading, const History& history, double window,
                                double chartHeight);
    // "912 MHz of 1.40 GHz"; the dash alone without a current frequency.
    static QString frequencyText(const GPUReading& gpu);
    QString accessibleName() const;
};

} // namespace tavrick
