#include "Components/Style/TextPainting.h"

#include "Components/Formatting/LocaleText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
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

void drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color, double firstSlotHeight) {
    if (text.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const QFontMetricsF metrics(font, painter.device());
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    const double top = rect.top() + std::max(0.0, (firstSlotHeight - metrics.height()) / 2);
    const int fitting = static_cast<int>(std::floor((rect.bottom() - top) / metrics.lineSpacing() + 0.01));
    if (fitting <= 1 || metrics.horizontalAdvance(flat) <= rect.width()) {
        drawTextLine(painter, QRectF(rect.left(), rect.top(), rect.width(), std::max(firstSlotHeight, metrics.height())),
                     flat, font, color);
        return;
    }
    QTextLayout layout(flat, font, painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int end = 0;
    while (lines.size() < fitting) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Whatever did not fit joins the last line, which then ends in an ellipsis.
    if (end < flat.size() && !lines.isEmpty()) lines.last() = (lines.last() + QLatin1Char(' ') + flat.mid(end)).trimmed();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    double y = top;
    for (const QString& line : lines) {
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.width() + 0.01);
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()),
                         static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        y += metrics.lineSpacing();
    }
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
