#pragma once

#include <QFont>
#include <QString>

#include <functional>

namespace tavrick::Fonts {

// The interface font at the sizes the views are drawn with, in
// device-independent pixels. Values that change in place must not shift the
// text beside them, so the family is the system's interface font when its
// digits all have one width, else a packaged font whose digits do.
QFont system(double pixelSize, QFont::Weight weight = QFont::Normal);

QFont caption(QFont::Weight weight = QFont::Normal);   // 10 px: card titles, legends
QFont caption2(QFont::Weight weight = QFont::Normal);  // 10 px: section titles
QFont subheadline(QFont::Weight weight = QFont::Normal); // 11 px: titles of tiles
QFont callout(QFont::Weight weight = QFont::Normal);   // 12 px: rows
QFont body(QFont::Weight weight = QFont::Normal);      // 13 px
QFont title3(QFont::Weight weight = QFont::Normal);    // 15 px
QFont title2(QFont::Weight weight = QFont::Normal);    // 17 px: headline values

// Whether the digits 0 to 9 all advance by the same width (within a
// hundredth of a pixel), as `advance` measures them.
bool hasTabularDigits(const std::function<double(QChar)>& advance);
// The same for a font, regular and semibold.
bool hasTabularDigits(const QFont& font);

// The family every size above is drawn in, decided once per run.
QString family();

} // namespace tavrick::Fonts
