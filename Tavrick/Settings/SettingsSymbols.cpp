/*
 * Turns a symbol's name into a picture in one colour. A name the bundled SymbolIcons set has is
 * drawn there, and so is one that neither set has; the table here serves only names the bundled
 * set lacks. Such an outline is wrapped in an SVG, rendered at the device's pixel size and then
 * tinted. The icon function runs the same path once for each scale.
 */
#include "Settings/SettingsSymbols.h"

#include "Components/Style/SymbolIcons.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>
#include <map>

namespace tavrick::SettingsSymbols {

namespace {

// 16 by 16 outlines in the style of the bundled symbols: strokes of 1.3.
const std::map<QString, QByteArray>& ownSymbols() {
    static const std::map<QString, QByteArray> symbols = {
        {QStringLiteral("line.3.horizontal"), QByteArrayLiteral("<path d='M3 4.5h10M3 8h10M3 11.5h10'/>")},
        {QStringLiteral("menubar.rectangle"),
         QByteArrayLiteral("<rect x='1.8' y='2.8' width='12.4' height='10.4' rx='1.8'/><path d='M1.8 5.8h12.4'/>")},
        {QStringLiteral("desktopcomputer"),
         QByteArrayLiteral("<rect x='1.6' y='2.2' width='12.8' height='8.6' rx='1.4'/><path d='M8 10.8v2.6M5 13.6h6'/>")},
        {QStringLiteral("doc.on.doc"),
         QByteArrayLiteral("<rect x='5' y='4.6' width='8' height='9.6' rx='1.4'/><path d='M3 11.2V3.2a1.4 1.4 0 0 1 "
                           "1.4-1.4H10'/>")},
        {QStringLiteral("ellipsis.circle"),
         QByteArrayLiteral("<circle cx='8' cy='8' r='6.2'/><circle cx='5.2' cy='8' r='.5' fill='#000'/><circle "
                           "cx='8' cy='8' r='.5' fill='#000'/><circle cx='10.8' cy='8' r='.5' fill='#000'/>")},
        {QStringLiteral("bolt"), QByteArrayLiteral("<path d='M9 1.6 3.6 9h4l-1 5.4L12.4 7h-4z'/>")},
    };
    return symbols;
}

} // namespace

QPixmap pixmap(const QString& name, const QColor& color, int size, double devicePixelRatio) {
    const auto own = ownSymbols().find(name);
    // The bundled drawing wins when both sets have the name, so an entry in the table above never
    // replaces a bundled symbol.
    if (own == ownSymbols().end() || SymbolIcons::has(name))
        return SymbolIcons::pixmap(name, color, size, devicePixelRatio);
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16' "
                           "fill='none' stroke='#000' stroke-width='1.3' stroke-linecap='round' "
                           "stroke-linejoin='round'>" +
                           own->second + "</svg>";
    // The side in device pixels: size 16 at a ratio of 1.5 gives 24. At least 1, since a painter
    // can't open on an empty pixmap.
    const int side = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is changed and returned below.
        QPainter painter(&picture);
        QSvgRenderer renderer(svg);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // SourceIn keeps the coverage of what is drawn and replaces its colour, so the black in
        // the SVG never shows and the smooth edges stay.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), color);
    }
    // Set only after drawing, which counts in device pixels: 32 pixels at a ratio of 2 are then
    // laid out as 16.
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon icon(const QString& name, const QWidget* widget, int size) {
    // The colour is read once and fixed in the pixels: after a palette change the caller has to
    // ask for a new icon.
    const QColor color = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    QIcon result;
    result.addPixmap(pixmap(name, color, size, 1));
    result.addPixmap(pixmap(name, color, size, 2));
    return result;
}

} // namespace tavrick::SettingsSymbols
