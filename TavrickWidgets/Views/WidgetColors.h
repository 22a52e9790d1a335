#pragma once

#include <QColor>

#include <cstdint>

namespace tavrick::widgets {

// The named colours the widgets draw with, the same hues as the
// application's so a quantity keeps its colour on the desktop.
enum class WidgetColor : std::uint8_t {
    blue,
    pink,
    purple,
    yellow,
    green,
    teal,
    orange,
    red,
    gray,
    primary,
    secondary,
    tertiary,
    separator,
    background,
};

QColor resolve(WidgetColor color, bool dark, double opacity = 1);

} // namespace tavrick::widgets
