#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// A point on the globe in degrees: x the longitude, y the latitude.
using LonLat = QPointF;

// The land of the world map: closed land rings and open border lines
// between countries, in degrees.
struct LandShapes {
    std::vector<std::vector<LonLat>> rings;
    std::vector<std::vector<LonLat>> borders;

    bool empty() const { return rings.empty() && borders.empty(); }
};

// The compact land file (see scripts/make-land-file): a header with counts,
// the payload's length and its CRC-32, then the point counts and int16
// quantized points.
namespace LandFile {
// The shapes, or nothing with the reason in `error` when the bytes are not a
// whole, undamaged land file.
std::optional<LandShapes> decode(const QByteArray& bytes, QString* error = nullptr);
// The bundled file, read once. A damaged one is logged and gives no land:
// the map then shows the places on an empty sea.
const LandShapes& world();
} // namespace LandFile

// The Equal Earth projection (an equal-area pseudocylindrical projection that
// shows the whole world with little distortion), in units of the unit sphere:
// x within ±maxX, y within ±maxY, north up.
namespace EqualEarth {
inline constexpr double maxX = 2.7066299836960743;
inline constexpr double maxY = 1.3173627591574133;
// Not-finite or out-of-range input gives nothing.
std::optional<QPointF> project(LonLat lonLat);
// The inverse; nothing outside the projected world.
std::optional<LonLat> unproject(QPointF point);
} // namespace EqualEarth

// Points along the great circle from `from` to `to`, about one every two
// degrees of arc, split into pieces where the arc crosses the antimeridian
// (each piece ends and starts exactly on ±180°). Coincident or not-finite
// ends give no piece.
std::vector<std::vector<LonLat>> greatCircle(LonLat from, LonLat to);

// What the map shows and where: a zoom over the whole projected world and
// the projected point at the middle of the view.
struct MapCamera {
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 24;

    double zoom = 1;
    QPointF center; // projected units

    // Pixels per projected unit for a view of `size`.
    double scale(QSizeF size) const;
    QPointF toScreen(QPointF projected, QSizeF size) const;
    QPointF fromScreen(QPointF screen, QSizeF size) const;
    // nothing when the point is not on the globe.
    std::optional<QPointF> screenPoint(LonLat lonLat, QSizeF size) const;
    std::optional<LonLat> lonLatAt(QPointF screen, QSizeF size) const;

    // The zoom kept within its bounds and the centre within the world.
    MapCamera clamped() const;
    // Zoomed by `factor` around a screen point, which stays where it is.
    MapCamera zoomedAround(double factor, QPointF screen, QSizeF size) const;
    MapCamera pannedBy(QPointF pixels, QSizeF size) const;

    // The automatic position: the whole world, closer in when every point
    // lies in a smaller part of it (with a margin), never past zoom 6.
    static MapCamera fitting(const std::vector<LonLat>& points, QSizeF size);

    bool operator==(const MapCamera&) const = default;
};

} // namespace tavrick
