#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace tavrick {

// Registers the connections' bundled files (the land, the symbols) once.
void ensureConnectionResources();

// The symbols of the connections views ("laptopcomputer", "globe", "ear",
// "map", "tablecells", …) in one colour; names the components bundle are
// drawn by SymbolIcons.
namespace ConnectionSymbols {
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
QPixmap pixmap(const QString& name, const QColor& color, int size, double devicePixelRatio);
QIcon icon(const QString& name, const QColor& color);
} // namespace ConnectionSymbols

} // namespace tavrick
