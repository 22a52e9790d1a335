/*
 * Draws filled bands and strokes straight into a premultiplied ARGB image, one pixel column at a
 * time. Each column is probed at several values of x; add() collects the stretch of y covered at
 * each in partial_ and whole_, and flush() turns the sums into coverage, blends the column and
 * clears them for the next. Points must run from left to right, because the walks along a line
 * only go forward.
 */
#include "Components/Charts/ChartRaster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavrick {

namespace {

// Each channel of a premultiplied pixel times a/255, rounded.
inline QRgb byteMul(QRgb x, unsigned a) {
    // Handles two channels at once, each with 16 bits of room for its product. Adding the
    // product's high byte and 0x80 before the shift replaces a division by 255: 200 * 128 = 25600,
    // plus 100 and 128 is 25828, which shifts down to 100.
    unsigned t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// The y of a line at x, its segment found from `index` on; x never goes back
// between calls, so the walk is along the line once.
double yAt(const std::vector<QPointF>& line, std::size_t& index, double x) {
    while (index + 2 < line.size() && line[index + 1].x() < x) ++index;
    // Needs a line of at least two points, which fillBetween() checks; the walk stops at the last
    // segment, so index + 1 is valid.
    const QPointF& a = line[index];
    const QPointF& b = line[index + 1];
    const double dx = b.x() - a.x();
    // A vertical step has no slope to follow, so the y of its far end is taken.
    if (!(dx > 0)) return b.y();
    const double t = std::clamp((x - a.x()) / dx, 0.0, 1.0);
    return a.y() + t * (b.y() - a.y());
}

// A stretch of y at one x, empty while bottom is less than top, as at the start. Joining two
// stretches apart from each other also covers the gap between them.
struct Section {
    double top = 0;
    double bottom = -1;
    bool empty() const { return bottom < top; }
    void join(double from, double to) {
        if (empty()) {
            top = from;
            bottom = to;
        } else {
            top = std::min(top, from);
            bottom = std::max(bottom, to);
        }
    }
};

// Joins to `section` the points at x within `h` of the segment from a to b
// (b.x >= a.x) whose projection falls on it: the segment drawn with flat ends.
void joinBody(QPointF a, QPointF b, double h, double x, Section& section) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (dx < 1e-9) {
        // A vertical segment covers its own range of y for each x within h; one of no length adds
        // nothing.
        if (std::abs(x - a.x()) <= h && dy != 0) section.join(std::min(a.y(), b.y()), std::max(a.y(), b.y()));
        return;
    }
    const double length = std::sqrt(dx * dx + dy * dy);
    // Within h of the line through a and b.
    const double centre = a.y() + (x - a.x()) * dy / dx;
    // Measured along y a slanted stroke is thicker: with dx = dy = 3 the length is 4.24 and half
    // is 1.41 * h.
    const double half = h * length / dx;
    double top = centre - half;
    double bottom = centre + half;
    // Between the perpendiculars at a and b.
    const double along = (x - a.x()) * dx;
    // The point (x, y) projects onto the segment when along + (y - a.y) * dy lies between 0 and
    // squared. Solved for y, the two limits give first and second, whose order depends on the sign
    // of dy.
    const double squared = length * length;
    if (std::abs(dy) < 1e-12) {
        if (along < 0 || along > squared) return;
    } else {
        const double first = a.y() - along / dy;
        const double second = a.y() + (squared - along) / dy;
        top = std::max(top, std::min(first, second));
        bottom = std::min(bottom, std::max(first, second));
    }
    if (top <= bottom) section.join(top, bottom);
}

// Joins the disc of radius h at c (a round join) to `section` where x meets it.
void joinDisc(QPointF c, double h, double x, Section& section) {
    const double d = x - c.x();
    if (std::abs(d) > h) return;
    const double s = std::sqrt(h * h - d * d);
    section.join(c.y() - s, c.y() + s);
}

} // namespace

ChartRaster::ChartRaster(QImage& image) : image_(image) {
    ratio_ = image.devicePixelRatio();
    if (!(std::isfinite(ratio_) && ratio_ > 0)) ratio_ = 1;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) return;
    width_ = image.width();
    height_ = image.height();
    // The spare entries are needed because a stretch ending at the bottom edge writes at index
    // height_, and flush() clears whole_ one entry beyond its last row.
    partial_.assign(static_cast<std::size_t>(height_) + 1, 0.0F);
    whole_.assign(static_cast<std::size_t>(height_) + 2, 0);
}

namespace {

// The columns [from, to) a stretch of x covers, within the image.
std::pair<int, int> columnsOf(double left, double right, int width) {
    // Clamped while still a double, because converting one outside the range of int is undefined.
    const double from = std::clamp(std::floor(left), 0.0, static_cast<double>(width));
    const double to = std::clamp(std::ceil(right), 0.0, static_cast<double>(width));
    return {static_cast<int>(from), static_cast<int>(to)};
}

} // namespace

bool ChartRaster::toDevice(const QPointF* points, std::size_t count, std::vector<QPointF>& into) const {
    into.clear();
    into.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QPointF p = points[i] * ratio_;
        // One point that is not finite or steps back in x rejects the whole line. An equal x
        // passes, which allows vertical steps.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
        if (!into.empty() && p.x() < into.back().x()) return false;
        into.push_back(p);
    }
    return true;
}

