#pragma once

#include "Style/ThemeColor.h"
#include "Readings/Power/AccessoryBattery.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrick {

// One battery of an accessory: an arc filled to its charge from the top,
// coloured by its state, the part's symbol (and, when large, its charge) in
// the middle.
struct AccessoryRing {
    AccessoryBattery::Part part;
    QString symbol;
    double size = 56;

    // 4 above 40 pt, else 3.
    double lineWidth() const;
    // The arc's share of the ring: the charge held between 0 and 1 (0 for
    // a charge that is not a number).
    double arcFraction() const;
    // Red below 20 % (also while charging), else green while charging, else blue.
    ThemeColor color() const;
    // Whether the charge shows inside the ring (above 40 pt).
    bool showsPercentage() const { return size > 40; }
    // "Battery: 55 %", "Case: 15 %, charging".
    QString toolTip() const;
    // "Battery" for "Main", "Left", "Right", "Case", else the id as it is.
    QString partName() const;

    QSizeF sizeHint() const { return {size, size}; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(QPointF, QSizeF) const { return toolTip(); }
};

// The symbol of an accessory's part: the buds and cases by their ids, the
// rest by the accessory's category.
QString accessorySymbol(const std::string& partID, const std::string& name, AccessoryBattery::Category category);

} // namespace tavrick
