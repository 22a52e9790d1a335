/*
 * Stacks a section title over a history chart and refills both from the monitor's history. A
 * single refresh() builds the model, shows or hides the two children together, and then hands each
 * its part.
 */
#include "ModuleViews/Network/LatencyChart.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Support/AccessibleView.h"
#include "ModuleViews/MonitorChartContext.h"
#include "ModuleViews/MonitorRefresh.h"

#include <QVBoxLayout>

namespace tavrick {

LatencyChart::LatencyChart(Monitor& monitor, double chartHeight, double window, QWidget* parent)
    : QWidget(parent), monitor_(&monitor), chartHeight_(chartHeight), window_(window) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(LatencyChartModel::spacing));
    title_ = new ComponentWidget<SectionTitle>(SectionTitle{}, this);
    chart_ = new HistoryChart(HistoryChartModel{}, this);
    layout->addWidget(title_);
    layout->addWidget(chart_);
    // Connected only after both children exist, since refresh() uses them unchecked.
    refreshOnReadingOrHistory(monitor, this, [this] { refresh(); });
    refresh();
}

LatencyChart::~LatencyChart() = default;

void LatencyChart::refresh() {
    if (!monitor_) return;
    model_ = LatencyChartModel::make(monitor_->history(), chartHeight_, window_, liveSpanEnd(*monitor_));
    title_->setVisible(model_.isShown);
    chart_->setVisible(model_.isShown);
    // The title names the group; the chart is read by its series.
    setAccessibleView(*this,
                      AccessibleView::element(QAccessible::Grouping,
                                              joinedForReading({model_.title, model_.trailing.value_or(QString())})));
    // While hidden, the children keep their former content; the accessible name above is updated
    // regardless.
    if (!model_.isShown) return;
    // The cast holds because the constructor creates title_ as exactly this type.
    static_cast<ComponentWidget<SectionTitle>*>(title_)->setComponent(SectionTitle{model_.title, model_.trailing});
    // The monitor's context goes onto a copy that is then moved into the chart, so model_ stays as
    // make() built it.
    HistoryChartModel chart = model_.chart;
    applyMonitorContext(chart, *monitor_);
    chart_->setModel(std::move(chart));
}

} // namespace tavrick
