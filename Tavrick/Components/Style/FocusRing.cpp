/*
 * Chooses a colour for the focus ring and strokes it. One color overload reads the palette
 * directly; the other starts from that accent and mixes in white or black until it contrasts
 * enough with the ground. paint uses the colour it is given unchecked, so the caller picks the
 * overload that suits the ground.
 */
#include "Components/Style/FocusRing.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tavrick::FocusRing {

namespace {

constexpr double lineWidth = 2;
// What is not text stands this far apart from its ground to be seen.
constexpr double leastContrast = 3;

// Relative luminance from 0 for black to 1 for white; the channels are made linear before they are
// weighted.
double luminance(const QColor& color) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black against white gives 1.05 / 0.05 = 21, equal colours give 1, and the order of the
    // arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    const auto mix = [share](double a, double b) { return static_cast<float>(a + (b - a) * share); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()));
}

} // namespace

QColor color(const QPalette& palette, bool onSelection) {
    return palette.color(onSelection ? QPalette::HighlightedText : QPalette::Highlight);
}

QColor color(const QPalette& palette, const QColor& ground) {
    const QColor accent = color(palette);
    if (contrast(accent, ground) >= leastContrast) return accent;
    // Near 0.18 white and black contrast about equally with the ground, roughly 4.6 each, so the
    // end colour returned after the loop still passes 3.
    const QColor toward = luminance(ground) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step < 10; ++step) {
        const QColor tinted = mixed(accent, toward, step / 10.0);
        if (contrast(tinted, ground) >= leastContrast) return tinted;
    }
    return toward;
}

void paint(QPainter& painter, const QRectF& area, const QColor& color, double radius, double inset) {
    const QRectF ring = area.adjusted(inset, inset, -inset, -inset);
    // A ring no larger than its own stroke would fill in, so nothing is drawn.
    if (ring.width() <= lineWidth || ring.height() <= lineWidth) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    const double corner = std::clamp(radius, 0.0, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, corner, corner);
    painter.restore();
}

} // namespace tavrick::FocusRing
