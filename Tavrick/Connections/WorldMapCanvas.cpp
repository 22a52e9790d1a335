/*
 * Paints the connections map and turns mouse, wheel, gesture and key input into camera changes.
 * The constructor projects the land once into paths in projected units; drawLand renders them
 * through the camera into a cached image, and paintMap lays lines, markers and names over it at
 * pixel sizes. camera() joins the parts: it returns the user's camera if there is one, and
 * otherwise fits the current scene afresh. Input derives a new camera from it and stores that
 * through moveCamera, which ends automatic fitting until setCamera gets no value, as the 0 key
 * does. Painting and hit tests share markerCentres(), so a click lands on what is drawn.
 */
#include "Connections/WorldMapCanvas.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"
#include "Connections/ConnectionSymbols.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPolygonF>
#include <QPinchGesture>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// The map's own muted colours: water, land, borders, in light and dark.
struct MapColors {
    QColor outside, sea, land, coast, border;
};

// The values are given by position and must keep the order of the fields in MapColors.
MapColors mapColors(Appearance appearance) {
    if (appearance == Appearance::dark)
        return {QColor(0x1e, 0x1e, 0x20), QColor(0x1f, 0x2a, 0x36), QColor(0x3a, 0x3d, 0x42), QColor(0x4a, 0x4e, 0x55),
                QColor(0x52, 0x56, 0x5d)};
    return {QColor(0xf6, 0xf6, 0xf6), QColor(0xd4, 0xe2, 0xee), QColor(0xfb, 0xfa, 0xf7), QColor(0xb8, 0xc4, 0xcf),
            QColor(0xd6, 0xd4, 0xcf)};
}

// A closed ring for filling, or (with `breakAtAntimeridian`) open lines for
// stroking: a step across the antimeridian would cross the whole map.
void addProjected(QPainterPath& path, const std::vector<LonLat>& points, bool close, bool breakAtAntimeridian = false) {
    bool started = false;
    LonLat previous;
    for (LonLat p : points) {
        const std::optional<QPointF> q = EqualEarth::project(p);
        if (!q) continue;
        // `previous` is the last point that projected, so a skipped point does not hide a jump.
        // From longitude 179 to -179 the difference is 358, and a new subpath starts instead of a
        // line across the map.
        if (!started || (breakAtAntimeridian && std::abs(p.x() - previous.x()) > 180)) path.moveTo(*q);
        else path.lineTo(*q);
        started = true;
        previous = p;
    }
    if (started && close) path.closeSubpath();
}

// In logical pixels. Painting, the space kept free of names and the tooltip's hit test all use it,
// so they stay in agreement.
constexpr double homeDiameter = 22;

} // namespace

