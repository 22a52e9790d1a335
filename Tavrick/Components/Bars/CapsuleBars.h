#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <vector>

namespace tavrick {

// A capsule split into coloured parts in proportion to their values, the
// rest showing as the track.
struct SegmentedBar {
    struct Segment {
        QString id;
        double value = 0;
        ThemeColor color;
    };

    std::vector<Segment> segments;
    double total = 1;
    double height = 6;

    // Each segment's width on a bar `width` wide: value / total of it less
    // 1 pt for the spacing, never negative; 0 when the total is not positive
    // or a number is not finite.
    std::vector<double> widths(double width) const;

    QSizeF sizeHint() const { return {100, height}; }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

// A capsule filled to a fraction; any fraction above 0 shows at least a dot
// as wide as the bar is high.
struct UsageBar {
    double fraction = 0;
    ThemeColor color;
    double height = 4;

    // The fill's width on a bar `width` wide.
    double fillWidth(double width) const;

    QSizeF sizeHint() const { return {36, height}; }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
