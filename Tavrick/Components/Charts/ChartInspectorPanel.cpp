/*
 * Measures and paints the inspector panel: the time, a row with a dot for each series and, below a
 * divider, a row with an icon for each app. sizeHint() and paint() go through the same rows with
 * the same font, row height and spacing, so a change to the layout has to be made in both. In a
 * row the text at the right takes its width first and the name gets the rest.
 */
#include "Components/Charts/ChartInspectorPanel.h"

#include "Components/Cards/LegendValue.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

constexpr double dotSize = 6;
constexpr double iconSize = 12;
constexpr double itemSpacing = 5;
constexpr double leastGap = 10;

// Rounded up to a whole number, and used by both methods so that their rows add up to the same
// height.
double rowHeight() {
    return std::ceil(lineHeight(Fonts::caption()));
}

} // namespace

QSizeF ChartInspectorPanel::sizeHint() const {
    const QFont font = Fonts::caption();
    double width = textWidth(inspector.time, Fonts::caption(QFont::DemiBold));
    for (const auto& value : inspector.values)
        width = std::max(width, dotSize + itemSpacing + textWidth(value.id, font) + leastGap + textWidth(value.text, font));
    for (const auto& app : inspector.apps)
        width = std::max(width, iconSize + itemSpacing + textWidth(QString::fromStdString(app.name), font) + leastGap +
                                    textWidth(app.text, font));
    // The padding counts before the clamp: a longest row of 100 gives 114, raised to 130, and one
    // of 230 gives 244, cut to 220, which leaves the names less room.
    width = std::clamp(std::ceil(width) + 2 * padding, narrowest, widest);
    // The 1 is the time's row, which is there even without values and apps, so the unsigned rows -
    // 1 cannot wrap around.
    const std::size_t rows = 1 + inspector.values.size() + inspector.apps.size();
    double height = 2 * padding + rows * rowHeight() + (rows - 1) * spacing;
    // Room for the divider, as paint() steps over it. With rows 14 high, two values and one app
    // give 14 + 4 * 14 + 3 * 3 = 79, and 83 with the divider.
    if (!inspector.apps.empty()) height += 1 + spacing;
    return {width, std::ceil(height)};
}

void ChartInspectorPanel::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    // A soft shadow, 2 pt below.
    for (int i = 4; i >= 1; --i) {
        // Four faint shapes, from 3 down to 0.75 larger on each side, lie on top of each other:
        // they add up near the panel and only the largest is left at the rim. That one reaches 3 +
        // 2 = 5 below the panel, which has to stay within the overlay's margin of 8.
        QPainterPath shadow;
        shadow.addRoundedRect(rect.translated(0, 2).adjusted(-i * 0.75, -i * 0.75, i * 0.75, i * 0.75),
                              cornerRadius + i, cornerRadius + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    // Filled after the shadow, which also lies under the panel and would otherwise tint it.
    painter.fillPath(shape, resolve({ColorName::panelBackground}, appearance));
    painter.setPen(QPen(resolve({ColorName::separator}, appearance), 0.5));
    painter.drawPath(shape);

    const QFont font = Fonts::caption();
    const QRectF content = rect.adjusted(padding, padding, -padding, -padding);
    const double line = rowHeight();
    double y = content.top();
    const QColor primary = resolve({ColorName::primary}, appearance);
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    drawTextLine(painter, QRectF(content.left(), y, content.width(), line), inspector.time,
                 Fonts::caption(QFont::DemiBold), primary);
    y += line + spacing;
    for (const auto& value : inspector.values) {
        const QRectF row(content.left(), y, content.width(), line);
        paintDot(painter, QPointF(row.left() + dotSize / 2, row.center().y()), dotSize, resolve(value.color, appearance));
        // A text wider than the row is held to the row's width, and the name's width is then
        // clamped to 0.
        const double valueWidth = std::min(textWidth(value.text, font), row.width());
        drawTextLine(painter, QRectF(row.right() - valueWidth, row.top(), valueWidth, line), value.text, font, primary,
                     Qt::AlignRight);
        const double left = row.left() + dotSize + itemSpacing;
        drawTextLine(painter, QRectF(left, row.top(), std::max(0.0, row.right() - valueWidth - leastGap - left), line),
                     value.id, font, primary);
        y += line + spacing;
    }
    if (!inspector.apps.empty()) {
        painter.fillRect(QRectF(content.left(), y, content.width(), 0.5), resolve({ColorName::separator}, appearance));
        y += 1 + spacing;
        for (const auto& app : inspector.apps) {
            const QRectF row(content.left(), y, content.width(), line);
            const QIcon icon = appIcon(app.path);
            // QIcon::paint() takes an integer rect, so the icon's place is rounded to whole units.
            icon.paint(&painter, QRectF(row.left(), row.center().y() - iconSize / 2, iconSize, iconSize).toRect());
            const double valueWidth = std::min(textWidth(app.text, font), row.width());
            drawTextLine(painter, QRectF(row.right() - valueWidth, row.top(), valueWidth, line), app.text, font,
                         secondary, Qt::AlignRight);
            const double left = row.left() + iconSize + itemSpacing;
            drawTextLine(painter,
                         QRectF(left, row.top(), std::max(0.0, row.right() - valueWidth - leastGap - left), line),
                         QString::fromStdString(app.name), font, primary, Qt::AlignLeft, Qt::ElideRight);
            y += line + spacing;
        }
    }
    painter.restore();
}

} // namespace tavrick
