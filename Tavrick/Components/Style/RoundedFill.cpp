/*
 * Paints a solid rounded rectangle on the raster engine from four copies of one cached disc's
 * quarters plus plain rectangle fills, and leaves the other cases to QPainter's own path drawing.
 * fillRoundedRect drops unusable input, chooses between the two ways, rounds the edges to device
 * pixels, then lays the corners, the strips between them and the middle. Coordinates stay in
 * logical units throughout, so the scale goes along to corners and fillBands, which need sizes in
 * device pixels.
 */
#include "Components/Style/RoundedFill.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

void drawPath(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

// The four corners, each `size` device pixels square, as one disc of that
// radius in `color` on a transparent square; shared through Qt's pixmap cache.
QPixmap corners(int size, const QColor& color, double scale) {
    // The key holds the size and the full colour with alpha as 16 hex digits. The scale is left
    // out because the pixels depend only on the device size.
    const QString key = QStringLiteral("tavrick-rounded-corner-%1-%2").arg(size).arg(color.rgba64(), 16, 16,
                                                                                      QLatin1Char('0'));
    QPixmap found;
    if (!QPixmapCache::find(key, &found)) {
        QImage image(2 * size, 2 * size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is moved into the pixmap; an image
            // must not be given away while it is painted on.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(0, 0, 2.0 * size, 2.0 * size));
        }
        found = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, found);
    }
    // Set after the cache lookup: the pixmap detaches here, so the cached copy keeps its own ratio
    // and can serve another scale.
    found.setDevicePixelRatio(scale);
    return found;
}

// Fills `rect` (on whole device pixels) in bands of at most
// roundedFillBandRows device rows.
void fillBands(QPainter& painter, const QRectF& rect, const QColor& color, double scale) {
    const double band = roundedFillBandRows / scale;
    // The half-pixel margin stops rounding errors in `top` from adding an empty last band. At
    // scale 2 a height of 75 is 150 rows: bands of 32, 32 and 11 units, or 64, 64 and 22 rows.
    for (double top = rect.top(); top < rect.bottom() - 0.5 / scale; top += band)
        painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), color);
}

} // namespace

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    if (!color.isValid() || color.alpha() == 0) return;
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    // A bad radius costs only the rounding: the rectangle is still filled, with square corners.
    if (!std::isfinite(radius) || radius < 0) radius = 0;

    const QTransform transform = painter.deviceTransform();
    const double scale = transform.m11();
    const QPaintEngine* engine = painter.paintEngine();
    // The quick way needs one positive scale for both axes, because the corner picture is square
    // and has a single pixel ratio. The limits of 1e6 keep the integer sizes below in range at
    // ordinary scales.
    if (!engine || engine->type() != QPaintEngine::Raster || transform.type() > QTransform::TxScale ||
        !(scale > 0) || std::abs(scale - transform.m22()) > 1e-9 || std::abs(rect.left()) > 1e6 ||
        std::abs(rect.top()) > 1e6 || rect.width() > 1e6 || rect.height() > 1e6) {
        drawPath(painter, rect, radius, color);
        return;
    }

    // Whole device pixels, so that the pieces meet without seams or overlaps.
    const auto snap = [scale](double value) { return std::round(value * scale) / scale; };
    // Each edge is rounded by itself, not the size, so rectangles that share an edge still share
    // it afterwards. At scale 1.5 an edge at 11 lies at 16.5, goes to 17 and comes back as 11.33.
    const QRectF whole(QPointF(snap(rect.left()), snap(rect.top())), QPointF(snap(rect.right()), snap(rect.bottom())));
    const int deviceWidth = static_cast<int>(std::lround(whole.width() * scale));
    const int deviceHeight = static_cast<int>(std::lround(whole.height() * scale));
    // A sliver can round away: at scale 1, edges at 10.1 and 10.4 both become 10 and nothing is
    // drawn.
    if (deviceWidth <= 0 || deviceHeight <= 0) return;
    // Corners wider than half the shape become elliptical, as drawRoundedRect
    // draws them: the path draws those (pills, not cards).
    if (2 * radius * scale > std::min(deviceWidth, deviceHeight)) {
        drawPath(painter, rect, radius, color);
        return;
    }
    const int cornerSize = static_cast<int>(std::lround(radius * scale));

    painter.save();
    // The edges already lie on pixel borders, and smooth scaling could mix in pixels from the
    // neighbouring quarter of the disc.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A radius under half a device pixel, such as 0.2 at scale 2, rounds to no corner at all.
    if (cornerSize == 0) {
        fillBands(painter, whole, color, scale);
        painter.restore();
        return;
    }
    const double c = cornerSize / scale;
    const QPixmap disc = corners(cornerSize, color, scale);
    const QSizeF size(c, c);
    const double s = cornerSize;
    // Source rectangles count the pixmap's own pixels, targets logical units: `c` units cover
    // exactly `s` device pixels, so the quarter is copied one to one.
    painter.drawPixmap(QRectF(whole.topLeft(), size), disc, QRectF(0, 0, s, s));
    painter.drawPixmap(QRectF(QPointF(whole.right() - c, whole.top()), size), disc, QRectF(s, 0, s, s));
    painter.drawPixmap(QRectF(QPointF(whole.left(), whole.bottom() - c), size), disc, QRectF(0, s, s, s));
    painter.drawPixmap(QRectF(QPointF(whole.right() - c, whole.bottom() - c), size), disc, QRectF(s, s, s, s));
    // The strips between the corners, then the full-width middle.
    const double inner = whole.width() - 2 * c;
    // Nothing lies between corners that meet, as with a width of 16 pixels and corners of 8.
    if (inner > 0) {
        fillBands(painter, QRectF(whole.left() + c, whole.top(), inner, c), color, scale);
        fillBands(painter, QRectF(whole.left() + c, whole.bottom() - c, inner, c), color, scale);
    }
    if (whole.height() - 2 * c > 0)
        fillBands(painter, QRectF(whole.left(), whole.top() + c, whole.width(), whole.height() - 2 * c), color, scale);
    painter.restore();
}

} // namespace tavrick
