#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace tavrick {

// The symbols the views name ("moon.zzz", "wifi", ...) drawn from the bundled
// SVG files in one colour, the text colour of where they stand.
class SymbolIcons {
public:
    // Whether a symbol of that name is bundled.
    static bool has(const QString& symbolName);
    // Draws the symbol filling `rect` in `color`; an unknown name draws the
    // generic "info.circle" so that a mark never disappears silently.
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& color);
    // The symbol as a pixmap of `size` device-independent pixels.
    static QPixmap pixmap(const QString& symbolName, const QColor& color, int size, double devicePixelRatio);

    // The icon of a program with no icon of its own: the icon theme's
    // "application-x-executable", else the bundled one.
    static QIcon genericExecutable();
    // The bundled generic program icon, whatever the theme holds.
    static QIcon bundledGenericExecutable();
};

} // namespace tavrick
