/*
 * Computes a horseshoe with nail holes as plain points and draws it at the sizes asked for. The
 * geometry is built on first use, then shared and only read. Every drawing goes through
 * productIconPath, which moves the shape's top left to the origin and scales it to a height. The
 * two image functions fill that path, while the SVG function writes its points out as text.
 */
#include "MenuBar/ProductIcon.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrick {

namespace {

// Gives the free functions here a tr() with its own translation context.
class ProductIconTexts {
    Q_DECLARE_TR_FUNCTIONS(ProductIconTexts)
};

// The centre line has 151 points: 30 from the left leg, 91 from the arch and 30 from the right
// leg. Changing a sample count below means changing this too, as the loops index the points by it.
constexpr int lastIndex = 150;

// A point on a cubic Bézier curve: t = 0 gives p0 and t = 1 gives p3.
QPointF cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

double length(QPointF p) {
    return std::hypot(p.x(), p.y());
}

// The centre line's direction at a point, from its neighbours.
QPointF tangent(const std::vector<QPointF>& centre, int k) {
    // Clamping makes the two ends use their single neighbour. The result is not of unit length, so
    // callers normalise it.
    return centre[static_cast<std::size_t>(std::min(k + 1, lastIndex))] -
           centre[static_cast<std::size_t>(std::max(k - 1, 0))];
}

ProductIconGeometry makeGeometry() {
    ProductIconGeometry shape;
    // The left leg rises from its heel to the arch; the arch turns over the
    // top; the right leg is the left one mirrored, walked down.
    std::vector<QPointF> leg;
    for (int i = 0; i <= 30; ++i)
        leg.push_back(cubic({290, 735}, {273, 670.6}, {256, 585.5}, {256, 505}, i / 30.0));
    // The leg's last point, (256, 505), is left out because the arch starts on it; a doubled point
    // would break the count.
    shape.centre.assign(leg.begin(), leg.end() - 1);
    for (int j = 0; j <= 90; ++j) {
        // With y growing downwards, angles from 180 to 360 degrees pass over the top: j = 45 gives
        // 270 degrees and the point (512, 249).
        const double angle = (180.0 + 2.0 * j) * std::numbers::pi / 180.0;
        shape.centre.emplace_back(512 + 256 * std::cos(angle), 505 + 256 * std::sin(angle));
    }
    // Mirrors about x = 512. The first reversed point is skipped, since its mirror (768, 505)
    // already ended the arch.
    for (auto it = leg.rbegin() + 1; it != leg.rend(); ++it) shape.centre.emplace_back(1024 - it->x(), it->y());

    // The heels widen over the last 21 points of each leg.
    for (int k = 0; k <= lastIndex; ++k) {
        const double fromEnd = std::min(k, lastIndex - k);
        // 150 * 0.14 is 21. The very end has heel 1 and width 155.76, 7 points in it is 2/3 and
        // 147.84, and from 21 points on the width stays 132.
        const double heel = std::max(0.0, 1 - fromEnd / (lastIndex * 0.14));
        shape.widths.push_back(132 * (1 + 0.18 * heel));
    }

    std::vector<QPointF> inner;
    for (int k = 0; k <= lastIndex; ++k) {
        const QPointF t = tangent(shape.centre, k);
        // Points to the outer side of the shoe: left on the rising leg, up at the top.
        const QPointF normal = QPointF(t.y(), -t.x()) / std::max(length(t), 1.0);
        const auto index = static_cast<std::size_t>(k);
        shape.outline.push_back(shape.centre[index] + normal * shape.widths[index] / 2);
        inner.push_back(shape.centre[index] - normal * shape.widths[index] / 2);
    }
    // The outer edge runs forwards and the inner one backwards, so together they form one loop
    // that crosses straight over at each heel.
    shape.outline.insert(shape.outline.end(), inner.rbegin(), inner.rend());

    // Three nail holes down each side, 55 along the shoe and 70 across.
    for (double fraction : {0.1, 0.2, 0.3}) {
        // Gives 15, 30 and 45, paired with 135, 120 and 105 on the other leg.
        const int index = static_cast<int>(fraction * (lastIndex + 1));
        for (int c : {index, lastIndex - index}) {
            const QPointF t = tangent(shape.centre, c);
            const QPointF unit = t / std::max(length(t), 1.0);
            const QPointF along = unit * 27.5;
            const QPointF across = QPointF(unit.y(), -unit.x()) * 35;
            const QPointF centre = shape.centre[static_cast<std::size_t>(c)];
            // The corners go round the rectangle in order; another order would make the sides
            // cross.
            shape.holes.push_back(
                {centre + across + along, centre + across - along, centre - along - across, centre + along - across});
        }
    }

    // Starts from a real point, because the coordinates are all positive and a start at zero would
    // pin left and top there.
    double left = shape.outline.front().x(), right = left;
    double top = shape.outline.front().y(), bottom = top;
    for (const QPointF& p : shape.outline) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    shape.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    return shape;
}

constexpr double iconHeight = 16;

} // namespace

