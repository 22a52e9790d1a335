/*
 * Turns the monitor's current reading into one model and hands its parts to three stacked widgets:
 * a painted headline, a chart and a painted load row. Each refresh builds the model anew; without
 * a CPU reading it stops before touching the widgets.
 */
#include "ModuleViews/CPU/CPUSummary.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Support/PaintedPanel.h"

#include <QVBoxLayout>

namespace tavrick {

CPUSummary::CPUSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent)
    : MonitorView(monitor, parent), chartHeight_(chartHeight), window_(window), headline_(new PaintedPanel(this)),
      chart_(new HistoryChart({}, this)), load_(new PaintedPanel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(CPUSummaryModel::spacing));
    layout->addWidget(headline_);
    layout->addWidget(chart_);
    layout->addWidget(load_);
    // The first fill belongs here: during the base's constructor a virtual call would not reach
    // this class's refresh().
    refreshNow();
}

void CPUSummary::refresh() {
    model_ = CPUSummaryModel::make({&monitor()->reading(), &monitor()->facts(), &monitor()->history(), culprits(),
                                    window_, chartHeight_});
    setHasContent(model_.isVisible);
    if (!model_.isVisible) return;
    // The closures share a copy because they can run after this returns, when a later refresh may
    // have replaced model_, even with an empty one.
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
    const auto load = std::make_shared<const CPUSummaryModel::LoadRow>(model_.loadRow);
    // The last argument is empty because the headline's accessible name already includes the load
    // and uptime.
    load_->setContent({[load](double) { return load->height(); },
                       [load](QPainter& painter, const QRectF& rect, Appearance appearance) {
                           load->paint(painter, rect, appearance);
                       },
                       {}, 0, QString()});
}

} // namespace tavrick
