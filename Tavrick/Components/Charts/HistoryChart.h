#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Style/ThemeColor.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tavrick {

// Who handles a drag-selected span of a page's charts. Two are the same when
// their owners are, whatever their actions.
struct ChartZoom {
    const void* owner = nullptr;
    std::function<void(Date from, Date to)> action;
    bool operator==(const ChartZoom& other) const { return owner == other.owner; }
};

// The chart widget: draws its model, follows the pointer with a marker and
// publishes what the marker shows to the page's inspector overlay, and
// hands a dragged span to the page's zoom.
class HistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit HistoryChart(HistoryChartModel model = {}, QWidget* parent = nullptr);

    const HistoryChartModel& model() const { return model_; }
    void setModel(HistoryChartModel model);
    // How many models have been set since it was made.
    std::uint64_t modelsSet() const { return generation_; }

    // Drags select a span only with a zoom set.
    void setZoom(std::optional<ChartZoom> zoom);
    // A fraction of the plot width at which every chart not hovered shows its
    // marker; nothing for none.
    void setInspectionFraction(std::optional<double> fraction);

    // The pointer's x and the drag in progress, as hovering and dragging set
    // them; settable so a picture of the chart can show them.
    std::optional<double> pointer() const { return pointer_; }
    void setPointer(std::optional<double> x);
    std::optional<std::pair<double, double>> dragged() const { return dragged_; }
    void setDragged(std::optional<std::pair<double, double>> range);

    // What the marker shows now, if it shows.
    std::optional<HistoryChartModel::Marker> marker() const;
    // The plot width, once the chart has been laid out.
    std::optional<double> plotWidth() const { return plotWidth_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What the model draws at this width over the range, computed again only
    // when the width, the range or the model changes.
    struct DrawingKey {
        int width = 0;
        double start = 0;
        double end = 0;
        std::uint64_t generation = 0;
        bool operator==(const DrawingKey&) const = default;
    };
    struct LayerKey {
        DrawingKey drawing;
        double ratio = 1;
        Appearance appearance = Appearance::light;
        bool operator==(const LayerKey&) const = default;
    };
    const HistoryChartModel::Drawing& drawing(const HistoryChartModel::Range& range);
    // Draws the grid and the series into the layer, at the device's pixels.
    void paintLayer(const HistoryChartModel::Drawing& drawing, Appearance appearance, double ratio);
    void publish();
    void announce();

    HistoryChartModel model_;
    std::optional<ChartZoom> zoom_;
    std::optional<double> inspectionFraction_;
    std::optional<double> pointer_;
    std::optional<std::pair<double, double>> dragged_;
    std::optional<double> plotWidth_;
    std::optional<QPointF> pressAt_;
    // Counts the models set, so that what was drawn from an earlier one is
    // never taken for the current one's.
    std::uint64_t generation_ = 0;
    std::optional<HistoryChartModel::Drawing> drawing_;
    DrawingKey drawingKey_;
    QImage layer_;
    std::optional<LayerKey> layerKey_;
};

} // namespace tavrick
