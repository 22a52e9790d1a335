/*
 * Measures and paints two lines of text, the value directly above its caption with no gap between.
 * Both methods take the same fonts and line heights, so the hinted size fits what is drawn; a font
 * changed in one must change in the other.
 */
#include "Components/Rows/HeadlineValue.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

QSizeF HeadlineValue::sizeHint() const {
    const QFont valueFont = Fonts::title2(QFont::DemiBold);
    const QFont captionFont = Fonts::caption();
    const double width = std::max(textWidth(value, valueFont), textWidth(caption, captionFont));
    // Rounded up so that a fractional text width is not cut short.
    return {std::ceil(width), std::ceil(lineHeight(valueFont) + lineHeight(captionFont))};
}

void HeadlineValue::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont valueFont = Fonts::title2(QFont::DemiBold);
    const QFont captionFont = Fonts::caption();
    const double valueHeight = lineHeight(valueFont);
    drawTextLine(painter, QRectF(rect.left(), rect.top(), rect.width(), valueHeight), value, valueFont,
                 resolve(color, appearance));
    drawTextLine(painter, QRectF(rect.left(), rect.top() + valueHeight, rect.width(), lineHeight(captionFont)), caption,
                 captionFont, resolve({ColorName::secondary}, appearance));
}

} // namespace tavrick
