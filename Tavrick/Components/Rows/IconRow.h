#pragma once

#include "Style/ThemeColor.h"

#include <QIcon>
#include <QPainter>
#include <QString>

#include <optional>

namespace tavrick {

// One row of a list of apps or processes: a 16-pt icon, the name shortened
// in its middle, an optional usage bar 36 pt wide, and the value in the
// secondary colour, at least `valueWidth` wide, aligned at the right.
struct IconRow {
    QIcon icon;
    QString name;
    QString value;
    std::optional<double> fraction;
    ThemeColor barColor;
    double valueWidth = 52;

    static constexpr double iconSize = 16;
    static constexpr double spacing = 6;
    static constexpr double barWidth = 36;
    static constexpr double barHeight = 4;

    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

// The empty text of a fixed list: one line in the callout font, secondary.
void paintEmptyText(QPainter& painter, const QRectF& rect, const QString& text, Appearance appearance);

} // namespace tavrick
