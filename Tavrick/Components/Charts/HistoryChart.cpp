#include "Components/Charts/HistoryChart.h"

#include "Components/Bars/TimeAxis.h"
#include "Components/Charts/ChartRaster.h"
#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Charts/ChartMachine.h"
#include "Components/Formatting/DateText.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

class ChartTexts {
    Q_DECLARE_TR_FUNCTIONS(ChartTexts)
};

} // namespace

HistoryChart::HistoryChart(HistoryChartModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    announce();
}

void HistoryChart::setModel(HistoryChartModel model) {
    model_ = std::move(model);
    ++generation_;
    announce();
    updateGeometry();
    update();
    publish();
}

void HistoryChart::announce() {
    // One element read by its series, whatever it draws: a new reading of
    // the same series says nothing new.
    QStringList ids;
    for (const ChartSeries& one : model_.series) ids << one.id;
    setAccessibleView(*this, AccessibleView::element(QAccessible::Chart, formatAndList(ids)));
}

void HistoryChart::setZoom(std::optional<ChartZoom> zoom) {
    zoom_ = std::move(zoom);
    if (!zoom_) dragged_.reset();
    update();
}

void HistoryChart::setInspectionFraction(std::optional<double> fraction) {
    inspectionFraction_ = fraction;
    update();
    publish();
}

void HistoryChart::setPointer(std::optional<double> x) {
    pointer_ = x;
    update();
    publish();
}

void HistoryChart::setDragged(std::optional<std::pair<double, double>> range) {
    dragged_ = range;
    update();
    publish();
}

std::optional<HistoryChartModel::Marker> HistoryChart::marker() const {
    if (dragged_) return std::nullopt;
    std::optional<double> x = pointer_;
    if (!x && inspectionFraction_) x = (width() - model_.scaleWidth()) * *inspectionFraction_;
    if (!x) return std::nullopt;
    return model_.inspect(*x, width(), model_.range(), ChartMachine::logicalCores(this));
}

QSize HistoryChart::sizeHint() const {
    return QSize(320, qCeil(model_.totalHeight()));
}

QSize HistoryChart::minimumSizeHint() const {
    return QSize(qCeil(model_.scaleWidth()) + 40, qCeil(model_.totalHeight()));
}

void HistoryChart::resizeEvent(QResizeEvent*) {
    plotWidth_ = std::max(0.0, width() - model_.scaleWidth());
}

void HistoryChart::hideEvent(QHideEvent*) {
    // A hidden chart keeps no pixels; it draws them again when shown.
    layer_ = QImage();
    layerKey_.reset();
}

const HistoryChartModel::Drawing& HistoryChart::drawing(const HistoryChartModel::Range& range) {
    const DrawingKey key{width(), range.start.sinceReferenceDate, range.end.sinceReferenceDate, generation_};
    if (!drawing_ || drawingKey_ != key) {
        drawing_ = model_.draw(width(), range);
        drawingKey_ = key;
    }
    return *drawing_;
}

