#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tavrick {

// Fills a rounded rectangle (corners of `radius`) with a solid colour, as
// QPainter::drawRoundedRect does with antialiasing and no pen, but cheaply
// on the raster engine: the four corners come from a small cached picture
// and the rest is filled as plain rectangles in bands of a few dozen device
// rows. Qt's raster engine hands any fill of more than about a hundred spans
// to its thread pool and waits for it; a card's antialiased outline is that
// many spans, and waking the pool's threads costs far more than the fill.
// The edges land on whole device pixels. Under a rotation or shear, on
// another paint engine, or with corners wider than half the shape it draws
// the path; a rectangle that is not finite or empty draws nothing.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

// The most device rows filled in one piece: the raster engine keeps a fill
// of fewer than 96 spans (one a row here) on the painting thread.
inline constexpr int roundedFillBandRows = 64;

} // namespace tavrick
