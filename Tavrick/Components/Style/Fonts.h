#pragma once

#include <QFont>

namespace tavrick::Fonts {

// The system interface font at the sizes the views are drawn with, in
// device-independent pixels. Digits of the bundled fonts are tabular, so
// values that change in place do not move.
QFont system(double pixelSize, QFont::Weight weight = QFont::Normal);

QFont caption(QFont::Weight weight = QFont::Normal);   // 10 px: card titles, legends
QFont caption2(QFont::Weight weight = QFont::Normal);  // 10 px: section titles
QFont callout(QFont::Weight weight = QFont::Normal);   // 12 px: rows
QFont body(QFont::Weight weight = QFont::Normal);      // 13 px
QFont title3(QFont::Weight weight = QFont::Normal);    // 15 px
QFont title2(QFont::Weight weight = QFont::Normal);    // 17 px: headline values

} // namespace tavrick::Fonts
