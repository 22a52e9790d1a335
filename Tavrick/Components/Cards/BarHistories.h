#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace tavrick {

// One filled rectangle of a bar history.
struct BarRect {
    QRectF rect;
    ThemeColor color;
    bool operator==(const BarRect&) const = default;
};

// Bars that fit a width: whole bars of `barWidth` with `gap` between them;
// none when the sizes are not positive finite numbers. Capped so that a
// huge width never makes a huge count.
int barSlotCount(double width, double barWidth, double gap);

// Two opposite quantities as bars up and down from a middle line, the newest
// at the right, scaled together against their largest value (at least 1).
struct MirroredBars {
    std::vector<double> up;
    std::vector<double> down;
    ThemeColor upColor;
    ThemeColor downColor;
    double barWidth = 3;
    double gap = 1;
    // The size the caller gives it in a layout.
    QSizeF preferredSize{120, 28};

    // The middle line, in the rectangle's coordinates from 0.
    static QRectF middleLine(QSizeF size);
    std::vector<BarRect> bars(QSizeF size) const;

    QSizeF sizeHint() const { return preferredSize; }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

// Stacked bars, series from the bottom up, each newest at the right, scaled
// to `maximum` and cut at the full height.
struct HistoryBars {
    struct Series {
        std::vector<double> values;
        ThemeColor color;
    };
    std::vector<Series> series;
    double maximum = 1;
    double barWidth = 3;
    double gap = 1;
    QSizeF preferredSize{120, 28};

    std::vector<BarRect> bars(QSizeF size) const;

    QSizeF sizeHint() const { return preferredSize; }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
