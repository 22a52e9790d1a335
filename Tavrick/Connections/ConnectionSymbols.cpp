/*
 * Draws one-colour symbols from bundled SVG resources and leaves names without a valid file there
 * to SymbolIcons. Painting into a rectangle and building an icon both go through pixmap(), which
 * fetches a renderer from a process-wide cache, renders the shape and then colours it. The first
 * lookup registers the resources, so callers need no set-up step. The cache has no lock, so calls
 * belong on one thread.
 */
#include "Connections/ConnectionSymbols.h"

#include "Components/Style/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

// Resources of a static library are registered by hand.
static void registerConnectionResources() {
    // Qt does not allow this macro inside a namespace, so the helper has to stay outside tavrick.
    Q_INIT_RESOURCE(Connections);
}

namespace tavrick {

void ensureConnectionResources() {
    static const bool registered = (registerConnectionResources(), true);
    (void)registered;
}

namespace {

QSvgRenderer* renderer(const QString& name) {
    ensureConnectionResources();
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    if (auto found = renderers.find(name); found != renderers.end()) return found->get();
    std::shared_ptr<QSvgRenderer> made;
    const QString path = QStringLiteral(":/connections/icons/%1.svg").arg(name);
    // A slash would let a name reach into another resource folder, so such names count as not
    // bundled.
    if (!name.contains(QLatin1Char('/')) && QFile::exists(path)) made = std::make_shared<QSvgRenderer>(path);
    if (made && !made->isValid()) made.reset();
    // Misses are stored as null too, so an unknown name is checked only once.
    renderers.insert(name, made);
    return made.get();
}

} // namespace

QPixmap ConnectionSymbols::pixmap(const QString& name, const QColor& color, int size, double devicePixelRatio) {
    QSvgRenderer* svg = renderer(name);
    if (!svg) return SymbolIcons::pixmap(name, color, size, devicePixelRatio);
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int pixels = std::max(1, static_cast<int>(std::lround(size * ratio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the coverage already drawn and replaces its colour, so the SVG's own
        // colours do not matter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(ratio);
    return result;
}

void ConnectionSymbols::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    if (rect.isEmpty() || !std::isfinite(rect.width()) || !std::isfinite(rect.height())) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is a square on the longer edge, rounded up: a rectangle of 10.2 by 8 gives 11,
    // which drawPixmap then scales to the rectangle.
    const int side = std::max(1, static_cast<int>(std::ceil(std::max(rect.width(), rect.height()))));
    const QPixmap image = pixmap(name, color, side, ratio);
    painter.drawPixmap(rect, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
}

QIcon ConnectionSymbols::icon(const QString& name, const QColor& color) {
    QIcon icon;
    for (double ratio : {1.0, 2.0}) icon.addPixmap(pixmap(name, color, 16, ratio));
    return icon;
}

} // namespace tavrick
