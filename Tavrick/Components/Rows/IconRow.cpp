/*
 * Paints a list row from its two ends inwards: the icon at the left, the value and optional bar at
 * the right, and the name in what remains.
 */
#include "Components/Rows/IconRow.h"

#include "Components/Bars/CapsuleBars.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <algorithm>

namespace tavrick {

void IconRow::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont font = Fonts::callout();
    const QRectF iconRect(rect.left(), rect.center().y() - iconSize / 2, iconSize, iconSize);
    icon.paint(&painter, iconRect.toAlignedRect());
    // A text wider than the minimum grows to the left, pushing the bar and the name's end with it.
    const double shownValue = std::max(valueWidth, textWidth(value, font));
    const QRectF valueRect(rect.right() - shownValue, rect.top(), shownValue, rect.height());
    drawTextLine(painter, valueRect, value, font, resolve({ColorName::secondary}, appearance), Qt::AlignRight);
    // From here `right` is the edge still free: in a row 200 wide with a value of 52 it is 142,
    // and 100 once a bar is drawn, leaving the name 22 to 100.
    double right = valueRect.left() - spacing;
    if (fraction) {
        const QRectF bar(right - barWidth, rect.top(), barWidth, rect.height());
        UsageBar{*fraction, barColor, barHeight}.paint(painter, bar, appearance);
        right = bar.left() - spacing;
    }
    const double left = iconRect.right() + spacing;
    // In a very narrow row the edges can cross, so the width is held at 0 or more.
    drawTextLine(painter, QRectF(left, rect.top(), std::max(0.0, right - left), rect.height()), name, font,
                 resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
}

void paintEmptyText(QPainter& painter, const QRectF& rect, const QString& text, Appearance appearance) {
    drawTextLine(painter, rect, text, Fonts::callout(), resolve({ColorName::secondary}, appearance));
}

} // namespace tavrick
