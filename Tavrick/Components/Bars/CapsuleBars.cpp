/*
 * Draws two capsule-shaped bars over a grey track, one split into segments and one filled to a
 * fraction. In both, a width calculation free of painting turns the figures into points, and
 * paint() centres the bar vertically in its rectangle and applies those widths.
 */
#include "Components/Bars/CapsuleBars.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Half the shorter side as radius makes the ends semicircles; a fill as wide as it is high becomes
// a circle.
QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A colour's gentle top-to-bottom gradient.
QBrush gradient(const QColor& color, const QRectF& rect) {
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, color.lighter(112));
    fill.setColorAt(1, color);
    return QBrush(fill);
}

bool isFinite(double value) {
    return std::isfinite(value);
}

} // namespace

// With a total of 100 on a bar 200 wide, a value of 25 gives 50 - 1 = 49. The result keeps one
// entry per segment, zeros included, because paint() pairs them by index.
std::vector<double> SegmentedBar::widths(double width) const {
    std::vector<double> result;
    result.reserve(segments.size());
    for (const Segment& segment : segments) {
        double w = 0;
        if (isFinite(total) && total > 0 && isFinite(width) && isFinite(segment.value))
            w = std::max(segment.value * width / total - 1, 0.0);
        result.push_back(w);
    }
    return result;
}

void SegmentedBar::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QRectF bar(rect.left(), rect.center().y() - height / 2, rect.width(), height);
    // Written as a negation so that NaN sizes leave too.
    if (!(bar.width() > 0) || !(bar.height() > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = capsule(bar);
    // Segments are plain rectangles; the clip is what rounds the outer ends.
    painter.setClipPath(shape);
    painter.fillPath(shape, resolve({ColorName::quaternary}, appearance));
    double x = bar.left();
    const std::vector<double> w = widths(bar.width());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (x >= bar.right()) break;
        const QRectF part(x, bar.top(), std::min(w[i], bar.right() - x), bar.height());
        if (part.width() > 0) painter.fillRect(part, gradient(resolve(segments[i].color, appearance), part));
        // Adds back the point widths() took off: the 49 wide segment from 0 is followed by one at
        // 50, with the track showing between.
        x += w[i] + 1;
    }
    painter.restore();
}

double UsageBar::fillWidth(double width) const {
    if (!isFinite(fraction) || !isFinite(width) || fraction <= 0) return 0;
    const double h = isFinite(height) ? height : 0;
    // The height is the least width: 0.02 of a bar 100 wide and 4 high gives 4, not 2.
    if (fraction <= 1) return std::max(fraction * width, h);
    return std::max(width, h);
}

void UsageBar::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QRectF bar(rect.left(), rect.center().y() - height / 2, rect.width(), height);
    if (!(bar.width() > 0) || !(bar.height() > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(bar), resolve({ColorName::quaternary}, appearance));
    const double fill = fillWidth(bar.width());
    if (fill > 0) {
        const QRectF filled(bar.left(), bar.top(), fill, bar.height());
        painter.fillPath(capsule(filled), gradient(resolve(color, appearance), filled));
    }
    painter.restore();
}

} // namespace tavrick