WorldMapCanvas::WorldMapCanvas(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change over a marker.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    //: Accessible name of the world map of the connections.
    setAccessibleName(tr("Map of the connections"));
    const LandShapes& land = LandFile::world();
    // With this rule a ring inside another one cuts a hole in it, whichever way either ring runs.
    landPath_.setFillRule(Qt::OddEvenFill);
    for (const auto& ring : land.rings) {
        addProjected(landPath_, ring, true);
        // The coast is a separate path because filling needs whole rings and stroking needs them
        // broken at the antimeridian. The first point is repeated so that the closing side also
        // goes through the break test; closeSubpath would draw it even across the map.
        std::vector<LonLat> closed = ring;
        if (!closed.empty()) closed.push_back(closed.front());
        addProjected(coastPath_, closed, false, true);
    }
    for (const auto& border : land.borders) addProjected(borderPath_, border, false, true);
    // The edge of the world: the antimeridian on both sides.
    std::vector<LonLat> edge;
    // The sides are curves in this projection, hence a point for each degree. The poles are
    // straight lines: the step from 180 to -180 at latitude 90 draws the top and closing the path
    // draws the bottom, so this path must not be broken at the antimeridian.
    for (int lat = -90; lat <= 90; ++lat) edge.emplace_back(180, lat);
    for (int lat = 90; lat >= -90; --lat) edge.emplace_back(-180, lat);
    addProjected(outlinePath_, edge, true);

    auto button = [this](const char* symbol, const QString& name) {
        auto* b = new QToolButton(this);
        b->setAccessibleName(name);
        b->setToolTip(name);
        b->setAutoRaise(false);
        b->setFixedSize(26, 24);
        b->setIconSize(QSize(12, 12));
        b->setIcon(ConnectionSymbols::icon(QString::fromLatin1(symbol), resolve(ThemeColor{ColorName::secondary}, appearanceOf(this))));
        // Reachable with the Tab key, but a click does not give the button the keyboard focus.
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    //: Button on the connections map.
    zoomIn_ = button("plus", tr("Zoom In"));
    //: Button on the connections map.
    zoomOut_ = button("minus", tr("Zoom Out"));
    // The two factors are inverses, so one click undoes the other unless a zoom limit or the
    // world's edge cut one short.
    connect(zoomIn_, &QToolButton::clicked, this, [this] { zoomBy(1.5); });
    connect(zoomOut_, &QToolButton::clicked, this, [this] { zoomBy(1 / 1.5); });
    placeButtons();
}

WorldMapCanvas::~WorldMapCanvas() = default;

// The user's camera is left alone, so new data does not move a view the user has chosen; an
// automatic view follows the new markers.
void WorldMapCanvas::setScene(ConnectionMapModel::Scene scene) {
    scene_ = std::move(scene);
    update();
}

// In automatic mode each call projects all the markers again, so callers that need it for many
// points take it once.
MapCamera WorldMapCanvas::camera() const {
    if (userCamera_) return *userCamera_;
    std::vector<LonLat> points;
    points.reserve(scene_.markers.size() + 1);
    for (const auto& marker : scene_.markers) points.push_back(marker.at);
    if (scene_.home) points.push_back(*scene_.home);
    return MapCamera::fitting(points, QSizeF(size()));
}

void WorldMapCanvas::setCamera(std::optional<MapCamera> camera) {
    userCamera_ = camera ? std::optional(camera->clamped()) : std::nullopt;
    update();
}

void WorldMapCanvas::moveCamera(const MapCamera& camera) {
    userCamera_ = camera.clamped();
    update();
}

void WorldMapCanvas::zoomBy(double factor) {
    moveCamera(camera().zoomedAround(factor, QPointF(width() / 2.0, height() / 2.0), QSizeF(size())));
}

// Stacks the buttons in the top right corner. In a widget 400 wide they stand at x = 400 - 10 - 26
// = 364, with y = 10 and 34.
void WorldMapCanvas::placeButtons() {
    if (!zoomIn_) return;
    zoomIn_->move(width() - 10 - zoomIn_->width(), 10);
    zoomOut_->move(width() - 10 - zoomOut_->width(), 10 + zoomIn_->height());
}

void WorldMapCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void WorldMapCanvas::drawLand(QPainter& painter, Appearance appearance) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const LandKey key{size(), ratio, camera(), appearance};
    // The key holds what the picture depends on: size, pixel ratio, camera and appearance.
    // Anything new that affects the land's look must join it, or an old image stays on screen.
    // Hovering and new lines or markers under an unchanged camera reuse the image.
    if (landImage_.isNull() || !(key == landKey_)) {
        landKey_ = key;
        // Rounded up so the image covers the last partial pixel: 101 at a ratio of 1.5 gives 152.
        // The minimum of 1 avoids a null image, which cannot be painted on.
        const QSize pixels(std::max(1, int(std::ceil(width() * ratio))), std::max(1, int(std::ceil(height() * ratio))));
        // Opaque: drawing it is a plain copy, without blending.
        landImage_ = QImage(pixels, QImage::Format_RGB32);
        // Set before the painter is made, so that the drawing below can use the widget's logical
        // units.
        landImage_.setDevicePixelRatio(ratio);
        const MapColors colors = mapColors(appearance);
        landImage_.fill(colors.outside);
        QPainter p(&landImage_);
        p.setRenderHint(QPainter::Antialiasing);
        const MapCamera c = key.camera;
        const double s = c.scale(QSizeF(size()));
        QTransform transform;
        // The calls apply to a point in reverse order: subtract the centre, scale with y flipped,
        // then move to the middle of the view. This must give the same result as
        // MapCamera::toScreen, or the markers would slide off the land.
        transform.translate(width() / 2.0, height() / 2.0);
        transform.scale(s, -s);
        transform.translate(-c.center.x(), -c.center.y());
        p.setTransform(transform);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.sea);
        p.drawPath(outlinePath_);
        p.setBrush(colors.land);
        p.drawPath(landPath_);
        QPen coast(colors.coast, 0.8);
        // A cosmetic pen ignores the transform. Otherwise 0.8 would be in projected units, about
        // 142 pixels wide at a scale of 177.
        coast.setCosmetic(true);
        p.setPen(coast);
        p.setBrush(Qt::NoBrush);
        p.drawPath(coastPath_);
        QPen border(colors.border, 0.7);
        border.setCosmetic(true);
        p.setPen(border);
        p.setBrush(Qt::NoBrush);
        p.drawPath(borderPath_);
    }
    painter.drawImage(QPointF(0, 0), landImage_);
}

