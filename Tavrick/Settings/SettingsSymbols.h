#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace tavrick::SettingsSymbols {

// A symbol of the settings window in one colour: the bundled ones, and the
// few only this window uses (the tabs', the drag handle, copy, more).
QPixmap pixmap(const QString& name, const QColor& color, int size, double devicePixelRatio);
// The symbol in the widget's text colour, at 1x and 2x.
QIcon icon(const QString& name, const QWidget* widget, int size = 16);

} // namespace tavrick::SettingsSymbols