void ChartRaster::add(double top, double bottom) {
    top = std::max(top, 0.0);
    bottom = std::min(bottom, static_cast<double>(height_));
    if (!(bottom > top)) return;
    const int first = static_cast<int>(top);
    const int last = std::min(static_cast<int>(bottom), height_);
    if (first == last) {
        partial_[first] += static_cast<float>(bottom - top);
    } else {
        partial_[first] += static_cast<float>(first + 1 - top);
        // Fully covered rows are stored as +1 where they begin and -1 behind them, and flush()
        // sums these up. The stretch from 1.25 to 4.5 leaves 0.75 in row 1, +1 at row 2, and -1
        // with 0.5 in row 4, so rows 2 and 3 count as whole.
        whole_[first + 1] += 1;
        whole_[last] -= 1;
        partial_[last] += static_cast<float>(bottom - last);
    }
    firstRow_ = std::min(firstRow_, first);
    lastRow_ = std::max(lastRow_, last);
}

void ChartRaster::flush(int x, QRgb color) {
    if (lastRow_ < firstRow_) return;
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const unsigned opaqueRest = 255 - qAlpha(color);
    int running = 0;
    for (int row = firstRow_; row <= lastRow_; ++row) {
        running += whole_[row];
        const float part = partial_[row];
        partial_[row] = 0;
        whole_[row] = 0;
        // Row height_ can hold sums but has no pixel, so it is cleared above and then skipped.
        if (row >= height_) continue;
        QRgb& pixel = reinterpret_cast<QRgb*>(bits + row * stride)[x];
        // Rows every sample covers whole: most of an area.
        if (part == 0 && running >= samples) {
            pixel = color + byteMul(pixel, opaqueRest);
            continue;
        }
        // The sums run over all samples of the column: if there were 4, a row whole in two and
        // half covered in a third would have 2.5 / 4 = 0.625, an alpha of 159.
        const float coverage = (part + static_cast<float>(running)) / samples;
        const int alpha = static_cast<int>(std::min(coverage, 1.0F) * 255 + 0.5F);
        if (alpha <= 0) continue;
        const QRgb source = alpha >= 255 ? color : byteMul(color, static_cast<unsigned>(alpha));
        pixel = source + byteMul(pixel, 255 - qAlpha(source));
    }
    whole_[lastRow_ + 1] = 0;
    firstRow_ = height_;
    lastRow_ = -1;
}

void ChartRaster::fillBetween(const std::vector<QPointF>& upper, const std::vector<QPointF>& lower, QColor color) {
    if (width_ <= 0 || height_ <= 0 || upper.size() < 2 || lower.size() < 2) return;
    if (!toDevice(upper.data(), upper.size(), first_) || !toDevice(lower.data(), lower.size(), second_)) return;
    // Only the range of x that both lines span is filled.
    const double left = std::max(first_.front().x(), second_.front().x());
    const double right = std::min(first_.back().x(), second_.back().x());
    if (!(right > left)) return;
    const QRgb premultiplied = qPremultiply(color.rgba());
    std::size_t up = 0;
    std::size_t down = 0;
    firstRow_ = height_;
    lastRow_ = -1;
    const auto [from, to] = columnsOf(left, right, width_);
    for (int x = from; x < to; ++x) {
        for (int k = 0; k < samples; ++k) {
            // Samples sit in the middle of equal strips of the column. Those beyond the ends are
            // skipped, which gives the first and last columns partial coverage.
            const double at = x + (k + 0.5) / samples;
            if (at < left || at > right) continue;
            const double a = yAt(first_, up, at);
            const double b = yAt(second_, down, at);
            // The lines may cross: the band between them is filled whichever is above.
            add(std::min(a, b), std::max(a, b));
        }
        flush(x, premultiplied);
    }
}

void ChartRaster::stroke(const QPointF* points, std::size_t count, double width, QColor color) {
    if (width_ <= 0 || height_ <= 0 || count < 2 || !(width > 0) || !std::isfinite(width)) return;
    if (!toDevice(points, count, first_)) return;
    const std::vector<QPointF>& line = first_;
    const std::size_t segments = line.size() - 1;
    const double h = width * ratio_ / 2;
    const QRgb premultiplied = qPremultiply(color.rgba());
    firstRow_ = height_;
    lastRow_ = -1;
    // The first segment that may still reach the samples to come.
    std::size_t near = 0;
    // A steep end segment reaches up to h beyond its end point in x, so the columns are widened by
    // h on both sides.
    const auto [from, to] = columnsOf(line.front().x() - h, line.back().x() + h, width_);
    for (int x = from; x < to; ++x) {
        for (int k = 0; k < samples; ++k) {
            const double at = x + (k + 0.5) / samples;
            while (near + 1 < segments && line[near + 1].x() < at - h) ++near;
            // All parts met at this x become one stretch, so overlaps at the joins count once and
            // a translucent line does not darken there.
            Section section;
            for (std::size_t j = near; j < segments && line[j].x() <= at + h; ++j) {
                joinBody(line[j], line[j + 1], h, at, section);
                // Round joins at the points between segments; the line's own
                // ends stay flat.
                if (j > 0) joinDisc(line[j], h, at, section);
            }
            if (!section.empty()) add(section.top, section.bottom);
        }
        flush(x, premultiplied);
    }
}

} // namespace tavrick
