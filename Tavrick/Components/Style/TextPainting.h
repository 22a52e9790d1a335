#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <Qt>

class QPainter;

namespace tavrick {

// The text in upper case by the rules of the current locale (titles).
QString localeUppercase(const QString& text);

// Draws one line of plain text in `rect`, vertically centred, shortened with
// an ellipsis where `elide` says when it does not fit. Outside text (names of
// processes, hosts, volumes) is never read as markup: QPainter draws what it
// is given.
void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment = Qt::AlignLeft, Qt::TextElideMode elide = Qt::ElideRight);

// Draws plain text in `rect` broken at word boundaries, the first line
// vertically centred in a slot of `firstSlotHeight` at the top; the lines
// that don't fit the height are left out and the last shown one ends in an
// ellipsis.
void drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color, double firstSlotHeight);

// The advance width of a line of text in a font.
double textWidth(const QString& text, const QFont& font);
// The line height of a font.
double lineHeight(const QFont& font);

// Pixel rows that are whole in device pixels: snapping edges keeps 1-pt
// lines sharp at every scale.
double snapped(double value, double devicePixelRatio);

} // namespace tavrick

namespace tavrick {

// A tooltip that shows its text as it is, line feeds included: Qt reads any
// tooltip that looks like markup as rich text, and names from outside may.
QString plainToolTip(const QString& text);

} // namespace tavrick
