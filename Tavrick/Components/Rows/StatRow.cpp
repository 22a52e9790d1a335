#include "Components/Rows/StatRow.h"

#include "Components/Cards/LegendValue.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

QSizeF StatRow::sizeHint() const {
    const QFont font = Fonts::callout();
    double width = textWidth(label, font) + minimumGap + textWidth(value, font);
    if (color) width += dotSize + spacing;
    return {std::ceil(width), std::ceil(lineHeight(font) + 2)};
}

double StatRow::valueWidth(const QRectF& rect) const {
    const QFont font = Fonts::callout();
    const double left = color ? dotSize + spacing : 0;
    // The label keeps its width while the value fits beside it; a value too
    // long for the row (absurd numbers from a broken reading) is shortened
    // before it takes more than half the row from its label.
    const double labelRoom = std::max(rect.width() / 2, rect.width() - left - textWidth(label, font) - minimumGap);
    return std::max(0.0, std::min({textWidth(value, font), labelRoom, rect.width()}));
}

void StatRow::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont font = Fonts::callout();
    double left = rect.left();
    if (color) {
        paintDot(painter, QPointF(left + dotSize / 2, rect.center().y()), dotSize, resolve(*color, appearance));
        left += dotSize + spacing;
    }
    const double valueWidth = this->valueWidth(rect);
    drawTextLine(painter, QRectF(rect.right() - valueWidth, rect.top(), valueWidth, rect.height()), value, font,
                 resolve({ColorName::primary}, appearance), Qt::AlignRight);
    drawTextLine(painter, QRectF(left, rect.top(), std::max(0.0, rect.right() - valueWidth - minimumGap - left), rect.height()),
                 label, font, resolve({ColorName::secondary}, appearance));
}

} // namespace tavrick
