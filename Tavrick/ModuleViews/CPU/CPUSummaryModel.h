#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/StatRow.h"
#include "History/History.h"
#include "ModuleViews/ModuleLayout.h"
#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"

#include <QPainter>

#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

// What the CPU summary shows of one machine: how busy the CPU is and over how
// many cores, the split into user, system and idle time, a stacked chart of
// user and system time, and the load averages and uptime.
struct CPUSummaryModel {
    static constexpr double spacing = 8;
    static constexpr double loadSpacing = 16;
    static constexpr double loadMaximumWidth = 240;
    static constexpr double uptimeMaximumWidth = 140;

    // Without a CPU part the view is empty and takes no space.
    bool isVisible = false;
    // The busy share over the core count, beside the User, System and Idle rows.
    ModuleLayout::HeadlineRow headline;
    HistoryChartModel chart;
    // "Load" beside "Uptime", each up to its width, then free space.
    struct LoadRow {
        StatRow load;
        StatRow uptime;

        double height() const;
        // Where the two rows go in a row drawn in `rect`.
        std::pair<QRectF, QRectF> rects(const QRectF& rect) const;
        void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    };
    LoadRow loadRow;

    struct Input {
        const std::optional<SystemReading>* reading = nullptr;
        const std::optional<MacFacts>* facts = nullptr;
        const History* history = nullptr;
        std::shared_ptr<const CulpritHistory> culprits;
        // Span of the chart, seconds.
        double window = 3600;
        double chartHeight = 120;
    };
    static CPUSummaryModel make(const Input& input);

    QString accessibleName() const;
};

} // namespace tavrick
