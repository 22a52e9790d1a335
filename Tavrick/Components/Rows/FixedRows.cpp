/*
 * Splits a fixed number of slots into item rows, an empty text and blanks, and turns slots into
 * heights and rectangles.
 */
#include "Components/Rows/FixedRows.h"

#include <algorithm>

namespace tavrick {

namespace {

// Lists of more rows than this are not drawn as fixed lists.
constexpr long long mostSlots = 1000;

} // namespace

FixedRows FixedRows::plan(long long itemCount, long long count) {
    const long long items = std::clamp(itemCount, 0LL, mostSlots);
    const long long slotLimit = std::clamp(count, 0LL, mostSlots);
    FixedRows result;
    result.rows = static_cast<int>(std::min(items, slotLimit));
    result.showsEmpty = items == 0;
    // The empty text uses a slot too, hence at least 1 is taken off: of 5 slots, 0 items leave 4
    // blanks and 3 items leave 2.
    result.placeholders = static_cast<int>(std::max(0LL, slotLimit - std::max(items, 1LL)));
    return result;
}

double FixedRows::height(double spacing) const {
    const int count = slotCount();
    if (count == 0) return 0;
    return count * rowHeight + (count - 1) * spacing;
}

QRectF FixedRows::slotRect(const QRectF& bounds, int index, double spacing) {
    return QRectF(bounds.left(), bounds.top() + index * (rowHeight + spacing), bounds.width(), rowHeight);
}

} // namespace tavrick
