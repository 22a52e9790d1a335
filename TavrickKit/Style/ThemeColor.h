#pragma once

#include <QColor>

#include <cstdint>

class QPalette;
class QWidget;

namespace tavrick {

// Light or dark, as the window the colour is drawn in.
enum class Appearance : std::uint8_t { light, dark };

// The named colours of the interface. The hues mark quantities; the styles
// are the levels of text and fills over the window background.
enum class ColorName : std::uint8_t {
    blue,
    pink,
    purple,
    mint,
    yellow,
    green,
    teal,
    indigo,
    cyan,
    orange,
    red,
    gray,
    // Text and symbol levels.
    primary,
    secondary,
    tertiary,
    quaternary,
    // Lines between parts, fills of cards and the floating panels.
    separator,
    cardFill,
    panelBackground,
    windowBackground,
    // Text in a hue: a warning, an error, a link, a good state. The hues
    // above are for marks and fills; drawn as thin letters on a light window
    // they fade (orange reads about 2:1), so text takes these, darker in
    // light and lighter in dark, 4.5:1 on every background.
    warningText,
    errorText,
    linkText,
    successText,
};

// A named colour with an opacity of its own. View-models hand these out so
// that what they say is testable and the same in light and dark; a widget
// turns one into a QColor for its appearance.
struct ThemeColor {
    ColorName name = ColorName::primary;
    double opacity = 1;

    constexpr ThemeColor withOpacity(double value) const { return {name, opacity * value}; }
    bool operator==(const ThemeColor&) const = default;
};

// The one table of colours of the interface in both appearances, for both
// programs: the application and the desktop widgets draw with it alike.
QColor resolve(ThemeColor color, Appearance appearance);

// The colour to write text in for a hue: orange and yellow read as a
// warning, red and pink as an error, blue, cyan and indigo as a link, green
// and mint as a good state; the styles and the rest stay as they are.
ColorName textTone(ColorName hue);
inline ThemeColor textTone(ThemeColor color) { return {textTone(color.name), color.opacity}; }

// The appearance a palette is in: dark when its window colour is dark.
Appearance appearanceOf(const QPalette& palette);
// The appearance a widget is drawn in, that of its palette.
Appearance appearanceOf(const QWidget* widget);

// The Qt palette of an appearance, for the application and offscreen drawing.
QPalette applicationPalette(Appearance appearance);

} // namespace tavrick
