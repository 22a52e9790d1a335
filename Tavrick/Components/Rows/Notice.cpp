/*
 * Measures and paints a symbol with wrapped caption text to its right. heightForWidth and paint
 * both take the symbol and spacing off the width and wrap in the same font, so the painted lines
 * fit the measured height. A change to one must be made in the other.
 */
#include "Components/Rows/Notice.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

QRectF textBounds(const QString& text, double width) {
    // The height of 1e6 leaves the line count unlimited, and the floor of 1 keeps the width
    // positive when the notice is narrower than its symbol column.
    const QFontMetricsF metrics(Fonts::caption());
    return metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
}

} // namespace

QSizeF Notice::sizeHint() const {
    const double width = 260;
    return {width, heightForWidth(width)};
}

double Notice::heightForWidth(double width) const {
    // At the hinted width of 260 the text gets 260 - 13 - 6 = 241.
    const double textHeight = textBounds(text, width - symbolSize - spacing).height();
    return std::ceil(std::max(textHeight, symbolSize + 2));
}

void Notice::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QColor color = resolve({ColorName::secondary}, appearance);
    const QFontMetricsF metrics(Fonts::caption());
    // The symbol sits on the first line.
    const double firstLine = metrics.height();
    SymbolIcons::paint(painter,
                       QRectF(rect.left(), rect.top() + (firstLine - symbolSize) / 2 + 0.5, symbolSize, symbolSize),
                       symbol, color);
    const QRectF textRect = rect.adjusted(symbolSize + spacing, 0, 0, 0);
    painter.save();
    painter.setFont(Fonts::caption());
    painter.setPen(color);
    painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}

} // namespace tavrick