std::optional<QPointF> WorldMapCanvas::homeCentre() const {
    if (!scene_.home) return std::nullopt;
    return camera().screenPoint(*scene_.home, QSizeF(size()));
}

// The result has one entry per marker in the scene's order, empty for a position off the globe.
// Callers use the same index in both lists, so entries must not be dropped.
std::vector<std::optional<QPointF>> WorldMapCanvas::markerCentres() const {
    const MapCamera c = camera();
    const QSizeF s(size());
    std::vector<std::optional<QPointF>> centres;
    centres.reserve(scene_.markers.size());
    for (const auto& marker : scene_.markers) centres.push_back(c.screenPoint(marker.at, s));
    return centres;
}

void WorldMapCanvas::paintMap(QPainter& painter, Appearance appearance) {
    painter.setRenderHint(QPainter::Antialiasing);
    drawLand(painter, appearance);
    const MapCamera c = camera();
    const QSizeF s(size());

    // Lines from this machine, with round ends.
    for (const auto& line : scene_.lines) {
        QPen pen(resolve(line.color, appearance), line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Pieces are drawn separately because joining them would put a line across the map where
        // the arc crosses the antimeridian.
        for (const auto& piece : line.pieces) {
            QPolygonF polyline;
            polyline.reserve(qsizetype(piece.size()));
            for (LonLat p : piece)
                if (const std::optional<QPointF> q = c.screenPoint(p, s)) polyline << *q;
            painter.drawPolyline(polyline);
        }
    }

    // Markers, the busiest last; then the names that fit without
    // overlapping, the busiest first.
    const std::vector<std::optional<QPointF>> centres = markerCentres();
    const QColor white(Qt::white);
    for (std::size_t i = 0; i < scene_.markers.size(); ++i) {
        if (!centres[i]) continue;
        const auto& marker = scene_.markers[i];
        const double r = marker.diameter / 2;
        painter.setPen(QPen(white, marker.outline));
        painter.setBrush(resolve(marker.fill, appearance));
        painter.drawEllipse(*centres[i], r, r);
    }
    // The areas already claimed. Names are tested against them in the order they are tried, so
    // whatever enters first wins.
    std::vector<QRectF> taken;
    const QFont font = Fonts::caption(QFont::DemiBold);
    const double textHeight = lineHeight(font);
    auto label = [&](QPointF centre, double radius, const QString& title) {
        // The width is capped, so a name measuring 200 claims 140.
        const double w = std::min(textWidth(title, font) + 2, 140.0);
        const QRectF rect(centre.x() - w / 2, centre.y() + radius + 1, w, textHeight);
        // A name that would be cut by the view's edge or touches a claimed area is left out; no
        // other position is tried.
        if (!QRectF(QPointF(0, 0), s).contains(rect)) return;
        for (const QRectF& other : taken)
            if (other.intersects(rect)) return;
        taken.push_back(rect);
        drawTextLine(painter, rect, title, font, resolve(ThemeColor{ColorName::secondary}, appearance), Qt::AlignHCenter);
    };
    const std::optional<QPointF> home = homeCentre();
    // This machine's name, on a plate of its own over the places around it,
    // is placed before any place's, so it is never crowded out.
    const QString homeTitle = ConnectionMapModel::homeTitle();
    std::optional<QRectF> homePlate;
    if (home) {
        taken.push_back(QRectF(home->x() - homeDiameter / 2, home->y() - homeDiameter / 2, homeDiameter, homeDiameter));
        const double w = textWidth(homeTitle, font) + 10;
        homePlate = QRectF(home->x() - w / 2, home->y() + homeDiameter / 2 + 2, w, textHeight + 2);
        taken.push_back(*homePlate);
    }
    // Counts down from the last marker, and an empty list ends it at once because the test comes
    // before the decrement. All these squares are claimed before the first name is placed, so a
    // busy place's name cannot cover the middle of a quieter one. The square is 6 wide whatever
    // the marker's size, so a name may still overlap a rim.
    for (std::size_t i = scene_.markers.size(), kept = 0; i-- > 0 && kept < 400;)
        if (centres[i]) {
            taken.push_back(QRectF(centres[i]->x() - 3, centres[i]->y() - 3, 6, 6));
            ++kept;
        }
    // Names for the busiest places only: past a few hundred there is no room
    // left, and the overlap test would cost the square of the count.
    constexpr std::size_t maxLabels = 200;
    // `tried` also counts names that found no room, which bounds the work: at most 200 names, each
    // against no more than 2 + 400 + 199 areas.
    for (std::size_t i = scene_.markers.size(), tried = 0; i-- > 0 && tried < maxLabels;)
        if (centres[i]) {
            label(*centres[i], scene_.markers[i].diameter / 2, scene_.markers[i].title);
            ++tried;
        }

    if (home) {
        painter.setPen(QPen(white, 1.5));
        // This machine in the accent colour, whatever its places' colours.
        painter.setBrush(resolve(Palette::accent, appearance));
        painter.drawEllipse(*home, homeDiameter / 2, homeDiameter / 2);
        // The symbol is drawn from its file once per scale, not each frame.
        const double icon = homeDiameter - 10;
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The colour and the size are fixed, so the pixel ratio is the only thing that can make
        // the kept pixmap stale, for instance after a move to another screen.
        if (homeSymbol_.isNull() || homeSymbol_.devicePixelRatio() != ratio)
            homeSymbol_ = ConnectionSymbols::pixmap(QStringLiteral("laptopcomputer"), white, int(icon), ratio);
        // The source rectangle is in the pixmap's own pixels and the target in logical units, so
        // at higher ratios the whole pixmap is still drawn into the same space.
        painter.drawPixmap(QRectF(home->x() - icon / 2, home->y() - icon / 2, icon, icon), homeSymbol_,
                           QRectF(QPointF(0, 0), QSizeF(homeSymbol_.size())));
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(ThemeColor{ColorName::windowBackground, 0.85}, appearance));
        painter.drawRoundedRect(*homePlate, homePlate->height() / 2, homePlate->height() / 2);
        drawTextLine(painter, homePlate->adjusted(0, 1, 0, -1), homeTitle, font, resolve({ColorName::primary}, appearance),
                     Qt::AlignHCenter);
    }
}

void WorldMapCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMap(painter, appearanceOf(this));
    if (hasFocus()) {
        painter.setPen(QPen(resolve(ThemeColor{ColorName::blue, 0.5}, appearanceOf(this)), 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen's width, so the 2 wide frame is not clipped at the widget's
        // edge.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// Starts a press that may become a click or a drag; which one is settled by the movement that
// follows.
void WorldMapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressPoint_ = event->position();
    lastPoint_ = event->position();
    dragging_ = false;
}

void WorldMapCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (pressPoint_) {
        const QPointF delta = event->position() - lastPoint_;
        // `lastPoint_` stays at the press until the threshold is passed, so the first pan makes up
        // the whole distance: after two moves of 3 pixels the map jumps 6 and is under the pointer
        // again. Once set, the flag lasts until release, so dragging back to the start is not a
        // click.
        if (!dragging_ && (event->position() - *pressPoint_).manhattanLength() > 4) dragging_ = true;
        if (dragging_) {
            moveCamera(camera().pannedBy(delta, QSizeF(size())));
            lastPoint_ = event->position();
            setCursor(Qt::ClosedHandCursor);
        }
        return;
    }
    const auto hit = ConnectionMapModel::markerAt(scene_.markers, markerCentres(), event->position());
    setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void WorldMapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressPoint_) return QWidget::mouseReleaseEvent(event);
    if (!dragging_) {
        const auto hit = ConnectionMapModel::markerAt(scene_.markers, markerCentres(), event->position());
        if (hit) emit placeClicked(scene_.markers[*hit].id);
    }
    pressPoint_.reset();
    dragging_ = false;
    unsetCursor();
}

