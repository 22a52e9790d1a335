#pragma once

#include <QRectF>

namespace tavrick {

// The slots of a list that always takes the height of `count` rows, so that
// cards do not change height as data comes and goes: the first `count`
// items, or the empty text in the first slot, then blank rows.
struct FixedRows {
    static constexpr double rowHeight = 18;

    // Items drawn as rows (at most `count`).
    int rows = 0;
    // Whether the empty text takes the first slot (when there are no items).
    bool showsEmpty = false;
    // Blank rows after them.
    int placeholders = 0;

    static FixedRows plan(long long itemCount, long long count);

    int slotCount() const { return rows + (showsEmpty ? 1 : 0) + placeholders; }
    double height(double spacing) const;
    // The rectangle of slot `index` (0 is the first) in a list drawn at `bounds`.
    static QRectF slotRect(const QRectF& bounds, int index, double spacing);

    bool operator==(const FixedRows&) const = default;
};

} // namespace tavrick
