/*
 * Labels a time span at its start, middle and end. labels() derives the texts from the two dates,
 * and both the size hint and the painting measure those same texts in the same font.
 */
#include "Components/Bars/TimeAxis.h"

#include "Components/Formatting/DateText.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <cmath>

namespace tavrick {

// The span, not the date, picks the pattern, so all three labels of an axis read alike. Limits are
// inclusive: exactly 86,400 s still shows the time, while seven days (604,800 s) shows weekday and
// day.
QString TimeAxis::label(Date date, double span) {
    if (span <= daySpan) return formatDate(date, "jmm");
    if (span <= eightDaySpan) return formatDate(date, "EEEd");
    return formatDate(date, "MMMd");
}

std::array<QString, 3> TimeAxis::labels() const {
    const double span = end.secondsSince(start);
    return {label(start, span), label(start.adding(span / 2), span), label(end, span)};
}

QSizeF TimeAxis::sizeHint() const {
    const QFont font = Fonts::system(fontSize);
    const auto texts = labels();
    // The 16 leaves 8 pt on each side of the middle label when the outer two are equally wide.
    return {std::ceil(textWidth(texts[0], font) + textWidth(texts[1], font) + textWidth(texts[2], font) + 16),
            std::ceil(lineHeight(font))};
}

void TimeAxis::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont font = Fonts::system(fontSize);
    const QColor color = resolve({ColorName::secondary}, appearance);
    const auto texts = labels();
    // Leading, centred and trailing; the middle one gives way when crowded.
    const double first = textWidth(texts[0], font);
    const double last = textWidth(texts[2], font);
    drawTextLine(painter, QRectF(rect.left(), rect.top(), first, rect.height()), texts[0], font, color);
    drawTextLine(painter, QRectF(rect.right() - last, rect.top(), last, rect.height()), texts[2], font, color,
                 Qt::AlignRight);
    const double middle = textWidth(texts[1], font);
    const QRectF middleRect(rect.center().x() - middle / 2, rect.top(), middle, rect.height());
    // With outer labels 24 and 20 wide and a middle one of 30, a width of 120 puts the middle at
    // 45 to 75, inside 28 to 96, so it is drawn; a width of 70 puts it at 20, short of 28, so it
    // is dropped.
    if (middleRect.left() >= rect.left() + first + 4 && middleRect.right() <= rect.right() - last - 4)
        drawTextLine(painter, middleRect, texts[1], font, color, Qt::AlignHCenter);
}

} // namespace tavrick