void WorldMapCanvas::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units. One notch zooms by 1.25, one back by 0.8 and half a
    // notch by about 1.118, so fine-grained wheels reach the same zoom in smaller steps.
    const double steps = event->angleDelta().y() / 120.0;
    // A purely horizontal scroll is ignored, which lets the parent widget have it.
    if (steps == 0) return event->ignore();
    moveCamera(camera().zoomedAround(std::pow(1.25, steps), event->position(), QSizeF(size())));
}

void WorldMapCanvas::keyPressEvent(QKeyEvent* event) {
    const QSizeF s(size());
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so zooming in works without Shift.
    case Qt::Key_Equal: zoomBy(1.5); return;
    case Qt::Key_Minus: zoomBy(1 / 1.5); return;
    case Qt::Key_0: setCamera(std::nullopt); return;
    // The arrows move the view, not the map: Left pushes the map 40 pixels to the right, which
    // shows more of the west.
    case Qt::Key_Left: moveCamera(camera().pannedBy(QPointF(40, 0), s)); return;
    case Qt::Key_Right: moveCamera(camera().pannedBy(QPointF(-40, 0), s)); return;
    case Qt::Key_Up: moveCamera(camera().pannedBy(QPointF(0, 40), s)); return;
    case Qt::Key_Down: moveCamera(camera().pannedBy(QPointF(0, -40), s)); return;
    default: QWidget::keyPressEvent(event);
    }
}

bool WorldMapCanvas::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is an increment, so 0.1 becomes a factor of 1.1.
            moveCamera(camera().zoomedAround(1 + gesture->value(), gesture->position(), QSizeF(size())));
            return true;
        }
        break;
    }
    case QEvent::Gesture: {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // Pinch events also arrive when only the centre or the angle has changed; those must
            // not apply a scale again. The factor is the one since the last step, not the total,
            // so it multiplies the current camera. Its centre is in screen coordinates, hence the
            // mapping.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                moveCamera(camera().zoomedAround(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()),
                                                 QSizeF(size())));
            gestures->accept(pinch);
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        // This machine's marker lies over any place's.
        if (const std::optional<QPointF> home = homeCentre();
            home && QLineF(*home, help->pos()).length() <= homeDiameter / 2) {
            QToolTip::showText(help->globalPos(), plainToolTip(ConnectionMapModel::homeTitle()), this);
            return true;
        }
        const auto hit = ConnectionMapModel::markerAt(scene_.markers, markerCentres(), help->pos());
        // With no marker under the pointer, a tooltip still open from an earlier one is hidden.
        if (hit) QToolTip::showText(help->globalPos(), plainToolTip(scene_.markers[*hit].title), this);
        else QToolTip::hideText();
        return true;
    }
    // The button icons have their colour painted in, so they are made again for the new palette.
    // The land needs nothing here, as the appearance is part of its key. The case breaks instead
    // of returning so that QWidget handles the change as well.
    case QEvent::PaletteChange:
        if (zoomIn_) {
            const QColor color = resolve(ThemeColor{ColorName::secondary}, appearanceOf(this));
            zoomIn_->setIcon(ConnectionSymbols::icon(QStringLiteral("plus"), color));
            zoomOut_->setIcon(ConnectionSymbols::icon(QStringLiteral("minus"), color));
        }
        break;
    default: break;
    }
    return QWidget::event(event);
}

} // namespace tavrick
