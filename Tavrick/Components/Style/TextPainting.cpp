#include "Components/Style/TextPainting.h"

#include "Components/Formatting/LocaleText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tavrick {

QString localeUppercase(const QString& text) {
    icu::UnicodeString unicode = toUnicodeString(text);
    unicode.toUpper(currentFormattingLocale());
    return toQString(unicode);
}

void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment, Qt::TextElideMode elide) {
    if (text.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const QFontMetricsF metrics(font, painter.device());
    // Line breaks and tabs of outside text would break the one-line layout.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QString shown = metrics.elidedText(line, elide, rect.width() + 0.01);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter |
                                            Qt::TextSingleLine),
                     shown);
    painter.restore();
}

double textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

double lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

double snapped(double value, double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    return std::round(value * ratio) / ratio;
}

} // namespace tavrick

namespace tavrick {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace tavrick
