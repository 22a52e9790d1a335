/*
 * Lays out one line below topPadding, with an upper-case title at the left and an optional value
 * at the right. The value takes its width first and the title gets what remains after the gap.
 * sizeHint measures the same strings and fonts that paint draws, so at the hinted width both fit.
 */
#include "Components/Rows/SectionTitle.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

constexpr double gap = 8;

} // namespace

QSizeF SectionTitle::sizeHint() const {
    const QFont font = Fonts::caption2(QFont::DemiBold);
    double width = textWidth(localeUppercase(title), font);
    if (trailing) width += gap + textWidth(*trailing, Fonts::caption2());
    return {std::ceil(width), std::ceil(topPadding + lineHeight(font))};
}

void SectionTitle::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QRectF line = rect.adjusted(0, topPadding, 0, 0);
    const QFont trailingFont = Fonts::caption2();
    double trailingWidth = 0;
    if (trailing) {
        trailingWidth = std::min(textWidth(*trailing, trailingFont), line.width());
        drawTextLine(painter, QRectF(line.right() - trailingWidth, line.top(), trailingWidth, line.height()), *trailing,
                     trailingFont, resolve({ColorName::secondary}, appearance), Qt::AlignRight);
    }
    const double titleWidth = line.width() - (trailing ? trailingWidth + gap : 0);
    drawTextLine(painter, QRectF(line.left(), line.top(), std::max(0.0, titleWidth), line.height()),
                 localeUppercase(title), Fonts::caption2(QFont::DemiBold), resolve({ColorName::secondary}, appearance));
}

} // namespace tavrick
