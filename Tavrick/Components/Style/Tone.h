#pragma once

#include "Components/Style/ThemeColor.h"

#include <QString>

class QLabel;

namespace tavrick {

// A label's text, or a symbol it shows, in one of the interface's named
// colours, taken anew whenever the label's window turns light or dark.
void setTone(QLabel* label, ColorName tone);
void setSymbol(QLabel* label, const QString& symbol, ColorName tone, int size);

} // namespace tavrick
