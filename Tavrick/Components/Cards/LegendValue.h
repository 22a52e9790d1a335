#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrick {

// One entry of a chart legend: a coloured dot, the series' name and, at the
// right end, its value.
struct LegendValue {
    QString label;
    QString value;
    ThemeColor color;

    static constexpr double dotSize = 7;
    static constexpr double spacing = 4;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

// A filled circle of `diameter` centred at a point: the dots of legends,
// rows and inspectors.
void paintDot(QPainter& painter, QPointF centre, double diameter, const QColor& color);

} // namespace tavrick
