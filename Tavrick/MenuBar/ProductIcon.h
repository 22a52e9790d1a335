#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace tavrick {

// The product's mark: a horseshoe, open end down, drawn from a generated
// outline in a design space of 1024 units (y down). Computed once.
struct ProductIconGeometry {
    // The centre line: the left leg, the arch, the right leg (151 points).
    std::vector<QPointF> centre;
    // The shoe's width at each centre point: wider at the heels.
    std::vector<double> widths;
    // The outer edge up the left leg and over, then the inner edge back.
    std::vector<QPointF> outline;
    // Six four-corner nail holes, each followed by its mirror.
    std::vector<std::vector<QPointF>> holes;
    // The smallest rectangle holding the outline.
    QRectF bounds;

    static const ProductIconGeometry& shared();
};

// The outline and holes mapped into a box `height` high (width following the
// proportions) with its top-left corner at the origin, filled even-odd.
QPainterPath productIconPath(double height);

// The icon as its image: 16 high, its width the outline's proportion rounded
// up, filled in black (the template form hosts tint), at a device pixel ratio.
QImage productIcon(double devicePixelRatio = 1);
// The width of that image in device-independent pixels.
int productIconWidth();

// The icon centred in a transparent square of `sidePixels` device pixels, as
// large as it goes with a small margin, in one colour: a tray item's picture.
QImage paintProductIcon(int sidePixels, const QColor& color, double devicePixelRatio = 1);

// The application's icon as an SVG document: the shoe on a dark rounded
// tile, so that it reads on light and dark backgrounds alike. The packaged
// icon file holds exactly this text.
QString productIconSvg();

// The accessible name of the icon: "Tavrick".
QString productIconAccessibleName();

} // namespace tavrick
