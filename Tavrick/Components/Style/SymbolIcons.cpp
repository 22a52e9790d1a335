#include "Components/Style/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

// Resources of a static library are registered by hand.
static void registerComponentResources() {
    Q_INIT_RESOURCE(Components);
}

namespace tavrick {

namespace {

QString resourcePath(const QString& symbolName) {
    return QStringLiteral(":/components/icons/%1.svg").arg(symbolName);
}

QSvgRenderer* renderer(const QString& symbolName) {
    static const bool registered = (registerComponentResources(), true);
    (void)registered;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(symbolName);
    if (found != renderers.end()) return found->get();
    std::shared_ptr<QSvgRenderer> made;
    // Only names of plain symbol characters reach the resource system.
    const bool plainName = !symbolName.isEmpty() && !symbolName.contains(QLatin1Char('/'));
    if (plainName && QFile::exists(resourcePath(symbolName)))
        made = std::make_shared<QSvgRenderer>(resourcePath(symbolName));
    if (made && !made->isValid()) made.reset();
    renderers.insert(symbolName, made);
    return made.get();
}

} // namespace

bool SymbolIcons::has(const QString& symbolName) {
    return renderer(symbolName) != nullptr;
}

void SymbolIcons::paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& color) {
    if (rect.isEmpty() || !std::isfinite(rect.width()) || !std::isfinite(rect.height())) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = std::max(1, static_cast<int>(std::ceil(std::max(rect.width(), rect.height()))));
    const QPixmap image = pixmap(symbolName, color, side, ratio);
    painter.drawPixmap(rect, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
}

QPixmap SymbolIcons::pixmap(const QString& symbolName, const QColor& color, int size, double devicePixelRatio) {
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int pixels = std::max(1, static_cast<int>(std::lround(size * ratio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer* svg = renderer(symbolName);
    if (!svg) svg = renderer(QStringLiteral("info.circle"));
    if (svg) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the symbol's shape, take the colour asked for.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(ratio);
    return result;
}

QIcon SymbolIcons::genericExecutable() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (!themed.isNull()) return themed;
    return bundledGenericExecutable();
}

QIcon SymbolIcons::bundledGenericExecutable() {
    static const bool registered = (registerComponentResources(), true);
    (void)registered;
    // Made once: each icon made from the file parses the drawing again, and
    // a list of apps asks for it once per row. Kept past the application's
    // end, as icons may outlive it in statics.
    static const QIcon* const icon = new QIcon(QStringLiteral(":/components/icons/application-x-executable.svg"));
    return *icon;
}

} // namespace tavrick
