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
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

class ChartTexts {
    Q_DECLARE_TR_FUNCTIONS(ChartTexts)
};

// The width of the pieces a long line is drawn in. The antialiasing
// rasterizer walks a whole outline once for every band of rows it renders,
// and it cuts the bands thinner as its working memory fills, so one outline
// of a day's 1,440 points costs far more than thirty pieces of it do
// together: a day's chart of three stacked series at scale 2 takes about
// 2.7 times fewer instructions to paint in pieces 24 points wide (8-point
// pieces lose some of it again to the pieces' own cost).
constexpr double pieceWidth = 24;
// How far a piece's points reach past its clip on either side, so that the
// joins and the line's end caps near a cut are drawn as the whole line
// draws them, and the cut itself is never seen.
constexpr double pieceOverlap = 3;

// The first index whose x is at least `x` (the size when none is).
std::size_t firstAtOrAfter(const std::vector<QPointF>& line, double x) {
    return static_cast<std::size_t>(
        std::lower_bound(line.begin(), line.end(), x, [](const QPointF& p, double v) { return p.x() < v; }) -
        line.begin());
}

// Draws an area (a line, then its baseline in reverse order) filled, its
// line stroked over it, and a bare line, in pieces of whole device pixels.
// Each piece is clipped to its columns; its outline reaches past them, so
// the pieces meet exactly: no column is covered twice or missed.
class PiecedDrawing {
public:
    PiecedDrawing(QPainter& painter, double plotWidth, double height)
        : painter_(painter), plotWidth_(plotWidth), height_(height) {
        const QPaintDevice* device = painter.device();
        ratio_ = device ? device->devicePixelRatioF() : 1.0;
        if (!(std::isfinite(ratio_) && ratio_ > 0)) ratio_ = 1;
    }

    void area(const HistoryChartModel::Run& run, const QColor& fill, const QPen& pen) {
        const std::vector<QPointF>& line = run.line;
        const std::size_t n = line.size();
        if (n == 0 || run.baseline.size() != n) return;
        eachPiece(line, [&](std::size_t first, std::size_t last) {
            polygon_.clear();
            for (std::size_t i = first; i <= last; ++i) polygon_.append(line[i]);
            // The baseline runs backwards: the point under line[i] is baseline[n - 1 - i].
            for (std::size_t i = last + 1; i-- > first;) polygon_.append(run.baseline[n - 1 - i]);
            painter_.setPen(Qt::NoPen);
            painter_.setBrush(fill);
            painter_.drawPolygon(polygon_, Qt::WindingFill);
            painter_.setPen(pen);
            painter_.setBrush(Qt::NoBrush);
            painter_.drawPolyline(line.data() + first, static_cast<int>(last - first + 1));
        });
    }

    void line(const std::vector<QPointF>& line, const QPen& pen) {
        painter_.setPen(pen);
        painter_.setBrush(Qt::NoBrush);
        eachPiece(line, [&](std::size_t first, std::size_t last) {
            painter_.drawPolyline(line.data() + first, static_cast<int>(last - first + 1));
        });
    }

private:
    // Calls `draw(first, last)` for each piece with the piece clipped to its
    // columns; [first, last] are the indexes of the points it draws.
    template <typename Draw> void eachPiece(const std::vector<QPointF>& line, Draw&& draw) {
        if (line.size() < 2) return;
        // The line's pen reaches half its width past its first and last
        // points.
        const double left = std::max(0.0, line.front().x() - 1);
        const double right = std::min(plotWidth_, line.back().x() + 1);
        // The pieces' edges lie on device pixels.
        const double step = std::max(1.0, std::round(pieceWidth * ratio_)) / ratio_;
        double from = std::floor(left * ratio_) / ratio_;
        do {
            const double to = std::min(from + step, plotWidth_);
            if (!(to > from)) break;
            std::size_t first = firstAtOrAfter(line, from - pieceOverlap);
            std::size_t last = firstAtOrAfter(line, to + pieceOverlap);
            // One point further each way, so the piece's outline covers its
            // columns whole.
            if (first > 0) --first;
            if (last >= line.size()) last = line.size() - 1;
            if (last > first) {
                painter_.setClipRect(QRectF(from, 0, to - from, height_), Qt::ReplaceClip);
                draw(first, last);
            }
            from = to;
        } while (from < right);
    }

    QPainter& painter_;
    double plotWidth_;
    double height_;
    double ratio_ = 1;
    QPolygonF polygon_;
};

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
    ++generation_;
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

    PiecedDrawing pieces(painter, plotWidth, height);
    for (const HistoryChartModel::SeriesDrawing& series : drawing.series) {
        const QColor color = resolve(series.color, appearance);
        QColor area = color;
        area.setAlphaF(static_cast<float>(color.alphaF() * series.areaOpacity));
        const QPen linePen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        for (const HistoryChartModel::Run& run : series.runs) pieces.area(run, area, linePen);
        QColor peak = color;
        peak.setAlphaF(static_cast<float>(color.alphaF() * 0.55));
        const QPen peakPen(peak, 0.75, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        for (const std::vector<QPointF>& run : series.peakRuns) pieces.line(run, peakPen);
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

    // The scale's labels at the trailing edge.
    const QFont scaleFont = Fonts::system(8);
    const double labelHeight = lineHeight(scaleFont);
    for (const HistoryChartModel::ScaleLabel& label : drawing.scale) {
        const QRectF box(plotWidth + 2, label.anchoredAtTop ? label.y - 1 : label.y - labelHeight / 2,
                         width() - plotWidth - 2, labelHeight);
        drawTextLine(painter, box, label.text, scaleFont, resolve({ColorName::tertiary}, appearance), Qt::AlignRight);
    }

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
