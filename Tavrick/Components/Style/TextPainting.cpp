/*
 * Draws plain text on one line or wrapped, and measures it, keeping laid-out lines and widths from
 * one paint to the next. drawTextLine picks the store for its font and resolution, takes the whole
 * line from it and, if that is too wide, an elided one. drawWrappedText hands over to it when one
 * line is enough and otherwise lays its lines out on each call. Both pass the full and the shown
 * text to tellShortenedText when something was cut. The stores are per thread, so they need no
 * lock.
 */
#include "Components/Style/TextPainting.h"

#include "Components/Formatting/LocaleText.h"
#include "Support/ShortenedText.h"

#include <QCache>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tavrick {

QString localeUppercase(const QString& text) {
    // ICU applies the locale's own rules, and the result can differ in length: a German ß becomes
    // SS.
    icu::UnicodeString unicode = toUnicodeString(text);
    unicode.toUpper(currentFormattingLocale());
    return toQString(unicode);
}

namespace {

// Texts laid out once and kept, per font and resolution: views redraw at
// every tick, and most of what they draw (titles, labels, units, values that
// did not move) was drawn the tick before. Laying text out (shaping) is the
// costliest step of drawing it.
struct KeptTexts {
    // The cache counts each line as one and drops the least recently used beyond this number.
    static constexpr int keptLines = 1024;
    static constexpr qsizetype keptWidths = 4096;
    struct Line {
        QStaticText text;
        // The whole text's width, unelided.
        double width = 0;
    };
    QFont font;
    // 0 stands for no paint device, as when textWidth measures.
    int dpi = 0;
    QCache<QString, Line> lines{keptLines};
    QHash<QString, double> widths;
};

// Finds or makes the store for a font and resolution. With 24 kept, the one made first goes,
// however recently it was used, and references to it end there. The unique_ptr keeps the other
// stores at their addresses when the vector moves its elements.
KeptTexts& keptTexts(const QFont& font, int dpi) {
    thread_local std::vector<std::unique_ptr<KeptTexts>> kept;
    for (const auto& each : kept)
        if (each->dpi == dpi && each->font == font) return *each;
    if (kept.size() >= 24) kept.erase(kept.begin());
    kept.push_back(std::make_unique<KeptTexts>());
    kept.back()->font = font;
    kept.back()->dpi = dpi;
    return *kept.back();
}

// Returns the line kept under `key`, laying out `text` if there is none. The key differs from the
// text for elided lines. The reference holds until a later insertion evicts the line.
const KeptTexts::Line& keptLine(KeptTexts& kept, const QString& key, const QString& text) {
    if (const KeptTexts::Line* found = kept.lines.object(key)) return *found;
    auto* line = new KeptTexts::Line;
    line->text.setText(text);
    line->text.setTextFormat(Qt::PlainText);
    // Has to come before size(), which would otherwise measure in the default font.
    line->text.prepare(QTransform(), kept.font);
    line->width = line->text.size().width();
    // The cache owns the line from here on. It would delete one costing more than its limit at
    // once, but the cost here is 1.
    kept.lines.insert(key, line);
    return *line;
}

} // namespace

void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment, Qt::TextElideMode elide) {
    if (text.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    KeptTexts& kept = keptTexts(font, dpi);
    // Line breaks and tabs of outside text would break the one-line layout.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The small allowance keeps a text exactly as wide as its rectangle from being elided over a
    // rounding error.
    const double room = rect.width() + 0.01;
    const KeptTexts::Line* shown = &keptLine(kept, line, line);
    if (shown->width > room) {
        // Elided for this width; the key keeps it apart from the whole text.
        const QString key = QString::number(room, 'f', 2) + QChar(0x1F) + QString::number(elide) + QChar(0x1F) + line;
        // For a width of 80 and ElideRight the key is 80.01, 1 and the line, with a separator
        // between them. Each width therefore has its own entry.
        if (const KeptTexts::Line* found = kept.lines.object(key)) {
            shown = found;
        } else {
            const QString elided = QFontMetricsF(font, painter.device()).elidedText(line, elide, room);
            shown = &keptLine(kept, key, elided);
        }
        // Told on every paint, also when the elided line came from the cache.
        if (shown->text.text() != line) tellShortenedText(line, shown->text.text());
    }
    const QSizeF size = shown->text.size();
    double x = rect.left();
    // In a width of 100, a text of 60 starts 40 from the left when right-aligned and 20 when
    // centred. Vertical alignment flags have no effect.
    if (alignment & Qt::AlignRight)
        x = rect.right() - size.width();
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - size.width()) / 2;
    const double y = rect.top() + (rect.height() - size.height()) / 2;
    painter.save();
    // drawStaticText lays the text out again if the painter's font differs from the one it was
    // prepared with.
    painter.setFont(font);
    painter.setPen(color);
    // Clipped to its rectangle, as QPainter::drawText clips, only when it overflows.
    if (size.width() > room || size.height() > rect.height()) painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawStaticText(QPointF(x, y), shown->text);
    painter.restore();
}

void drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color, double firstSlotHeight) {
    if (text.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const QFontMetricsF metrics(font, painter.device());
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    const double top = rect.top() + std::max(0.0, (firstSlotHeight - metrics.height()) / 2);
    // With 48 left and a line spacing of 16, three lines fit; the 0.01 saves the third when
    // rounding gives 2.999.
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
        // Trimming drops the space at which the line was broken, while `end` counts it, so the
        // remainder starts at the right character.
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
    QStringList drawn;
    for (const QString& line : lines) {
        // Word wrap doesn't break inside a word, so a single word wider than the rectangle is
        // shortened here too.
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.width() + 0.01);
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()),
                         static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        drawn.append(shown);
        y += metrics.lineSpacing();
    }
    painter.restore();
    if (drawn != lines || end < flat.size()) tellShortenedText(flat, drawn.join(QLatin1Char(' ')));
}

double textWidth(const QString& text, const QFont& font) {
    KeptTexts& kept = keptTexts(font, 0);
    if (auto found = kept.widths.constFind(text); found != kept.widths.constEnd()) return *found;
    // Emptied whole at the limit; widths still in use are measured again when next asked for.
    if (kept.widths.size() >= KeptTexts::keptWidths) kept.widths.clear();
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    kept.widths.insert(text, width);
    return width;
}

double lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

// At a ratio of 1.5, 10.2 becomes 15.3, rounds to 15 and returns as 10. A ratio of zero, below
// zero or NaN counts as 1.
double snapped(double value, double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    return std::round(value * ratio) / ratio;
}

} // namespace tavrick

namespace tavrick {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // The paragraph tag makes Qt read the tooltip as rich text in every case, and the escaping
    // then shows markup in the text as typed. An empty text skips this, since an empty tooltip is
    // not shown.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace tavrick
