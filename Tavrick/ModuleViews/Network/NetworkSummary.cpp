/*
 * Shows the current network rates as two headline values above a history chart, and hides all
 * three while the model is not shown. The constructor builds empty children and subscribes to the
 * monitor. After that, refresh rebuilds the model from the monitor's reading and history and
 * pushes the parts into the children, so the choice of what to show rests with the model.
 */
#include "ModuleViews/Network/NetworkSummary.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Style/ComponentWidget.h"
#include "ModuleViews/MonitorChartContext.h"
#include "ModuleViews/MonitorRefresh.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavrick {

NetworkSummary::NetworkSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent)
    : QWidget(parent), monitor_(&monitor), chartHeight_(chartHeight), window_(window) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(NetworkSummaryModel::spacing));
    auto* values = new QHBoxLayout;
    values->setContentsMargins(0, 0, 0, 0);
    values->setSpacing(static_cast<int>(NetworkSummaryModel::headlineSpacing));
    download_ = new ComponentWidget<HeadlineValue>(HeadlineValue{}, this);
    upload_ = new ComponentWidget<HeadlineValue>(HeadlineValue{}, this);
    values->addWidget(download_, 0, Qt::AlignTop);
    values->addWidget(upload_, 0, Qt::AlignTop);
    values->addStretch(1);
    layout->addLayout(values);
    chart_ = new HistoryChart(HistoryChartModel{}, this);
    layout->addWidget(chart_);
    // The children must exist by now because refresh writes to them; the direct call below fills
    // them without waiting for a first change.
    refreshOnReadingOrHistory(monitor, this, [this] { refresh(); });
    refresh();
}

NetworkSummary::~NetworkSummary() = default;

void NetworkSummary::refresh() {
    // The QPointer turns null once the monitor is destroyed, and the last values then stay as they
    // are.
    if (!monitor_) return;
    model_ = NetworkSummaryModel::make(monitor_->reading(), monitor_->history(), chartHeight_, window_);
    download_->setVisible(model_.isShown);
    upload_->setVisible(model_.isShown);
    chart_->setVisible(model_.isShown);
    if (!model_.isShown) return;
    static_cast<ComponentWidget<HeadlineValue>*>(download_)->setComponent(model_.download);
    static_cast<ComponentWidget<HeadlineValue>*>(upload_)->setComponent(model_.upload);
    // The monitor's context goes onto a copy, so model_ keeps exactly what make returned.
    HistoryChartModel chart = model_.chart;
    applyMonitorContext(chart, *monitor_);
    chart_->setModel(std::move(chart));
}

} // namespace tavrick
