/*
 * Measures, paints and hit-tests a list of flow rows as five aligned columns. Nothing is cached:
 * each call works from the rows and the width it is given, so the calls need no order. The split
 * of the width into cells and the height of a row are each worked out in one place, and painting
 * and tooltips both walk the rows with them, which keeps a tooltip over the text it belongs to. A
 * change to the row walk in one has to be made in the other.
 */
#include "Dashboard/LookBack/ConnectionFlowGrid.h"

#include "Components/Processes/AppIcons.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <QIcon>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// The columns, in their order.
enum FlowColumn { appColumn, serverColumn, portColumn, receivedColumn, sentColumn };

} // namespace

// Takes the widest text of each column over all the rows, then splits the given width. Rows
// outside the clip are measured too, so the columns do not shift while the list scrolls.
ConnectionFlowGrid::Columns ConnectionFlowGrid::columns(double width) const {
    const QFont font = Fonts::callout();
    const QFont small = Fonts::caption();
    std::array<double, 5> natural{};
    for (const ConnectionFlowRow& row : rows) {
        natural[appColumn] = std::max(natural[appColumn], textWidth(row.app, font));
        natural[serverColumn] = std::max(natural[serverColumn], textWidth(row.server, font));
        if (row.address) natural[serverColumn] = std::max(natural[serverColumn], textWidth(*row.address, small));
        natural[portColumn] = std::max(natural[portColumn], textWidth(row.port, font));
        natural[receivedColumn] = std::max(natural[receivedColumn], textWidth(row.received, font));
        natural[sentColumn] = std::max(natural[sentColumn], textWidth(row.sent, font));
    }
    natural[appColumn] = std::ceil(natural[appColumn]) + iconSize + iconSpacing;
    natural[portColumn] = std::ceil(std::min(natural[portColumn], mostPort));
    natural[receivedColumn] = std::ceil(std::min(natural[receivedColumn], mostBytes));
    natural[sentColumn] = std::ceil(std::min(natural[sentColumn], mostBytes));

    Columns columns;
    columns.width = natural;
    // The port and byte columns are served first, with the four gaps between five columns; the two
    // names share what is left.
    const double fixed = natural[portColumn] + natural[receivedColumn] + natural[sentColumn] + 4 * columnSpacing;
    const double rest = std::max(0.0, width - fixed);
    // Both names whole when they fit; else the app keeps at most two fifths
    // of the room (never less than its least) and both are shortened.
    const double least = std::min(natural[appColumn], leastApp);
    // At a width of 600 with natural widths 200, 300, 40, 70 and 60, the fixed part is 218 and the
    // rest 382. The names need 500, so the app gets 0.4 * 382 = 152.8 and the server 229.2.
    columns.width[appColumn] = natural[appColumn] + natural[serverColumn] <= rest
                                   ? natural[appColumn]
                                   : std::min(natural[appColumn], std::max(least, rest * 0.4));
    columns.width[serverColumn] = std::max(0.0, rest - columns.width[appColumn]);
    double x = 0;
    for (std::size_t c = 0; c < columns.left.size(); ++c) {
        columns.left[c] = x;
        x += columns.width[c] + columnSpacing;
    }
    return columns;
}

double ConnectionFlowGrid::rowHeight(const ConnectionFlowRow& row) const {
    const double line = lineHeight(Fonts::callout());
    if (row.address) return std::ceil(line + 1 + lineHeight(Fonts::caption()));
    return std::ceil(std::max(iconSize, line));
}

// The width does not matter because text is shortened, not wrapped. Gaps lie only between rows, so
// three rows add 12; the test also keeps size() - 1 from wrapping round when there are no rows.
double ConnectionFlowGrid::heightForWidth(double) const {
    double height = 0;
    for (const ConnectionFlowRow& row : rows) height += rowHeight(row);
    if (rows.size() > 1) height += rowSpacing * static_cast<double>(rows.size() - 1);
    return height;
}

// At width 0 there is no room to share: the server column comes to 0 and the app to at most
// leastApp, so the hint is the least width and the server lives off what is added.
QSizeF ConnectionFlowGrid::sizeHint() const {
    const Columns natural = columns(0);
    double width = 4 * columnSpacing;
    for (double w : natural.width) width += w;
    return {width, heightForWidth(width)};
}

void ConnectionFlowGrid::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const Columns at = columns(rect.width());
    const QFont font = Fonts::callout();
    const QFont small = Fonts::caption();
    const double line = lineHeight(font);
    const double smallLine = lineHeight(small);
    const QColor primary = resolve({ColorName::primary}, appearance);
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const QColor blue = resolve({ColorName::blue}, appearance);
    const QColor pink = resolve({ColorName::pink}, appearance);
    const QRectF exposed = painter.hasClipping() ? painter.clipBoundingRect() : rect;
    auto cell = [&](int column, double top, double height) {
        return QRectF(rect.left() + at.left[column], top, at.width[column], height);
    };
    double y = rect.top();
    for (const ConnectionFlowRow& row : rows) {
        const double height = rowHeight(row);
        const double top = y;
        y += height + rowSpacing;
        // Rows outside the clip are skipped only after y has moved on, so the rows below them keep
        // their places.
        if (top > exposed.bottom() || top + height < exposed.top()) continue;

        const QRectF appCell = cell(appColumn, top, height);
        const QRectF icon(appCell.left(), top + (height - iconSize) / 2, iconSize, iconSize);
        if (appCell.width() >= iconSize) appIcon(row.iconPath).paint(&painter, icon.toRect());
        drawTextLine(painter, appCell.adjusted(iconSize + iconSpacing, 0, 0, 0), row.app, font, primary);

        const QRectF serverCell = cell(serverColumn, top, height);
        if (row.address) {
            // The same sum as in rowHeight(), before rounding up; the two must change together or
            // the pair of lines leaves its row.
            const double block = line + 1 + smallLine;
            const double first = top + (height - block) / 2;
            drawTextLine(painter, QRectF(serverCell.left(), first, serverCell.width(), line), row.server, font, primary,
                         Qt::AlignLeft, Qt::ElideMiddle);
            drawTextLine(painter, QRectF(serverCell.left(), first + line + 1, serverCell.width(), smallLine),
                         *row.address, small, secondary, Qt::AlignLeft, Qt::ElideMiddle);
        } else {
            drawTextLine(painter, serverCell, row.server, font, primary, Qt::AlignLeft, Qt::ElideMiddle);
        }
        drawTextLine(painter, cell(portColumn, top, height), row.port, font, secondary);
        drawTextLine(painter, cell(receivedColumn, top, height), row.received, font, blue, Qt::AlignRight);
        drawTextLine(painter, cell(sentColumn, top, height), row.sent, font, pink, Qt::AlignRight);
    }
}

QString ConnectionFlowGrid::toolTipAt(QPointF point, QSizeF size) const {
    const Columns at = columns(size.width());
    if (point.x() < at.left[serverColumn] || point.x() > at.left[serverColumn] + at.width[serverColumn]) return {};
    double y = 0;
    for (const ConnectionFlowRow& row : rows) {
        const double height = rowHeight(row);
        // The bottom edge is left out, so the gap under a row belongs to none: with rows 20 high,
        // y 19 is the first row, 22 nothing and 26 the second.
        if (point.y() >= y && point.y() < y + height) return row.toolTip;
        y += height + rowSpacing;
    }
    return {};
}

} // namespace tavrick
