/*
 * Draws one accessory battery as a ring and words its tooltip, both from the part's charge and
 * charging flag. The painter lays a full grey circle first, then the charge arc in the state's
 * colour, then the symbol with or without the percentage below it. Stroke width and the choice of
 * layout follow the nominal size, while the drawn geometry follows the space given. A separate
 * function picks the symbol from the part's id and the accessory's name and category; the ring
 * just paints the symbol it holds.
 */
#include "ModuleViews/Power/AccessoryRing.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavrick {

double AccessoryRing::lineWidth() const { return size > 40 ? 4 : 3; }

double AccessoryRing::arcFraction() const {
    // A charge past what a charge can be draws no arc, as it shows the dash.
    return sensibleShare(part.charge).value_or(0);
}

ThemeColor AccessoryRing::color() const {
    if (part.charge < 0.2) return {ColorName::red};
    if (part.isCharging) return {ColorName::green};
    return {ColorName::blue};
}

// The ids are matched exactly, case included. An id outside the four fixed ones has no
// translation, so its own text is shown after passing through outsideText.
QString AccessoryRing::partName() const {
    if (part.id == "Main")
        return QCoreApplication::translate("AccessoryBatteries", "Battery",
                                           "The only battery of an accessory, in its ring's tooltip");
    if (part.id == "Left")
        return QCoreApplication::translate("AccessoryBatteries", "Left",
                                           "The left earbud's battery, in its ring's tooltip");
    if (part.id == "Right")
        return QCoreApplication::translate("AccessoryBatteries", "Right",
                                           "The right earbud's battery, in its ring's tooltip");
    if (part.id == "Case")
        return QCoreApplication::translate("AccessoryBatteries", "Case",
                                           "The charging case's battery, in its ring's tooltip");
    return outsideText(part.id, 60);
}

// Each form is a whole string, so a translation can place the word for charging where its grammar
// wants it. The two-argument arg fills both places in one pass, so a part name that itself holds
// "%2" is not substituted again.
QString AccessoryRing::toolTip() const {
    if (part.isCharging)
        return QCoreApplication::translate("AccessoryBatteries", "%1: %2, charging",
                                           "Tooltip of an accessory's battery ring: the part, its charge, charging")
            .arg(partName(), formatPercent(part.charge, 0));
    return QCoreApplication::translate("AccessoryBatteries", "%1: %2",
                                       "Tooltip of an accessory's battery ring: the part and its charge")
        .arg(partName(), formatPercent(part.charge, 0));
}

void AccessoryRing::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const double side = std::min({size, rect.width(), rect.height()});
    // Written as a negation so that a side that is not a number is turned away along with zero and
    // negative ones.
    if (!(side > 0)) return;
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double width = lineWidth();
    // A pen straddles its path, so the circle is inset by half the stroke to keep the ring inside
    // the square: a side of 56 with a stroke of 4 gives a circle 52 across.
    const QRectF circle = square.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(resolve({ColorName::quaternary}, appearance), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    const double fraction = arcFraction();
    if (fraction > 0) {
        painter.setPen(QPen(resolve(color(), appearance), width, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise: Qt's angles run counter-clockwise from 3 o'clock.
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
    }
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    // Tests the nominal size, not the side, so a large ring squeezed into a small rectangle keeps
    // its percentage and shrinks the text and symbol with the side.
    if (showsPercentage()) {
        const double symbolSide = 0.3 * side;
        const QFont font = Fonts::system(0.21 * side, QFont::Medium);
        const double textHeight = lineHeight(font);
        // Symbol, a gap of 2 and the text line are centred as one block, which is why the top is
        // worked out from their total height.
        const double total = symbolSide + 2 + textHeight;
        const double top = square.center().y() - total / 2;
        SymbolIcons::paint(painter, QRectF(square.center().x() - symbolSide / 2, top, symbolSide, symbolSide), symbol,
                           secondary);
        // The text is kept one stroke clear of the circle's path on both sides; at a side of 56
        // that leaves 52 - 8 = 44 for it.
        drawTextLine(painter, QRectF(circle.left() + width, top + symbolSide + 2, circle.width() - 2 * width, textHeight),
                     formatPercent(part.charge, 0), font, resolve({ColorName::primary}, appearance), Qt::AlignHCenter);
    } else {
        const double symbolSide = 0.46 * side;
        SymbolIcons::paint(painter,
                           QRectF(square.center().x() - symbolSide / 2, square.center().y() - symbolSide / 2,
                                  symbolSide, symbolSide),
                           symbol, secondary);
    }
    painter.restore();
}

// Bud and case ids win over the category, so a left bud gets its own symbol whatever the accessory
// is. For a case, "pro" anywhere in the name, in upper or lower case, selects the other case
// symbol.
QString accessorySymbol(const std::string& partID, const std::string& name, AccessoryBattery::Category category) {
    if (partID == "Left") return QStringLiteral("airpod.left");
    if (partID == "Right") return QStringLiteral("airpod.right");
    if (partID == "Case") {
        if (QString::fromStdString(name).contains(QLatin1String("pro"), Qt::CaseInsensitive))
            return QStringLiteral("airpodspro.chargingcase.wireless.fill");
        return QStringLiteral("airpods.chargingcase.fill");
    }
    switch (category) {
    case AccessoryBattery::Category::headphones: return QStringLiteral("headphones");
    case AccessoryBattery::Category::keyboard: return QStringLiteral("keyboard");
    case AccessoryBattery::Category::mouse: return QStringLiteral("magicmouse.fill");
    case AccessoryBattery::Category::trackpad: return QStringLiteral("rectangle.and.hand.point.up.left.filled");
    case AccessoryBattery::Category::gamepad: return QStringLiteral("gamecontroller.fill");
    case AccessoryBattery::Category::other: return QStringLiteral("battery.100percent");
    }
    // Reached just for a value outside the listed categories; it gives the same symbol as other.
    return QStringLiteral("battery.100percent");
}

} // namespace tavrick
