#pragma once

#include "Components/Bars/CapsuleBars.h"
#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/HeadlineValue.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/StatRow.h"
#include "History/History.h"
#include "Readings/SystemReading.h"

#include <QPainter>

#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

// What the memory summary shows: the memory used of the whole and the
// pressure (from the kernel's pressure stall information), a chart of the
// pressure, a bar of app memory, wired, compressed and cached files, their
// amounts with free memory and swap, and the paging rates.
struct MemorySummaryModel {
    static constexpr double spacing = 8;
    static constexpr double headlineSpacing = 16;
    static constexpr double rowSpacing = 2;
    static constexpr double barHeight = 8;

    // Empty (no space taken) without a memory part.
    bool isVisible = false;
    // Only when the page asks for it.
    struct Headline {
        HeadlineValue used;
        // The pressure's name (the dash when unknown) over "Pressure".
        QString pressure;
        ThemeColor pressureColor;
        QString pressureCaption;

        double height() const;
        void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    };
    std::optional<Headline> headline;
    HistoryChartModel chart;

    // The bar, the six amounts and the paging rates under the chart.
    struct Details {
        SegmentedBar bar;
        std::vector<StatRow> amounts;
        SectionTitle pagingTitle;
        std::vector<StatRow> paging;

        double height() const;
        void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
        QString toolTipAt(const QRectF& rect, QPointF point) const;
        // Where the paging rows begin in details drawn in `rect`.
        QRectF pagingRowsRect(const QRectF& rect) const;
    };
    Details details;

    static MemorySummaryModel make(const std::optional<SystemReading>& reading, const History& history,
                                   std::shared_ptr<const CulpritHistory> culprits, double window, double chartHeight,
                                   bool showsHeadline);
    // Green for normal or unknown pressure, yellow for warning, red for critical.
    static ThemeColor pressureColor(std::optional<MemoryPressure> pressure);
    // The swap used, "of" the swap's size when there is swap.
    static QString swapText(const MemoryReading& memory);
    // "12 / 3": two rates per second without decimals, the dash for a missing one.
    static QString pairText(std::optional<double> first, std::optional<double> second);
    QString accessibleName() const;
};

} // namespace tavrick
