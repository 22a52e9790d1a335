/*
 * Shows the Neural Engine's power as a painted header above a history chart. Each refresh builds
 * one model from the reading, the history and the culprits, and splits it: the header's closures
 * get a copy of their own, the chart gets the chart model. A reading without a figure for this
 * power leaves the view without content.
 */
#include "ModuleViews/GPU/NeuralEngineSummary.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Support/PaintedPanel.h"

#include <QVBoxLayout>

namespace tavrick {

NeuralEngineSummary::NeuralEngineSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent)
    : MonitorView(monitor, parent), chartHeight_(chartHeight), window_(window), header_(new PaintedPanel(this)),
      chart_(new HistoryChart({}, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(NeuralEngineSummaryModel::spacing));
    layout->addWidget(header_);
    layout->addWidget(chart_);
    refreshNow();
}

void NeuralEngineSummary::refresh() {
    model_ = NeuralEngineSummaryModel::make(monitor()->reading(), monitor()->history(), culprits(), window_,
                                            chartHeight_);
    setHasContent(model_.isVisible);
    if (!model_.isVisible) return;
    NeuralEngineSummaryModel header = model_;
    // The header paints only the title, power and state, so its copy drops the chart's points;
    // chart_ takes them from model_ below.
    header.chart = {};
    const auto shown = std::make_shared<const NeuralEngineSummaryModel>(std::move(header));
    header_->setContent({[shown](double) { return shown->headerHeight(); },
                         [shown](QPainter& painter, const QRectF& rect, Appearance appearance) {
                             shown->paintHeader(painter, rect, appearance);
                         },
                         {}, 0, model_.accessibleName()});
    chart_->setModel(model_.chart);
}

} // namespace tavrick
