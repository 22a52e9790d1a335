/*
 * Turns the packed land file into longitude and latitude shapes, projects degrees to the Equal
 * Earth plane and back, cuts great circles into drawable pieces, and works out how a map view
 * moves and zooms. A coordinate passes through two stages: EqualEarth::project gives units of the
 * unit sphere with north up, then MapCamera::toScreen gives pixels with y growing downwards;
 * fromScreen and unproject undo them in reverse order. The camera methods change no state: each
 * returns a new camera, and the ones that move or zoom end in clamped(). Failures are empty
 * results, not exceptions.
 */
#include "Connections/WorldGeometry.h"

#include "Connections/ConnectionSymbols.h"

#include "History/Format/Crc32.h"

#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace tavrick {

Q_LOGGING_CATEGORY(worldMapLog, "tavrick.connections.map")

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degrees = 180 / pi;

constexpr char magic[4] = {'T', 'V', 'L', 'D'};
constexpr std::size_t headerSize = 28;
// Far above the bundled file's 80,000 points: a count past it is damage.
constexpr std::uint32_t pointLimit = 4'000'000;

// Reads through a plain byte pointer because the fields need not be aligned for T;
// qFromLittleEndian accepts any address and swaps bytes on a big-endian machine.
template <typename T>
T readLE(const char* at) {
    return qFromLittleEndian<T>(at);
}

bool fail(QString* error, const QString& reason) {
    if (error) *error = reason;
    return false;
}

} // namespace

// The checks run in an order that matters: the size before any header field is read, the limits
// and lengths before the checksum, and the checksum before any payload value is used. Nothing is
// allocated for the shapes until all of them have passed.
std::optional<LandShapes> LandFile::decode(const QByteArray& bytes, QString* error) {
    auto refuse = [&](const QString& reason) {
        fail(error, reason);
        return std::optional<LandShapes>();
    };
    if (static_cast<std::size_t>(bytes.size()) < headerSize) return refuse(QStringLiteral("shorter than its header"));
    const char* data = bytes.constData();
    if (!std::equal(magic, magic + 4, data)) return refuse(QStringLiteral("not a land file"));
    if (readLE<std::uint16_t>(data + 4) != 1) return refuse(QStringLiteral("a version this program does not read"));
    const std::uint32_t rings = readLE<std::uint32_t>(data + 8);
    const std::uint32_t borders = readLE<std::uint32_t>(data + 12);
    const std::uint32_t points = readLE<std::uint32_t>(data + 16);
    const std::uint32_t payloadSize = readLE<std::uint32_t>(data + 20);
    const std::uint32_t payloadCrc = readLE<std::uint32_t>(data + 24);
    const std::uint64_t available = static_cast<std::uint64_t>(bytes.size()) - headerSize;
    if (payloadSize != available) return refuse(QStringLiteral("truncated or padded: %1 bytes where the header says %2")
                                                     .arg(available).arg(payloadSize));
    if (points > pointLimit || rings > pointLimit || borders > pointLimit)
        return refuse(QStringLiteral("counts out of range"));
    // Widened to 64 bits so the sums below cannot wrap. Each line has a 4-byte count and each
    // point two 2-byte numbers: 2 rings, 1 border and 10 points need 3 * 4 + 10 * 4 = 52 bytes of
    // payload.
    const std::uint64_t lines = std::uint64_t(rings) + borders;
    if (lines * 4 + std::uint64_t(points) * 4 != payloadSize)
        return refuse(QStringLiteral("the counts do not match the payload's length"));
    const auto payload = std::span(reinterpret_cast<const std::uint8_t*>(data + headerSize), payloadSize);
    // The checksum covers the payload only, not the header's own fields.
    if (crc32(payload) != payloadCrc) return refuse(QStringLiteral("damaged: the checksum does not match"));

    LandShapes shapes;
    const char* counts = data + headerSize;
    const char* at = counts + lines * 4;
    std::uint64_t used = 0;
    // Two cursors move through the payload: `counts` is indexed by line, while `at` runs on
    // through the points of all lines without a reset. Rings come first and borders after them, so
    // the line number alone decides which list a shape joins.
    for (std::uint64_t line = 0; line < lines; ++line) {
        const std::uint32_t count = readLE<std::uint32_t>(counts + line * 4);
        // Tested before the reserve and the reads, so a bad count can neither ask for a huge
        // allocation nor take `at` past the end. `used` is 64 bits wide, so adding a 32-bit count
        // cannot wrap.
        if (used + count > points) return refuse(QStringLiteral("a line runs past the points"));
        used += count;
        std::vector<LonLat> shape;
        shape.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i, at += 4) {
            // 32767 stands for 180 degrees here and for 90 in the latitude, so a longitude step is
            // about 0.0055 degrees and a latitude step half that.
            const double lon = readLE<std::int16_t>(at) * 180.0 / 32767.0;
            const double lat = readLE<std::int16_t>(at + 2) * 90.0 / 32767.0;
            shape.emplace_back(lon, lat);
        }
        (line < rings ? shapes.rings : shapes.borders).push_back(std::move(shape));
    }
    if (used != points) return refuse(QStringLiteral("the lines do not use every point"));
    return shapes;
}

