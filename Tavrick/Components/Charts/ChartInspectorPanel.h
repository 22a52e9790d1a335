#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>

namespace tavrick {

// The floating panel beside a chart's marker: the time, each series' value
// and the busiest apps of that minute.
struct ChartInspectorPanel {
    HistoryChartModel::Inspector inspector;

    static constexpr double padding = 7;
    static constexpr double spacing = 3;
    static constexpr double cornerRadius = 7;
    static constexpr double narrowest = 130;
    static constexpr double widest = 220;

    QSizeF sizeHint() const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
