#include "Components/Charts/HistoryChart.h"

#include "Components/Bars/TimeAxis.h"
#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Formatting/DateText.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavrick {

namespace {

class ChartTexts {
    Q_DECLARE_TR_FUNCTIONS(ChartTexts)
};

QPainterPath polyline(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    return path;
}

} // namespace

HistoryChart::HistoryChart(HistoryChartModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QStringList ids;
    for (const ChartSeries& one : model_.series) ids << one.id;
    setAccessibleName(formatAndList(ids));
}

void HistoryChart::setModel(HistoryChartModel model) {
    model_ = std::move(model);
    QStringList ids;
    for (const ChartSeries& one : model_.series) ids << one.id;
    setAccessibleName(formatAndList(ids));
    updateGeometry();
    update();
    publish();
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
    return model_.inspect(*x, width(), model_.range());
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

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const HistoryChartModel::Range range = model_.range();
    const HistoryChartModel::Drawing drawing = model_.draw(width(), range);
    const double plotWidth = drawing.plotWidth;
    const double height = model_.height;

    // Scale: labels at the trailing edge, dashed lines across the plot.
    const QFont scaleFont = Fonts::system(8);
    for (const HistoryChartModel::ScaleLabel& label : drawing.scale) {
        QPen grid(resolve(ThemeColor{ColorName::secondary}.withOpacity(0.5), appearance), 0.5, Qt::CustomDashLine,
                  Qt::FlatCap, Qt::MiterJoin);
        grid.setDashPattern({2 / 0.5, 3 / 0.5});
        painter.setPen(grid);
        painter.drawLine(QPointF(0, label.y), QPointF(plotWidth, label.y));
        const double labelHeight = lineHeight(scaleFont);
        const QRectF box(plotWidth + 2, label.anchoredAtTop ? label.y - 1 : label.y - labelHeight / 2,
                         width() - plotWidth - 2, labelHeight);
        drawTextLine(painter, box, label.text, scaleFont, resolve({ColorName::tertiary}, appearance), Qt::AlignRight);
    }

    painter.save();
    painter.setClipRect(QRectF(0, 0, plotWidth, height));
    for (const HistoryChartModel::SeriesDrawing& series : drawing.series) {
        const QColor color = resolve(series.color, appearance);
        QColor area = color;
        area.setAlphaF(static_cast<float>(color.alphaF() * series.areaOpacity));
        for (const HistoryChartModel::Run& run : series.runs) {
            QPainterPath line = polyline(run.line);
            QPainterPath shape = line;
            for (const QPointF& point : run.baseline) shape.lineTo(point);
            shape.closeSubpath();
            shape.setFillRule(Qt::WindingFill);
            painter.fillPath(shape, area);
            painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
        }
        QColor peak = color;
        peak.setAlphaF(static_cast<float>(color.alphaF() * 0.55));
        for (const std::vector<QPointF>& run : series.peakRuns) {
            painter.setPen(QPen(peak, 0.75, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.drawPath(polyline(run));
        }
    }
    painter.restore();

    if (drawing.isEmpty)
        //: Drawn across a chart that has no point to draw in its span
        drawTextLine(painter, QRectF(0, 0, plotWidth, height), ChartTexts::tr("No data"), Fonts::caption(),
                     resolve({ColorName::tertiary}, appearance), Qt::AlignHCenter);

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

void HistoryChart::publish() {
    if (ChartInspectorOverlay* overlay = ChartInspectorOverlay::find(this)) overlay->publish(this, marker());
}

} // namespace tavrick
