/*
 * Works out and paints a ring gauge. arcs() turns the segments into stretches of the ring and
 * lines() chooses the centre's text lines and font sizes; neither needs a painter. paint() draws
 * the track, the arcs over it and then the text, while accessibleText() joins the same strings
 * without the capitals.
 */
#include "Components/Cards/RingGauge.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

bool isUsable(double value) {
    return std::isfinite(value) && value > 0;
}

} // namespace

std::vector<RingGauge::Arc> RingGauge::arcs() const {
    std::vector<Arc> result;
    double start = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // NaN and infinity count as 0 and negatives are raised to 0, so an arc never runs
        // backwards.
        const double fraction = std::isfinite(segments[i].fraction) ? std::max(0.0, segments[i].fraction) : 0.0;
        // Fractions 0.5, 0.3 and 0.4 give arcs from 0 to 0.5, 0.5 to 0.8 and 0.8 to 1. A fourth
        // segment would start and end at 1 and be skipped.
        const double end = std::min(1.0, start + fraction);
        if (end > start) {
            // The cap goes by the place in segments, not in result: when the last segment adds
            // nothing, no arc is round.
            result.push_back({start, end, segments[i].color, i + 1 == segments.size()});
            start = end;
        }
    }
    return result;
}

std::vector<RingGauge::Line> RingGauge::lines() const {
    // A size that cannot be drawn gives font sizes of 0 but still the same list of lines.
    const double unitSize = isUsable(size) ? size : 0;
    std::vector<Line> result;
    if (detail && !caption.isEmpty()) result.push_back({Line::Kind::caption, unitSize * 0.13});
    result.push_back({Line::Kind::value, unitSize * (detail ? 0.24 : 0.3)});
    if (detail)
        result.push_back({Line::Kind::detail, unitSize * 0.13});
    else if (!caption.isEmpty())
        result.push_back({Line::Kind::caption, unitSize * 0.13});
    return result;
}

QString RingGauge::accessibleText() const {
    // Each piece is compared only with the one before it, so a detail equal to the caption is
    // still read when a different value stands between them.
    QStringList pieces;
    // A ring with nothing to show has the dash for its caption and its
    // value: read once.
    for (const QString& piece : {caption, value + unit, detail.value_or(QString())})
        if (!piece.isEmpty() && (pieces.isEmpty() || pieces.back() != piece)) pieces << piece;
    return pieces.join(QLatin1Char(' '));
}

void RingGauge::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    if (!isUsable(size) || !std::isfinite(lineWidth) || lineWidth < 0) return;
    // The gauge is centred in rect but keeps its own size; it is not scaled to fit.
    const QRectF frame(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    // The pen is centred on the ellipse: with size 64 and line width 6 the ellipse is 58 across,
    // and the stroke's outer edge touches the frame.
    const QRectF ring = frame.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(resolve({ColorName::quaternary}, appearance), lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    for (const Arc& arc : arcs()) {
        QPainterPath path;
        // Qt counts degrees from three o'clock anticlockwise: the top is 90.
        path.arcMoveTo(ring, 90 - arc.start * 360);
        // A negative sweep runs clockwise. The arc from 0.25 to 0.5 starts at 90 - 90 = 0 degrees,
        // three o'clock, and sweeps -90 degrees to six o'clock.
        path.arcTo(ring, 90 - arc.start * 360, -(arc.end - arc.start) * 360);
        painter.setPen(QPen(resolve(arc.color, appearance), lineWidth, Qt::SolidLine,
                            arc.roundCap ? Qt::RoundCap : Qt::FlatCap));
        painter.drawPath(path);
    }

    // The centre: lines overlapping by one point, each shrunk to fit down to
    // 0.6 of its size.
    const double inset = lineWidth + 2;
    const QRectF inner = frame.adjusted(inset, inset, -inset, -inset);
    struct Laid {
        QString text;
        QString unitText;
        QFont font;
        QFont unitFont;
        ThemeColor color;
        double height;
    };
    std::vector<Laid> laid;
    for (const Line& line : lines()) {
        Laid item;
        item.color = {line.kind == Line::Kind::detail ? ColorName::secondary : ColorName::primary};
        switch (line.kind) {
        case Line::Kind::caption:
            // Drawn in capitals; read as written.
            item.text = localeUppercase(caption);
            item.font = Fonts::system(line.fontSize, QFont::Medium);
            break;
        case Line::Kind::detail:
            item.text = detail.value_or(QString());
            item.font = Fonts::system(line.fontSize);
            break;
        case Line::Kind::value:
            item.text = value;
            item.unitText = unit;
            item.font = Fonts::system(line.fontSize);
            item.unitFont = Fonts::system(size * 0.16);
            break;
        }
        const double natural =
            textWidth(item.text, item.font) + (item.unitText.isEmpty() ? 0 : textWidth(item.unitText, item.unitFont));
        // Value and unit are measured together and share one scale, so their proportion stays.
        // With 40 of room, text 50 wide is scaled by 0.8, and text 100 wide stops at 0.6 instead
        // of 0.4.
        if (natural > inner.width() && natural > 0) {
            const double scale = std::max(0.6, inner.width() / natural);
            item.font = Fonts::system(line.fontSize * scale, item.font.weight());
            if (!item.unitText.isEmpty()) item.unitFont = Fonts::system(size * 0.16 * scale);
        }
        item.height = lineHeight(item.font);
        laid.push_back(item);
    }
    // Each overlap takes one point off the block's height: three lines start from -2. This must
    // match the step of height - 1 at the end of the drawing loop, or the block is no longer
    // centred.
    double total = -1.0 * (static_cast<double>(laid.size()) - 1);
    for (const Laid& item : laid) total += item.height;
    double y = inner.center().y() - total / 2;
    for (const Laid& item : laid) {
        const QRectF lineRect(inner.left(), y, inner.width(), item.height);
        if (item.unitText.isEmpty()) {
            drawTextLine(painter, lineRect, item.text, item.font, resolve(item.color, appearance), Qt::AlignHCenter);
        } else {
            // Value and unit share the value's baseline.
            const double valueWidth = textWidth(item.text, item.font);
            const double unitWidth = textWidth(item.unitText, item.unitFont);
            const double left = lineRect.center().x() - (valueWidth + unitWidth) / 2;
            const QFontMetricsF valueMetrics(item.font);
            // drawText() at a point takes the baseline, not the top, so the font's box is centred
            // in the line and its ascent added.
            const double baseline = lineRect.top() + (lineRect.height() - valueMetrics.height()) / 2 + valueMetrics.ascent();
            painter.setPen(resolve(item.color, appearance));
            painter.setFont(item.font);
            painter.drawText(QPointF(left, baseline), item.text);
            painter.setFont(item.unitFont);
            painter.drawText(QPointF(left + valueWidth, baseline), item.unitText);
        }
        y += item.height - 1;
    }
    painter.restore();
}

} // namespace tavrick
