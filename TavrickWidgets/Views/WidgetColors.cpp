#include "Views/WidgetColors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrick::widgets {

namespace {

struct Entry {
    QRgb light;
    QRgb dark;
};

// Hues that read on both backgrounds, the dark ones a little lighter; text
// levels are black or white at an alpha of their own.
constexpr std::array<Entry, 14> table = {{
    {qRgb(0, 110, 235), qRgb(20, 135, 255)},              // blue
    {qRgb(240, 45, 90), qRgb(255, 60, 105)},              // pink
    {qRgb(170, 80, 220), qRgb(190, 95, 242)},             // purple
    {qRgb(240, 190, 0), qRgb(255, 208, 20)},              // yellow
    {qRgb(45, 185, 80), qRgb(50, 208, 90)},               // green
    {qRgb(40, 165, 195), qRgb(75, 190, 218)},             // teal
    {qRgb(250, 140, 0), qRgb(255, 155, 20)},              // orange
    {qRgb(240, 55, 45), qRgb(255, 70, 60)},               // red
    {qRgb(140, 140, 146), qRgb(148, 148, 155)},           // gray
    {qRgba(0, 0, 0, 222), qRgba(255, 255, 255, 235)},     // primary
    {qRgba(0, 0, 0, 135), qRgba(255, 255, 255, 140)},     // secondary
    {qRgba(0, 0, 0, 75), qRgba(255, 255, 255, 72)},       // tertiary
    {qRgba(0, 0, 0, 30), qRgba(255, 255, 255, 30)},       // separator
    {qRgba(246, 246, 248, 248), qRgba(38, 39, 44, 248)},  // background
}};

} // namespace

QColor resolve(WidgetColor color, bool dark, double opacity) {
    const Entry& entry = table[static_cast<std::size_t>(color)];
    QColor result = QColor::fromRgba(dark ? entry.dark : entry.light);
    const double kept = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    result.setAlphaF(static_cast<float>(result.alphaF() * kept));
    return result;
}

} // namespace tavrick::widgets
