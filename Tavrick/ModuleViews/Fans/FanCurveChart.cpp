/*
 * Paints the curve and its dot from a stored model. setModel() replaces that model, renews the
 * tooltip and the accessible name and asks for a repaint, and paintEvent() then hands it to
 * paintModel(), which uses only its arguments and so can draw without a widget.
 */
#include "ModuleViews/Fans/FanCurveChart.h"

#include "Components/Support/AccessibleView.h"
#include "ModuleViews/Fans/FanBoostControlModel.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrick {

FanCurveChart::FanCurveChart(QWidget* parent) : QWidget(parent) {
    height_ = FanBoostControlModel::chartHeight;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(height_));
}

void FanCurveChart::setModel(FanCurveChartModel model, bool fahrenheit) {
    // The argument is moved from here, so the lines below read model_ instead.
    model_ = std::move(model);
    setToolTip(model_.toolTip(fahrenheit).toHtmlEscaped());
    setAccessibleView(*this, AccessibleView::element(QAccessible::Chart, model_.accessibleName(fahrenheit)));
    update();
}

void FanCurveChart::paintModel(QPainter& painter, const FanCurveChartModel& model, const QRectF& rect,
                               Appearance appearance) {
    // The shift of the origin, the pen and the brush are undone at the end, so the caller's
    // painter comes back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // curvePoints() and dot() know only a size and count from 0, so the origin has to move to the
    // rectangle's corner first.
    painter.translate(rect.topLeft());
    const QSizeF size = rect.size();
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(ThemeColor{ColorName::quaternary, 0.5}, appearance));
    painter.drawRoundedRect(QRectF(QPointF(), size), FanCurveChartModel::cornerRadius, FanCurveChartModel::cornerRadius);
    const QColor orange = resolve({ColorName::orange}, appearance);
    QPainterPath path;
    const auto points = model.curvePoints(size);
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    QPen pen(orange, FanCurveChartModel::lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    // Drawn after the curve so that it lies on top of it; without a temperature there is no dot.
    if (const auto dot = model.dot(size)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        const double r = FanCurveChartModel::dotSize / 2;
        painter.drawEllipse(*dot, r, r);
    }
    painter.restore();
}

void FanCurveChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintModel(painter, model_, QRectF(rect()), appearanceOf(this));
}

} // namespace tavrick
