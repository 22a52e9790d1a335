/*
 * Shades the times on the adapter behind a history chart that sits in it as a child filling its
 * whole area. A new model goes to both layers: the chart gets its part, and the widget repaints
 * the bands itself. The bands are worked out at paint time from the current width, so they follow
 * a resize without a new model.
 */
#include "ModuleViews/Power/BatteryChargeChart.h"

#include "Components/Charts/HistoryChart.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tavrick {

BatteryChargeChart::BatteryChargeChart(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    chart_ = new HistoryChart();
    layout->addWidget(chart_);
}

void BatteryChargeChart::setModel(BatteryChargeChartModel model) {
    model_ = std::move(model);
    // Read from the stored model, as the parameter has already been moved from.
    chart_->setModel(model_.chart);
    update();
}

void BatteryChargeChart::paintEvent(QPaintEvent*) {
    // Behind the chart (children paint over their parent), the shading
    // spans the plot's height.
    const double height = model_.chart.height;
    const auto bands = model_.bands(width());
    if (bands.empty()) return;
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    const QColor fill = resolve(ThemeColor{ColorName::yellow, BatteryChargeChartModel::fillOpacity}, appearance);
    const QColor strip = resolve(ThemeColor{ColorName::yellow, BatteryChargeChartModel::stripOpacity}, appearance);
    for (const auto& band : bands) {
        // The strip goes over the fill in the same yellow, so its last 2 points of height blend
        // both opacities.
        painter.fillRect(QRectF(band.left, 0, band.width, height), fill);
        painter.fillRect(QRectF(band.left, height - BatteryChargeChartModel::stripHeight, band.width,
                                BatteryChargeChartModel::stripHeight),
                         strip);
    }
}

} // namespace tavrick
