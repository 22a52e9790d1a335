/*
 * Measures and draws text either as one line or wrapped. Wrapped text is measured by a QTextLayout
 * and drawn by QPainter, both with the options from wrapping(), so lines break where the height
 * expects them. Without wrapping, the height is one line whatever the width.
 */
#include "Components/Rows/TextBlock.h"

#include "Components/Style/TextPainting.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Lines break between words; a word longer than the line breaks anywhere
// rather than running past the edge.
QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

double layoutHeight(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    double height = 0;
    // createLine gives an invalid line once the text is used up. The width must be set before the
    // height is read or the next line is made, as it decides how much text the line takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

QSizeF TextBlock::sizeHint() const {
    // Longer text is capped at 320, and its wrapped height is taken at that capped width.
    const double width = std::min(textWidth(text, font), 320.0);
    return {std::ceil(width), wraps ? heightForWidth(width) : std::ceil(lineHeight(font))};
}

double TextBlock::heightForWidth(double width) const {
    if (!wraps || text.isEmpty()) return std::ceil(lineHeight(font));
    return std::ceil(std::max(layoutHeight(text, font, width), lineHeight(font)));
}

void TextBlock::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    if (!wraps) {
        drawTextLine(painter, rect, text, font, resolve(color, appearance), Qt::AlignLeft, elide);
        return;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(resolve(color, appearance));
    painter.drawText(rect, text, wrapping());
    painter.restore();
}

} // namespace tavrick