const LandShapes& LandFile::world() {
    // Decoded on the first call and kept until the program ends. A failure is kept too: it is
    // logged once and later calls return the same empty shapes without trying again.
    static const LandShapes shapes = [] {
        ensureConnectionResources();
        const QString path = QStringLiteral(":/connections/land.bin");
        QFile file(path);
        // This reason stands when the file cannot be opened, as decode then never runs to replace
        // it.
        QString error = QStringLiteral("missing");
        std::optional<LandShapes> decoded;
        if (file.open(QIODevice::ReadOnly)) decoded = decode(file.readAll(), &error);
        if (!decoded) {
            qCWarning(worldMapLog, "The world map's land file %s is refused (%s): the map shows no land.",
                      qPrintable(path), qPrintable(error));
            return LandShapes{};
        }
        return std::move(*decoded);
    }();
    return shapes;
}

namespace EqualEarth {

namespace {
constexpr double A1 = 1.340264, A2 = -0.081106, A3 = 0.000893, A4 = 0.003796;
const double M = std::sqrt(3.0) / 2;

// The projected y for the parametric angle t. The powers are t, t^3, t^7 and t^9, which is why t6
// is factored out; derivative() is its exact slope and must change along with it.
double polynomial(double t) {
    const double t2 = t * t, t6 = t2 * t2 * t2;
    return t * (A1 + A2 * t2 + t6 * (A3 + A4 * t2));
}
double derivative(double t) {
    const double t2 = t * t, t6 = t2 * t2 * t2;
    return A1 + 3 * A2 * t2 + t6 * (7 * A3 + 9 * A4 * t2);
}
} // namespace

std::optional<QPointF> project(LonLat lonLat) {
    const double lon = lonLat.x(), lat = lonLat.y();
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lon) > 180 || std::abs(lat) > 90) return std::nullopt;
    // t is the parametric angle, not the latitude. At latitude 90 it is 60 degrees, whose cosine
    // is 0.5, so a pole becomes a line about 1.60 to each side of the middle instead of a point;
    // the equator reaches 2.71.
    const double t = std::asin(M * std::sin(lat / degrees));
    const double x = 2 * std::sqrt(3.0) * (lon / degrees) * std::cos(t) / (3 * derivative(t));
    return QPointF(x, polynomial(t));
}

std::optional<LonLat> unproject(QPointF point) {
    const double x = point.x(), y = point.y();
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(y) > maxY + 1e-9) return std::nullopt;
    // Newton's method, as the polynomial has no simple inverse. Near zero the slope is about A1,
    // so y / A1 starts close to the answer; the loop ends once a step is below 1e-12, or after 12
    // rounds.
    double t = y / A1;
    for (int i = 0; i < 12; ++i) {
        const double step = (polynomial(t) - y) / derivative(t);
        t -= step;
        if (std::abs(step) < 1e-12) break;
    }
    const double cosT = std::cos(t);
    if (cosT <= 0) return std::nullopt;
    const double lon = 3 * x * derivative(t) / (2 * std::sqrt(3.0) * cosT) * degrees;
    // Rounding at a pole can make the quotient slightly more than 1, for which asin would give
    // NaN.
    const double lat = std::asin(std::clamp(std::sin(t) / M, -1.0, 1.0)) * degrees;
    // The world's sides are curved, so a point can lie within maxX and maxY and still be off the
    // globe. Near the top edge, x = 2.7 works out at about 303 degrees and gives nothing.
    if (!std::isfinite(lon) || std::abs(lon) > 180 + 1e-9) return std::nullopt;
    return LonLat(std::clamp(lon, -180.0, 180.0), lat);
}

} // namespace EqualEarth