void HistoryChart::paintLayer(const HistoryChartModel::Drawing& drawing, Appearance appearance, double ratio) {
    const double plotWidth = drawing.plotWidth;
    const double height = model_.height;
    const QSize pixels(qCeil(plotWidth * ratio), qCeil(height * ratio));
    if (layer_.size() != pixels) layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(Qt::transparent);
    if (pixels.isEmpty()) return;
    QPainter painter(&layer_);
    painter.setRenderHint(QPainter::Antialiasing);

    // The scale's dashed lines across the plot.
    QPen grid(resolve(ThemeColor{ColorName::secondary}.withOpacity(0.5), appearance), 0.5, Qt::CustomDashLine,
              Qt::FlatCap, Qt::MiterJoin);
    grid.setDashPattern({2 / 0.5, 3 / 0.5});
    for (const HistoryChartModel::ScaleLabel& label : drawing.scale) {
        painter.setPen(grid);
        painter.drawLine(QPointF(0, label.y), QPointF(plotWidth, label.y));
    }

    painter.end();

    ChartRaster raster(layer_);
    std::vector<QPointF> baseline;
    for (const HistoryChartModel::SeriesDrawing& series : drawing.series) {
        const QColor color = resolve(series.color, appearance);
        QColor area = color;
        area.setAlphaF(static_cast<float>(color.alphaF() * series.areaOpacity));
        for (const HistoryChartModel::Run& run : series.runs) {
            // The run keeps its baseline from right to left, as an outline
            // goes round.
            baseline.assign(run.baseline.rbegin(), run.baseline.rend());
            raster.fillBetween(run.line, baseline, area);
            raster.stroke(run.line.data(), run.line.size(), 1, color);
        }
        QColor peak = color;
        peak.setAlphaF(static_cast<float>(color.alphaF() * 0.55));
        for (const std::vector<QPointF>& run : series.peakRuns) raster.stroke(run.data(), run.size(), 0.75, peak);
    }
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const HistoryChartModel::Range range = model_.range();
    const HistoryChartModel::Drawing& drawing = this->drawing(range);
    const double plotWidth = drawing.plotWidth;
    const double height = model_.height;

    // The grid and the series come from the layer, drawn again only when
    // what they show changes, not for each move of the marker.
    // The device's pixels per point, as the painter maps them (a picture of
    // the widget at scale 2 is drawn through a transform, not a ratio).
    const QTransform toDevice = painter.deviceTransform();
    double ratio = std::hypot(toDevice.m11(), toDevice.m12());
    if (!(std::isfinite(ratio) && ratio > 0)) ratio = 1;
    const LayerKey key{drawingKey_, ratio, appearance};
    if (!layerKey_ || *layerKey_ != key) {
        paintLayer(drawing, appearance, ratio);
        layerKey_ = key;
    }
    if (!layer_.isNull()) painter.drawImage(QPointF(0, 0), layer_);

    // The scale's labels at the trailing edge. Their 8 px figures reach
    // too little of a quieter colour to read at scale 1: drawn in the text's
    // own.
    const QFont scaleFont = Fonts::system(8);
    const double labelHeight = lineHeight(scaleFont);
    for (const HistoryChartModel::ScaleLabel& label : drawing.scale) {
        const QRectF box(plotWidth + 2, label.anchoredAtTop ? label.y - 1 : label.y - labelHeight / 2,
                         width() - plotWidth - 2, labelHeight);
        drawTextLine(painter, box, label.text, scaleFont, resolve({ColorName::primary}, appearance), Qt::AlignRight);
    }

    if (drawing.isEmpty)
        //: Drawn across a chart that has no point to draw in its span
        drawTextLine(painter, QRectF(0, 0, plotWidth, height), ChartTexts::tr("No data"), Fonts::caption(),
                     resolve({ColorName::secondary}, appearance), Qt::AlignHCenter);

    // The drag selection, else the marker.
    if (dragged_) {
        const double lower = dragged_->first;
        const double upper = dragged_->second;
        painter.fillRect(QRectF(lower, 0, std::max(upper - lower, 1.0), height),
                         resolve(Palette::accent.withOpacity(0.18), appearance));
    } else if (const auto shown = marker()) {
        painter.fillRect(QRectF(shown->x, 0, 1, height),
                         resolve(ThemeColor{ColorName::primary}.withOpacity(0.35), appearance));
    }

    if (model_.drawsTimeAxis()) {
        const TimeAxis axis{range.start, range.end};
        axis.paint(painter, QRectF(0, height + HistoryChartModel::timeAxisOffset - 10, width() - model_.scaleWidth(),
                                   HistoryChartModel::timeAxisPadding),
                   appearance);
    }
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (pressAt_ && zoom_) {
        if (dragged_ || std::hypot(at.x() - pressAt_->x(), at.y() - pressAt_->y()) >= HistoryChartModel::dragThreshold) {
            dragged_ = std::make_pair(std::min(pressAt_->x(), at.x()), std::max(pressAt_->x(), at.x()));
            update();
            publish();
            return;
        }
    }
    pointer_ = at.x();
    update();
    publish();
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && zoom_) pressAt_ = event->position();
    QWidget::mousePressEvent(event);
}

void HistoryChart::mouseReleaseEvent(QMouseEvent* event) {
    if (pressAt_ && dragged_ && zoom_ && plotWidth_) {
        if (const auto span =
                HistoryChartModel::zoomSpan(pressAt_->x(), event->position().x(), *plotWidth_, model_.range()))
            if (zoom_->action) zoom_->action(span->start, span->end);
    }
    pressAt_.reset();
    dragged_.reset();
    update();
    publish();
}

void HistoryChart::leaveEvent(QEvent*) {
    pointer_.reset();
    update();
    publish();
}

void HistoryChart::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the page under the pointer, and no move tells the
    // chart where the pointer then is: the marker goes until the next move.
    if (pointer_) {
        pointer_.reset();
        update();
        publish();
    }
    event->ignore();
}

void HistoryChart::publish() {
    if (ChartInspectorOverlay* overlay = ChartInspectorOverlay::find(this)) overlay->publish(this, marker());
}

} // namespace tavrick
