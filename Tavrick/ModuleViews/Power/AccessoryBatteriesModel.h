#pragma once

#include "Components/Support/AccessibleView.h"
#include "ModuleViews/Power/AccessoryRing.h"
#include "Readings/SystemReading.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// The batteries of the accessories connected to the machine, one entry per
// accessory with a ring per battery. Empty with no accessory.
struct AccessoryBatteriesModel {
    static constexpr double compactSpacing = 6;
    static constexpr double fullSpacing = 10;
    static constexpr double compactRingGap = 10;
    static constexpr double fullRingGap = 12;
    static constexpr double percentGap = 4;
    static constexpr double headerGap = 6;

    struct Entry {
        std::string id;
        QString name;
        std::vector<AccessoryRing> rings;
    };

    std::vector<Entry> entries;
    double ringSize = 56;
    bool compact = false;

    bool isEmpty() const { return entries.empty(); }
    double spacing() const { return compact ? compactSpacing : fullSpacing; }
    // The height of one entry and of them all.
    double entryHeight() const;
    double height() const;

    static AccessoryBatteriesModel make(const std::optional<SystemReading>& reading, double ringSize, bool compact);

    // The rectangle of each ring of each entry, in a view `width` wide.
    std::vector<std::vector<QRectF>> ringRects(double width) const;
    // Paints the entries from the top of `rect`, cut at its edges.
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    // The tooltip of the ring at a point of a view `width` wide; empty elsewhere.
    QString toolTipAt(double width, QPointF point) const;
    // Where each entry is, in a view `width` wide.
    std::vector<QRectF> entryRects(double width) const;
    // A list of the accessories, each read with its batteries' charges.
    AccessibleView accessibleView() const;
};

} // namespace tavrick
