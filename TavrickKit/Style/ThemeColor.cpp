#include "Style/ThemeColor.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrick {

namespace {

struct Entry {
    QRgb light;
    QRgb dark;
};

// Hues chosen to read on both backgrounds: the dark ones a little lighter.
// Styles are black or white at an alpha of their own (kept in the QRgb).
// Text to read is primary or secondary: the secondary alphas keep 4.5:1
// over the window, the cards and the panels of both appearances, on the
// pixels drawn: the thin strokes of 9 and 10 px letters at scale 1 never
// reach their colour, so the light one is darker than its colour alone
// needs. Tertiary and quaternary are for marks that carry nothing to read.
constexpr std::array<Entry, 24> table = {{
    {qRgb(0, 110, 235), qRgb(20, 135, 255)},             // blue
    {qRgb(240, 45, 90), qRgb(255, 60, 105)},             // pink
    {qRgb(170, 80, 220), qRgb(190, 95, 242)},            // purple
    {qRgb(0, 190, 175), qRgb(70, 212, 200)},             // mint
    {qRgb(240, 190, 0), qRgb(255, 208, 20)},             // yellow
    {qRgb(45, 185, 80), qRgb(50, 208, 90)},              // green
    {qRgb(40, 165, 195), qRgb(75, 190, 218)},            // teal
    {qRgb(90, 85, 210), qRgb(110, 105, 228)},            // indigo
    {qRgb(50, 172, 230), qRgb(100, 205, 255)},           // cyan
    {qRgb(250, 140, 0), qRgb(255, 155, 20)},             // orange
    {qRgb(240, 55, 45), qRgb(255, 70, 60)},              // red
    {qRgb(140, 140, 146), qRgb(148, 148, 155)},          // gray
    {qRgba(0, 0, 0, 222), qRgba(255, 255, 255, 235)},    // primary
    {qRgba(0, 0, 0, 170), qRgba(255, 255, 255, 165)},    // secondary
    {qRgba(0, 0, 0, 75), qRgba(255, 255, 255, 72)},      // tertiary
    {qRgba(0, 0, 0, 28), qRgba(255, 255, 255, 30)},      // quaternary
    {qRgba(0, 0, 0, 30), qRgba(255, 255, 255, 30)},      // separator
    {qRgba(0, 0, 0, 10), qRgba(255, 255, 255, 14)},      // cardFill
    {qRgba(250, 250, 252, 246), qRgba(46, 47, 52, 246)}, // panelBackground
    {qRgb(238, 238, 241), qRgb(30, 31, 35)},             // windowBackground
    {qRgb(150, 68, 0), qRgb(255, 170, 70)},              // warningText
    {qRgb(180, 28, 28), qRgb(255, 140, 130)},            // errorText
    {qRgb(0, 88, 196), qRgb(100, 175, 255)},             // linkText
    {qRgb(15, 110, 40), qRgb(80, 210, 110)},             // successText
}};

} // namespace

QColor resolve(ThemeColor color, Appearance appearance) {
    const Entry& entry = table[static_cast<std::size_t>(color.name)];
    QColor result = QColor::fromRgba(appearance == Appearance::dark ? entry.dark : entry.light);
    const double opacity = std::isfinite(color.opacity) ? std::clamp(color.opacity, 0.0, 1.0) : 1.0;
    result.setAlphaF(static_cast<float>(result.alphaF() * opacity));
    return result;
}

ColorName textTone(ColorName hue) {
    switch (hue) {
    case ColorName::orange:
    case ColorName::yellow: return ColorName::warningText;
    case ColorName::red:
    case ColorName::pink: return ColorName::errorText;
    case ColorName::blue:
    case ColorName::cyan:
    case ColorName::indigo: return ColorName::linkText;
    case ColorName::green:
    case ColorName::mint: return ColorName::successText;
    default: return hue;
    }
}

Appearance appearanceOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget) {
    return appearanceOf(widget ? widget->palette() : QPalette());
}

QPalette applicationPalette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    const QColor window = resolve({ColorName::windowBackground}, appearance);
    const QColor text = dark ? QColor(236, 236, 238) : QColor(28, 28, 30);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? QColor(38, 39, 44) : QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, dark ? QColor(44, 45, 50) : QColor(246, 246, 248));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? QColor(58, 59, 64) : QColor(250, 250, 252));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(52, 53, 58) : QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipText, text);
    // A field's hint and the quieter notes shown in this role are read.
    palette.setColor(QPalette::PlaceholderText, resolve({ColorName::secondary}, appearance));
    palette.setColor(QPalette::Highlight, resolve({ColorName::blue}, appearance));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, resolve({ColorName::linkText}, appearance));
    palette.setColor(QPalette::LinkVisited, resolve({ColorName::linkText}, appearance));
    palette.setColor(QPalette::Mid, resolve({ColorName::separator}, appearance));
    // A control that cannot be used now (a button while its work runs) says so.
    const QColor disabled = resolve({ColorName::tertiary}, appearance);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace tavrick
