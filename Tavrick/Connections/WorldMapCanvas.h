#pragma once

#include "Style/ThemeColor.h"
#include "Connections/ConnectionMapModel.h"
#include "Connections/WorldGeometry.h"

#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <string>

class QToolButton;

namespace tavrick {

// The world map itself: land and borders in the Equal Earth projection, the
// lines from this machine and a marker per place. Drag pans, the wheel, a
// pinch and the zoom buttons zoom; the camera starts automatic (fitting the
// places) and follows the user from the first gesture on. The land is kept
// as an image per size, camera and appearance, so a frame where only the
// lines and markers change costs little.
class WorldMapCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit WorldMapCanvas(QWidget* parent = nullptr);
    ~WorldMapCanvas() override;

    void setScene(ConnectionMapModel::Scene scene);
    const ConnectionMapModel::Scene& scene() const { return scene_; }

    // The camera in use: the automatic one until the user moves the map.
    MapCamera camera() const;
    bool isAutomatic() const { return !userCamera_; }
    void setCamera(std::optional<MapCamera> camera);
    void zoomBy(double factor);

    // Paints one frame into `painter` at the widget's size (benchmarks,
    // pictures).
    void paintMap(QPainter& painter, Appearance appearance);
    // Drops the cached land (benchmarks measure a cold frame).
    void dropLandCache() { landImage_ = QImage(); }

    QSize sizeHint() const override { return {600, 400}; }
    QSize minimumSizeHint() const override { return {200, 150}; }

signals:
    void placeClicked(const std::string& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void moveCamera(const MapCamera& camera);
    void drawLand(QPainter& painter, Appearance appearance);
    std::vector<std::optional<QPointF>> markerCentres() const;
    // Where this machine's marker stands, when it is known and on the map.
    std::optional<QPointF> homeCentre() const;
    void placeButtons();

    ConnectionMapModel::Scene scene_;
    std::optional<MapCamera> userCamera_;
    // The land in projected units, built once.
    QPainterPath landPath_;
    QPainterPath coastPath_;
    QPainterPath borderPath_;
    QPainterPath outlinePath_;
    QImage landImage_;
    QPixmap homeSymbol_;
    struct LandKey {
        QSize size;
        double ratio = 0;
        MapCamera camera;
        Appearance appearance = Appearance::light;
        bool operator==(const LandKey&) const = default;
    } landKey_;
    std::optional<QPointF> pressPoint_;
    QPointF lastPoint_;
    bool dragging_ = false;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
};

} // namespace tavrick