std::vector<std::vector<LonLat>> greatCircle(LonLat from, LonLat to) {
    std::vector<std::vector<LonLat>> pieces;
    for (LonLat p : {from, to})
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > 180 || std::abs(p.y()) > 90)
            return pieces;
    struct V {
        double x, y, z;
    };
    auto vector = [](LonLat p) {
        const double lon = p.x() / degrees, lat = p.y() / degrees;
        return V{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    };
    const V a = vector(from), b = vector(to);
    // For unit vectors the dot product is the cosine of the angle between them, and the length of
    // the cross product below is its sine.
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    // An axis perpendicular to both ends; for antipodes, any great circle
    // through them will do: the one through the poles (or the equator's).
    V axis{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    double axisLength = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // atan2 stays exact for ends close together, where acos of the dot would not.
    const double angle = std::atan2(axisLength, dot);
    // Ends within a few centimetres of each other: no line.
    if (angle < 1e-8) return pieces;
    if (axisLength < 1e-9) {
        axis = std::abs(a.z) < 0.9 ? V{-a.y, a.x, 0} : V{1, 0, 0};
        axisLength = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    }
    axis = {axis.x / axisLength, axis.y / axisLength, axis.z / axisLength};
    // The direction of travel at `a`, in the plane of the circle.
    const V along{axis.y * a.z - axis.z * a.y, axis.z * a.x - axis.x * a.z, axis.x * a.y - axis.y * a.x};
    // A 90 degree arc gets 45 steps, while one of 3 degrees would get 2 and is raised to 4.
    const int steps = std::clamp(static_cast<int>(std::ceil(angle * degrees / 2)), 4, 100);
    std::vector<LonLat> current;
    LonLat previous;
    for (int i = 0; i <= steps; ++i) {
        const double s = angle * i / steps;
        // At s = 0 this is `a`, and at s = angle it is `b`.
        const V p{a.x * std::cos(s) + along.x * std::sin(s), a.y * std::cos(s) + along.y * std::sin(s),
                  a.z * std::cos(s) + along.z * std::sin(s)};
        LonLat point(std::atan2(p.y, p.x) * degrees, std::asin(std::clamp(p.z, -1.0, 1.0)) * degrees);
        // The given ends replace the computed ones, so the line meets them exactly. This comes
        // before the crossing test, which must see the longitude as given: atan2 may return 180
        // for an end at -180.
        if (i == steps) point = to;
        if (i == 0) point = from;
        if (!current.empty() && std::abs(point.x() - previous.x()) > 180) {
            // Crossing the antimeridian: end on this side at ±180 and start
            // again on the other, at the latitude where the arc crosses.
            const double side = previous.x() > 0 ? 180 : -180;
            // From (179, 10) to (-179, 12) the new longitude unwraps to 181, f is (180 - 179) /
            // (181 - 179) = 0.5 and the latitude 11: one piece ends at (180, 11) and the next
            // starts at (-180, 11). A step from exactly 180 to -180 makes f 0 / 0, and the
            // previous latitude is used.
            const double unwrapped = point.x() + (side > 0 ? 360 : -360);
            const double f = (side - previous.x()) / (unwrapped - previous.x());
            const double lat = previous.y() + (point.y() - previous.y()) * (std::isfinite(f) ? f : 0);
            current.emplace_back(side, lat);
            pieces.push_back(std::move(current));
            current = {LonLat(-side, lat)};
        }
        current.push_back(point);
        previous = point;
    }
    if (current.size() >= 2) pieces.push_back(std::move(current));
    return pieces;
}

double MapCamera::scale(QSizeF size) const {
    // The tighter side decides. A 1000 by 500 view allows 184.7 pixels per unit across and 189.8
    // down, so at zoom 1 the scale is 184.7 * 0.96 = 177.3. The lower limit keeps the scale above
    // zero for an empty view, since fromScreen and pannedBy divide by it.
    const double fit = std::min(size.width() / (2 * EqualEarth::maxX), size.height() / (2 * EqualEarth::maxY));
    return std::max(fit, 1e-6) * 0.96 * zoom;
}

QPointF MapCamera::toScreen(QPointF projected, QSizeF size) const {
    const double s = scale(size);
    return QPointF(size.width() / 2 + (projected.x() - center.x()) * s,
                   size.height() / 2 - (projected.y() - center.y()) * s);
}

QPointF MapCamera::fromScreen(QPointF screen, QSizeF size) const {
    const double s = scale(size);
    return QPointF(center.x() + (screen.x() - size.width() / 2) / s,
                   center.y() - (screen.y() - size.height() / 2) / s);
}

std::optional<QPointF> MapCamera::screenPoint(LonLat lonLat, QSizeF size) const {
    const std::optional<QPointF> projected = EqualEarth::project(lonLat);
    if (!projected) return std::nullopt;
    return toScreen(*projected, size);
}

std::optional<LonLat> MapCamera::lonLatAt(QPointF screen, QSizeF size) const {
    return EqualEarth::unproject(fromScreen(screen, size));
}

MapCamera MapCamera::clamped() const {
    MapCamera c = *this;
    // std::clamp passes NaN through, so values that are not finite are replaced first.
    c.zoom = std::isfinite(c.zoom) ? std::clamp(c.zoom, minZoom, maxZoom) : minZoom;
    // The centre may go as far as the world's edge, no farther.
    const double x = std::isfinite(c.center.x()) ? c.center.x() : 0;
    const double y = std::isfinite(c.center.y()) ? c.center.y() : 0;
    c.center = QPointF(std::clamp(x, -EqualEarth::maxX, EqualEarth::maxX),
                       std::clamp(y, -EqualEarth::maxY, EqualEarth::maxY));
    return c;
}

MapCamera MapCamera::zoomedAround(double factor, QPointF screen, QSizeF size) const {
    if (!std::isfinite(factor) || factor <= 0) return *this;
    const QPointF anchor = fromScreen(screen, size);
    MapCamera c = *this;
    c.zoom = std::clamp(zoom * factor, minZoom, maxZoom);
    // Keep the projected point under `screen` where it was.
    const double s = c.scale(size);
    // In a 1000 by 500 view at zoom 1, doubling the zoom around (750, 250) has its anchor at x =
    // 250 / 177.3 = 1.41, and the centre moves to 1.41 - 250 / 354.7 = 0.705. If clamped() then
    // has to pull the centre back to the world's edge, the anchor does shift.
    c.center = QPointF(anchor.x() - (screen.x() - size.width() / 2) / s,
                       anchor.y() + (screen.y() - size.height() / 2) / s);
    return c.clamped();
}

MapCamera MapCamera::pannedBy(QPointF pixels, QSizeF size) const {
    MapCamera c = *this;
    const double s = scale(size);
    // The signs make the map follow the movement: 40 pixels to the right bring the centre 40 / s
    // units west.
    c.center = QPointF(center.x() - pixels.x() / s, center.y() + pixels.y() / s);
    return c.clamped();
}

MapCamera MapCamera::fitting(const std::vector<LonLat>& points, QSizeF size) {
    double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (LonLat p : points) {
        const std::optional<QPointF> q = EqualEarth::project(p);
        if (!q) continue;
        left = std::min(left, q->x());
        right = std::max(right, q->x());
        bottom = std::min(bottom, q->y());
        top = std::max(top, q->y());
    }
    MapCamera c;
    // With no usable point the limits are still infinite and reversed, so this test fails and the
    // default camera shows the whole world.
    if (!(left <= right) || size.isEmpty()) return c;
    // A margin of a fifth of the spread, and at least a few degrees' worth,
    // so markers at the edge stay whole.
    const double marginX = std::max((right - left) * 0.2, 0.25);
    const double marginY = std::max((top - bottom) * 0.2, 0.2);
    const double width = right - left + 2 * marginX, height = top - bottom + 2 * marginY;
    const double base = c.scale(size);
    // `base` is the scale at zoom 1, so this is the zoom at which the box just fits. A single
    // point has a box of 0.5 by 0.4; in a 1000 by 500 view that gives min(11.3, 7.05), which the
    // next line cuts to 6.
    const double zoom = std::min(size.width() / (base * width), size.height() / (base * height));
    c.zoom = std::clamp(zoom, minZoom, 6.0);
    // At the lowest zoom the world fits whole, so it is centred on itself and not on the points.
    c.center = c.zoom <= minZoom ? QPointF() : QPointF((left + right) / 2, (top + bottom) / 2);
    return c.clamped();
}

} // namespace tavrick
