#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;

namespace tavrick {

// The mark of the keyboard's place, the same wherever it stands (a sidebar
// row, a card, a page, a tab, a table's cell): a solid ring just inside what
// it marks, in the accent, or in the selection's text colour on a selected
// ground, where the accent would vanish. Each is 3:1 and more against what
// it is drawn on, in light and dark.
namespace FocusRing {

// The ring's colour on a ground of this palette; `onSelection`: on the
// selection's colour.
QColor color(const QPalette& palette, bool onSelection = false);

// The ring's colour on `ground`: the accent, or where the accent stands
// too close to it (a light tab in the dark appearance), the accent tinted
// toward white on a dark ground, toward black on a light one, until the two
// are 3:1 apart.
QColor color(const QPalette& palette, const QColor& ground);

// Draws the ring `inset` inside `area`, its corners rounded by `radius`.
void paint(QPainter& painter, const QRectF& area, const QColor& color, double radius = 4, double inset = 2);

} // namespace FocusRing

} // namespace tavrick
