#pragma once

#include "Style/ThemeColor.h"

#include <QIcon>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;

namespace tavrick {

// A label's text, or a symbol it shows, in one of the interface's named
// colours, taken anew whenever the label's window turns light or dark.
void setTone(QLabel* label, ColorName tone);
void setSymbol(QLabel* label, const QString& symbol, ColorName tone, int size);
// A link to `url` reading `title`. A rich text's link takes its colour when the
// text is set, not when it is drawn, so the colour is named in the text and the
// text set again whenever the label's window turns light or dark.
void setLink(QLabel* label, const QString& url, const QString& title, ColorName tone = ColorName::blue);
// A button's icon, drawn by `draw` in one of the named colours, and drawn
// again whenever the button's window turns light or dark.
void setTintedIcon(QAbstractButton* button, ColorName tone, std::function<QIcon(const QColor&)> draw);

} // namespace tavrick
