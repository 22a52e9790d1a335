#pragma once

#include "Style/ThemeColor.h"

#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// A ring of coloured segments, filled clockwise from the top, around a value
// with its unit, a caption and an optional second line.
struct RingGauge {
    struct Segment {
        QString id;
        // Share of the full ring, 0 to 1.
        double fraction = 0;
        ThemeColor color;
    };

    // One drawn arc, as shares of the ring from the top.
    struct Arc {
        double start = 0;
        double end = 0;
        ThemeColor color;
        bool roundCap = false;
        bool operator==(const Arc&) const = default;
    };

    // One line of the centre.
    struct Line {
        enum class Kind { caption, value, detail };
        Kind kind;
        // Pixel size of the line's (main) font.
        double fontSize;
        bool operator==(const Line&) const = default;
    };

    std::vector<Segment> segments;
    QString value;
    QString unit;
    // Drawn in capitals, as titles are; given in its own case, in which a
    // screen reader reads it ("Pressure", not "PRESSURE" spelled out).
    QString caption;
    std::optional<QString> detail;
    double size = 64;
    double lineWidth = 6;

    // Segments one after another, each cut at the full ring; a segment that
    // adds nothing (zero, negative, not a number, or past the full ring) gets
    // no arc. Only the last segment's arc has round caps.
    std::vector<Arc> arcs() const;
    // The centre's lines from the top: with a detail the caption moves above
    // the smaller value; without one the caption, if any, goes below.
    std::vector<Line> lines() const;

    // What a screen reader reads of it: the caption, the value with its unit
    // and the line under it ("Fans 25%", "CPU 52° 3.20GHz").
    QString accessibleText() const;

    QSizeF sizeHint() const { return {size, size}; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
