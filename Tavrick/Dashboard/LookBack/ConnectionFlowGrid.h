#pragma once

#include "Style/ThemeColor.h"
#include "Dashboard/LookBack/ConnectionFlowList.h"

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <vector>

namespace tavrick {

// The rows of the look-back's list as a grid of five columns: the app with
// its icon, the server (the host above its address), the port, and the bytes
// received and sent, both ranged to the trailing edge. The server column
// takes the room the others leave, so the byte columns line up at the card's
// edge; names too long for their column are shortened.
struct ConnectionFlowGrid {
    static constexpr double columnSpacing = 12;
    static constexpr double rowSpacing = 6;
    static constexpr double iconSize = 16;
    static constexpr double iconSpacing = 6;
    // What the app column keeps at least when names are too long for both.
    static constexpr double leastApp = 90;
    // A service name, or a byte count, past this is shortened.
    static constexpr double mostPort = 110;
    static constexpr double mostBytes = 110;

    std::vector<ConnectionFlowRow> rows;

    // Left edges and widths of the five columns at a width.
    struct Columns {
        std::array<double, 5> left{};
        std::array<double, 5> width{};
    };
    Columns columns(double width) const;
    double rowHeight(const ConnectionFlowRow& row) const;

    QSizeF sizeHint() const;
    double heightForWidth(double width) const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    // The address over the server cell of a row.
    QString toolTipAt(QPointF point, QSizeF size) const;
};

} // namespace tavrick