const ProductIconGeometry& ProductIconGeometry::shared() {
    static const ProductIconGeometry geometry = makeGeometry();
    return geometry;
}

QPainterPath productIconPath(double height) {
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    const double scale = height / shape.bounds.height();
    const QPointF origin = shape.bounds.topLeft();
    auto polygon = [&](const std::vector<QPointF>& points) {
        QPolygonF mapped;
        for (const QPointF& p : points) mapped << (p - origin) * scale;
        // The SVG text has no close command, so this repeated point is what leads each polygon
        // back to its start.
        mapped << mapped.front();
        return mapped;
    };
    QPainterPath path;
    // Odd-even filling leaves the holes empty whichever way their corners run.
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon(shape.outline));
    path.closeSubpath();
    for (const auto& hole : shape.holes) {
        path.addPolygon(polygon(hole));
        path.closeSubpath();
    }
    return path;
}

int productIconWidth() {
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    // Rounded up so that the right edge is not cut off.
    return static_cast<int>(std::ceil(shape.bounds.width() * iconHeight / shape.bounds.height()));
}

QImage productIcon(double devicePixelRatio) {
    // NaN, infinite, non-positive and oversized ratios fall back to 1, which bounds the image
    // size. A ratio of 2 gives 32 pixels of height.
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 && devicePixelRatio <= 16
                             ? devicePixelRatio
                             : 1.0;
    QImage image(static_cast<int>(std::ceil(productIconWidth() * ratio)),
                 static_cast<int>(std::ceil(iconHeight * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.fillPath(productIconPath(iconHeight), Qt::black);
    }
    // Set after painting: QPainter applies an image's own ratio, which would add to the explicit
    // scale above.
    image.setDevicePixelRatio(ratio);
    image.setText(QStringLiteral("Description"), productIconAccessibleName());
    return image;
}

QImage paintProductIcon(int sidePixels, const QColor& color, double devicePixelRatio) {
    const int side = std::clamp(sidePixels, 1, 1024);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    const double margin = side * 0.08;
    const double room = side - 2 * margin;
    // Takes the tighter of the two limits and keeps the proportions. A side of 100 leaves 84 for
    // both width and height.
    const double height = std::min(room, room * shape.bounds.height() / shape.bounds.width());
    const double width = height * shape.bounds.width() / shape.bounds.height();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate((side - width) / 2, (side - height) / 2);
        painter.fillPath(productIconPath(height), color);
    }
    // The side is already in pixels, so the ratio changes only the size at which the image is
    // shown, not how much is allocated.
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    image.setDevicePixelRatio(ratio);
    return image;
}

QString productIconSvg() {
    constexpr double side = 256;
    constexpr double shoeHeight = 150;
    const QPainterPath shoe = productIconPath(shoeHeight);
    const QRectF box = shoe.boundingRect();
    // Centres the shoe, then lowers it by 6: its top lies at (256 - 150) / 2 + 6 = 59.
    const QPointF offset((side - box.width()) / 2, (side - box.height()) / 2 + 6);
    // QString::number ignores the user's locale, so the decimal sign is the point that SVG needs.
    auto number = [](double value) { return QString::number(value, 'f', 2); };
    QString d;
    for (int i = 0; i < shoe.elementCount(); ++i) {
        const QPainterPath::Element element = shoe.elementAt(i);
        // The path is made of polygons alone, so moves and lines cover every element; a curve
        // added to it would need its own command here.
        d += element.isMoveTo() ? QStringLiteral("M") : QStringLiteral("L");
        d += number(element.x + offset.x()) + QLatin1Char(' ') + number(element.y + offset.y());
    }
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
               "<defs><linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
               "<stop offset=\"0\" stop-color=\"#3a4656\"/><stop offset=\"1\" stop-color=\"#1c232c\"/>"
               "</linearGradient></defs>\n"
               "<rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"54\" fill=\"url(#tile)\"/>\n"
               "<path fill=\"#f2c14e\" fill-rule=\"evenodd\" d=\"%1\"/>\n"
               "</svg>\n")
        .arg(d);
}

QString productIconAccessibleName() {
    //: The accessible name of the product's icon in the panel: the application's name
    return ProductIconTexts::tr("Tavrick");
}

} // namespace tavrick
