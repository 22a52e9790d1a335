/*
 * Lays out value lists as thin bars with the newest at the right edge. Both kinds of history first
 * ask barSlotCount how many bars fit, then match each slot to a value through alignedRight, and
 * return rectangles in coordinates from 0. Painting moves these to the target rectangle, so the
 * layout can be computed without a painter.
 */
#include "Components/Cards/BarHistories.h"

#include "Components/Charts/ChartSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {

namespace {

// More bars than any screen is wide.
constexpr int mostSlots = 8192;

// The value shown in slot `slot` of `count` when the list is aligned on the
// right, or nothing when the list is too short to reach it.
const double* alignedRight(const std::vector<double>& values, int slot, int count) {
    // Five values in three slots: slot 0 shows index 2 and slot 2 the newest, index 4. Two values
    // in five slots: slots 0 to 2 give negative indexes and stay empty.
    const long long index = static_cast<long long>(values.size()) + slot - count;
    if (index < 0 || index >= static_cast<long long>(values.size())) return nullptr;
    return &values[static_cast<std::size_t>(index)];
}

// A broken figure (not finite, or past what any quantity reaches) draws no
// bar and scales none.
double drawableOrZero(double value) {
    return isPlottable(value) ? value : 0;
}

void fillBars(QPainter& painter, const QRectF& rect, const std::vector<BarRect>& bars, Appearance appearance) {
    for (const BarRect& bar : bars) painter.fillRect(bar.rect.translated(rect.topLeft()), resolve(bar.color, appearance));
}

} // namespace

int barSlotCount(double width, double barWidth, double gap) {
    const double pitch = barWidth + gap;
    if (!std::isfinite(width) || !std::isfinite(pitch) || !(pitch > 0) || !(barWidth > 0) || width < 0) return 0;
    // The last bar needs no gap after it, hence the added gap: 30 bars of 3 with gaps of 1 take
    // 119, and (119 + 1) / 4 is 30, where 119 / 4 would give 29.
    const double count = std::floor((width + gap) / pitch);
    if (!(count >= 1)) return 0;
    // Capped while still a double, since converting a value too large for an int is undefined.
    return static_cast<int>(std::min(count, static_cast<double>(mostSlots)));
}

QRectF MirroredBars::middleLine(QSizeF size) {
    return QRectF(0, size.height() / 2 - 0.25, size.width(), 0.5);
}

std::vector<BarRect> MirroredBars::bars(QSizeF size) const {
    std::vector<BarRect> result;
    const double w = size.width();
    const double h = size.height();
    const int count = barSlotCount(w, barWidth, gap);
    if (count < 1 || !(h > 0)) return result;
    // Starting at 1 keeps values below 1 small instead of stretching them to full height, and
    // rules out a division by zero.
    double scale = 1;
    for (const std::vector<double>* list : {&up, &down}) {
        // Only values that have a slot set the scale; with 100 values and 30 slots it starts at
        // index 70, so an old peak stops flattening the bars once it has moved out.
        const std::size_t from = list->size() > static_cast<std::size_t>(count) ? list->size() - count : 0;
        for (std::size_t i = from; i < list->size(); ++i) scale = std::max(scale, drawableOrZero((*list)[i]));
    }
    const double half = h / 2;
    for (int slot = 0; slot < count; ++slot) {
        const double x = slot * (barWidth + gap);
        if (const double* value = alignedRight(up, slot, count)) {
            // One point stays free at the edge: at a height of 28 the largest value reaches 13 of
            // the 14 points. Zero and negative values fall under the threshold below and draw
            // nothing.
            const double height = (half - 1) * drawableOrZero(*value) / scale;
            if (height > 0.3) result.push_back({QRectF(x, half - height, barWidth, height), upColor});
        }
        if (const double* value = alignedRight(down, slot, count)) {
            const double height = (half - 1) * drawableOrZero(*value) / scale;
            if (height > 0.3) result.push_back({QRectF(x, half, barWidth, height), downColor});
        }
    }
    return result;
}

void MirroredBars::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Drawn before the bars, so they cover it where they meet.
    painter.fillRect(middleLine(rect.size()).translated(rect.topLeft()),
                     resolve(ThemeColor{ColorName::secondary}.withOpacity(0.4), appearance));
    fillBars(painter, rect, bars(rect.size()), appearance);
    painter.restore();
}

std::vector<BarRect> HistoryBars::bars(QSizeF size) const {
    std::vector<BarRect> result;
    const double h = size.height();
    const int count = barSlotCount(size.width(), barWidth, gap);
    if (count < 1 || !(h > 0)) return result;
    // A zero, negative or NaN maximum becomes the smallest positive double, so the division below
    // stays defined and a positive value fills the height.
    const double m = maximum > std::numeric_limits<double>::denorm_min() ? maximum
                                                                           : std::numeric_limits<double>::denorm_min();
    for (int slot = 0; slot < count; ++slot) {
        const double x = slot * (barWidth + gap);
        // The top of the stack so far, and so also the room left above it. At a height of 28 and a
        // maximum of 1, values 0.75 and 0.5 give 21, then 14 cut to the remaining 7.
        double y = h;
        for (const Series& one : series) {
            const double* value = alignedRight(one.values, slot, count);
            // A shorter series leaves no hole here: the next one stacks directly on what is
            // already drawn.
            if (!value) continue;
            const double t = drawableOrZero(*value) / m;
            // A stack that sums past the maximum is cut at the top, like a single bar.
            const double height = std::min(t <= 0 ? 0 : t > 1 ? h : h * t, y);
            if (height > 0.2) {
                y -= height;
                result.push_back({QRectF(x, y, barWidth, height), one.color});
            }
        }
    }
    return result;
}

void HistoryBars::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    fillBars(painter, rect, bars(rect.size()), appearance);
    painter.restore();
}

} // namespace tavrick
