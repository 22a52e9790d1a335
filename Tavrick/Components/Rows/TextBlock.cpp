#include "Components/Rows/TextBlock.h"

#include "Components/Style/TextPainting.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tavrick {

QSizeF TextBlock::sizeHint() const {
    const double width = std::min(textWidth(text, font), 320.0);
    return {std::ceil(width), wraps ? heightForWidth(width) : std::ceil(lineHeight(font))};
}

double TextBlock::heightForWidth(double width) const {
    if (!wraps || text.isEmpty()) return std::ceil(lineHeight(font));
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft, text);
    return std::ceil(std::max(bounds.height(), lineHeight(font)));
}

void TextBlock::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    if (!wraps) {
        drawTextLine(painter, rect, text, font, resolve(color, appearance), Qt::AlignLeft, elide);
        return;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(resolve(color, appearance));
    painter.drawText(rect, Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}

} // namespace tavrick
