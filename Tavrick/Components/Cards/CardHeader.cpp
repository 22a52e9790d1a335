/*
 * Measures and paints a card's title line in caption fonts, the title in demibold. When there is a
 * trailing value, paint() places it first, against the right edge, and the title gets what is left
 * after the gap. Both methods measure with the same fonts, and sizeHint() measures the upper-cased
 * title because that is the text drawn.
 */
#include "Components/Cards/CardHeader.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

QSizeF CardHeader::sizeHint() const {
    const QFont titleFont = Fonts::caption(QFont::DemiBold);
    double width = textWidth(localeUppercase(title), titleFont);
    if (trailing) width += minimumGap + textWidth(*trailing, Fonts::caption());
    return {std::ceil(width), std::ceil(std::max(lineHeight(titleFont), lineHeight(Fonts::caption())))};
}

void CardHeader::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont titleFont = Fonts::caption(QFont::DemiBold);
    const QFont trailingFont = Fonts::caption();
    double trailingWidth = 0;
    if (trailing) {
        // The value keeps its whole width; the title gives way.
        trailingWidth = std::min(textWidth(*trailing, trailingFont), rect.width());
        drawTextLine(painter, QRectF(rect.right() - trailingWidth, rect.top(), trailingWidth, rect.height()),
                     *trailing, trailingFont, resolve({ColorName::primary}, appearance), Qt::AlignRight);
    }
    // In a rect 100 wide a value 30 wide leaves the title 100 - 30 - 6 = 64. A value near the full
    // width makes this negative, hence the clamp at 0 below.
    const double titleWidth = rect.width() - (trailing ? trailingWidth + minimumGap : 0);
    drawTextLine(painter, QRectF(rect.left(), rect.top(), std::max(0.0, titleWidth), rect.height()),
                 localeUppercase(title), titleFont, resolve(Palette::accent, appearance));
}

} // namespace tavrick
