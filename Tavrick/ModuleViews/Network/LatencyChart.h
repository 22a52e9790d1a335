#pragma once

#include "ModuleViews/Network/LatencyChartModel.h"

#include <QPointer>
#include <QWidget>

namespace tavrick {

class HistoryChart;
class Monitor;

// The round trips to the router and the internet across the last `window`
// seconds. Takes no space until a ping in the span was answered.
class LatencyChart : public QWidget {
    Q_OBJECT
public:
    LatencyChart(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);
    ~LatencyChart() override;

    const LatencyChartModel& model() const { return model_; }
    void refresh();

private:
    QPointer<Monitor> monitor_;
    double chartHeight_;
    double window_;
    LatencyChartModel model_;
    QWidget* title_;
    HistoryChart* chart_;
};

} // namespace tavrick
