/*
 * Turns the accessories in a reading into entries of battery rings, and holds the geometry,
 * painting, tooltips and accessible text for them. make fills the entries; the other methods only
 * read them. entryHeight and spacing set the vertical step between entries, and ringRects places
 * each ring on that step. paint and toolTipAt both use ringRects, so the pointer hits a ring where
 * it was drawn.
 */
#include "ModuleViews/Power/AccessoryBatteriesModel.h"

#include "Components/Cards/CardHeader.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Measures the same text in the same font that paint draws, so the room reserved beside a ring
// matches its percentage.
double percentWidth(const AccessoryRing& ring) { return textWidth(formatPercent(ring.part.charge, 0), Fonts::caption()); }

} // namespace

// A compact entry is as tall as the larger of ring and caption line: a ring of 10 beside a line of
// 14 gives 14. The full form stacks header, gap and ring, so their heights add up.
double AccessoryBatteriesModel::entryHeight() const {
    if (compact) return std::max(ringSize, std::ceil(lineHeight(Fonts::caption())));
    return std::ceil(lineHeight(Fonts::caption(QFont::DemiBold))) + headerGap + ringSize;
}

// Gaps lie only between entries, so three entries have two. Empty must return early, or the
// formula would give minus one gap.
double AccessoryBatteriesModel::height() const {
    if (entries.empty()) return 0;
    const double count = static_cast<double>(entries.size());
    return count * entryHeight() + (count - 1) * spacing();
}

AccessoryBatteriesModel AccessoryBatteriesModel::make(const std::optional<SystemReading>& reading, double ringSize,
                                                      bool compact) {
    AccessoryBatteriesModel model;
    // A size of 4 becomes 8 and 500 becomes 200. NaN and infinity are caught first and give 56,
    // since std::clamp would let NaN through.
    model.ringSize = std::isfinite(ringSize) ? std::clamp(ringSize, 8.0, 200.0) : 56;
    model.compact = compact;
    // Size and form are already set here, so an empty model still keeps them.
    if (!reading || !reading->accessories) return model;
    for (const AccessoryBattery& accessory : *reading->accessories) {
        Entry entry{accessory.id, outsideText(accessory.name, 120), {}};
        for (const AccessoryBattery::Part& part : accessory.parts)
            entry.rings.push_back({part, accessorySymbol(part.id, accessory.name, accessory.category), model.ringSize});
        model.entries.push_back(std::move(entry));
    }
    return model;
}

// Returns one inner list per entry, empty for an accessory without parts, so that indexes match
// entries and their rings.
std::vector<std::vector<QRectF>> AccessoryBatteriesModel::ringRects(double width) const {
    std::vector<std::vector<QRectF>> out;
    const double entry = entryHeight();
    const double size = ringSize;
    double top = 0;
    for (const auto& each : entries) {
        std::vector<QRectF> rects;
        if (compact) {
            // The rings keep their size at the trailing edge; the name gives way.
            double ringsWidth = 0;
            for (const auto& ring : each.rings) ringsWidth += size + percentGap + percentWidth(ring);
            // Two rings have one gap between them. The check matters because size() is unsigned,
            // and 0 - 1 would wrap to a huge number.
            if (!each.rings.empty()) ringsWidth += compactRingGap * static_cast<double>(each.rings.size() - 1);
            // This can turn negative on a narrow view; the rings then run off the left edge, where
            // paint clips them.
            double left = width - ringsWidth;
            for (const auto& ring : each.rings) {
                // Centred in the entry: a ring of 16 in an entry of 20 starts 2 below its top.
                rects.emplace_back(left, top + (entry - size) / 2, size, size);
                left += size + percentGap + percentWidth(ring) + compactRingGap;
            }
        } else {
            double left = 0;
            // Rings sit on the entry's bottom edge, which leaves the header and its gap above
            // them.
            const double ringTop = top + entry - size;
            for (std::size_t i = 0; i < each.rings.size(); ++i) {
                rects.emplace_back(left, ringTop, size, size);
                left += size + fullRingGap;
            }
        }
        out.push_back(std::move(rects));
        top += entry + spacing();
    }
    return out;
}

void AccessoryBatteriesModel::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    painter.save();
    // Many parts on a narrow view are cut at the frame, never drawn past it.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    const double width = rect.width();
    const double entry = entryHeight();
    const auto rects = ringRects(width);
    // Of hundreds of entries only those in the painted region are drawn.
    const QRectF shown = painter.clipBoundingRect();
    double top = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& each = entries[e];
        const QRectF entryRect(0, top, width, entry);
        // The position advances before the visibility test, so that skipped entries still take up
        // their space.
        top += entry + spacing();
        if (!entryRect.intersects(shown)) continue;
        if (compact) {
            // The name ends 4 before the first ring, or 4 before the right edge when there are no
            // rings. The limit of zero covers rings that begin left of the view.
            const double ringsLeft = rects[e].empty() ? width : rects[e].front().left();
            const double nameRight = std::max(0.0, ringsLeft - 4);
            drawTextLine(painter, QRectF(0, entryRect.top(), nameRight, entry), each.name, Fonts::caption(),
                         resolve({ColorName::secondary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
            for (std::size_t r = 0; r < each.rings.size(); ++r) {
                const QRectF ringRect = rects[e][r];
                each.rings[r].paint(painter, ringRect, appearance);
                drawTextLine(painter,
                             QRectF(ringRect.right() + percentGap, entryRect.top(), percentWidth(each.rings[r]) + 1,
                                    entry),
                             formatPercent(each.rings[r].part.charge, 0), Fonts::caption(),
                             resolve({ColorName::primary}, appearance));
            }
        } else {
            // Undoes the sum in entryHeight to get the header's line height back, so the two must
            // change together.
            const double headerHeight = entry - ringSize - headerGap;
            CardHeader{each.name, std::nullopt}.paint(painter, QRectF(0, entryRect.top(), width, headerHeight),
                                                     appearance);
            for (std::size_t r = 0; r < each.rings.size(); ++r) each.rings[r].paint(painter, rects[e][r], appearance);
        }
    }
    painter.restore();
}

// The point is in the view's own coordinates, with the first entry at the top. Only the ring's
// square counts: the name and percentage give an empty string.
QString AccessoryBatteriesModel::toolTipAt(double width, QPointF point) const {
    const auto rects = ringRects(width);
    for (std::size_t e = 0; e < rects.size(); ++e)
        for (std::size_t r = 0; r < rects[e].size(); ++r)
            if (rects[e][r].contains(point)) return entries[e].rings[r].toolTip();
    return {};
}

// Uses the same step as ringRects and paint; with an entry of 20 and a spacing of 6, the third
// starts at 52.
std::vector<QRectF> AccessoryBatteriesModel::entryRects(double width) const {
    std::vector<QRectF> rects;
    const double entry = entryHeight();
    for (std::size_t e = 0; e < entries.size(); ++e)
        rects.emplace_back(0, static_cast<double>(e) * (entry + spacing()), width, entry);
    return rects;
}

AccessibleView AccessoryBatteriesModel::accessibleView() const {
    QStringList items;
    // One item per accessory, in the order of entryRects, so an item's index also finds its
    // rectangle. The name comes first, then the text of each ring.
    for (const Entry& entry : entries) {
        QStringList pieces{entry.name};
        for (const AccessoryRing& ring : entry.rings) pieces << ring.toolTip();
        items << joinedForReading(pieces);
    }
    //: What a screen reader calls the list of the accessories' batteries
    return AccessibleView::list(QCoreApplication::translate("AccessoryBatteries", "Accessories"), items);
}

} // namespace tavrick
