#pragma once

#include "ModuleViews/Power/BatteryChargeChartModel.h"

#include <QWidget>

namespace tavrick {

class HistoryChart;

// The charge chart over a canvas that shades the times on the adapter in
// yellow: a light fill over the full height and a stronger strip along the
// bottom.
class BatteryChargeChart : public QWidget {
    Q_OBJECT
public:
    explicit BatteryChargeChart(QWidget* parent = nullptr);

    const BatteryChargeChartModel& model() const { return model_; }
    void setModel(BatteryChargeChartModel model);
    HistoryChart* chart() const { return chart_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BatteryChargeChartModel model_;
    HistoryChart* chart_;
};

} // namespace tavrick
