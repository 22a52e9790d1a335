/*
 * Measures and paints one legend entry on a single row: the dot at the left, the value flush
 * right, and the label in the space between them. It also holds paintDot(), which the chart
 * inspector's rows use as well.
 */
#include "Components/Cards/LegendValue.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <cmath>

namespace tavrick {

void paintDot(QPainter& painter, QPointF centre, double diameter, const QColor& color) {
    // Keeps the pen, brush and antialiasing hint set here from leaking into what the caller draws
    // next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    painter.restore();
}

QSizeF LegendValue::sizeHint() const {
    const QFont font = Fonts::caption();
    const double width = dotSize + spacing + textWidth(label, font) + spacing + textWidth(value, font);
    return {std::ceil(width), std::ceil(lineHeight(font))};
}

void LegendValue::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont font = Fonts::caption();
    paintDot(painter, QPointF(rect.left() + dotSize / 2, rect.center().y()), dotSize, resolve(color, appearance));
    const double valueWidth = std::min(textWidth(value, font), rect.width());
    drawTextLine(painter, QRectF(rect.right() - valueWidth, rect.top(), valueWidth, rect.height()), value, font,
                 resolve({ColorName::primary}, appearance), Qt::AlignRight);
    const double labelLeft = rect.left() + dotSize + spacing;
    // The label yields to the value: in a rect 100 wide a value 30 wide leaves it 100 - 30 - 4 -
    // 11 = 55.
    const double labelWidth = rect.right() - valueWidth - spacing - labelLeft;
    drawTextLine(painter, QRectF(labelLeft, rect.top(), std::max(0.0, labelWidth), rect.height()), label, font,
                 resolve({ColorName::primary}, appearance));
}

} // namespace tavrick
