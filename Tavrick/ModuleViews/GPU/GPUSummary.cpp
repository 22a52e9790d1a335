/*
 * Shows the GPU's figures as a headline panel, a history chart and a panel of detail rows, stacked
 * in one column. Each refresh rebuilds the whole model from the monitor's reading and history,
 * then hands its parts to the three children. Without a GPU in the reading the view reports that
 * it has no content and leaves the children as they were.
 */
#include "ModuleViews/GPU/GPUSummary.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Support/PaintedPanel.h"

#include <QVBoxLayout>

namespace tavrick {

GPUSummary::GPUSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent)
    : MonitorView(monitor, parent), chartHeight_(chartHeight), window_(window), headline_(new PaintedPanel(this)),
      chart_(new HistoryChart({}, this)), details_(new PaintedPanel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(GPUSummaryModel::spacing));
    layout->addWidget(headline_);
    layout->addWidget(chart_);
    layout->addWidget(details_);
    refreshNow();
}

void GPUSummary::refresh() {
    model_ = GPUSummaryModel::make(monitor()->reading(), monitor()->history(), window_, chartHeight_);
    setHasContent(model_.isVisible);
    if (!model_.isVisible) return;
    // The closures share ownership of this copy, so they can measure, paint and answer tooltips
    // later without touching model_, which the next refresh replaces.
    const auto headline = std::make_shared<const ModuleLayout::HeadlineRow>(model_.headline);
    headline_->setContent({[headline](double) { return headline->height(); },
                           [headline](QPainter& painter, const QRectF& rect, Appearance appearance) {
                               headline->paint(painter, rect, appearance);
                           },
                           [headline](QPointF point, QSizeF size) {
                               return headline->toolTipAt(QRectF(QPointF(), size), point);
                           },
                           0, model_.accessibleName()});
    chart_->setModel(model_.chart);
    const auto details = std::make_shared<const std::vector<StatRow>>(model_.details);
    // The accessible name stays empty here: the one given to headline_ already reads out these
    // rows.
    details_->setContent({[details](double) { return ModuleLayout::rowsHeight(*details, GPUSummaryModel::rowSpacing); },
                          [details](QPainter& painter, const QRectF& rect, Appearance appearance) {
                              ModuleLayout::paintRows(painter, rect, *details, GPUSummaryModel::rowSpacing, appearance);
                          },
                          {}, 0, QString()});
}

} // namespace tavrick
