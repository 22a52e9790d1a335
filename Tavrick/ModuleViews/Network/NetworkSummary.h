#pragma once

#include "ModuleViews/Network/NetworkSummaryModel.h"

#include <QPointer>
#include <QWidget>

namespace tavrick {

class HistoryChart;
class Monitor;

// The download and upload rates now over a chart of both across the last
// `window` seconds. Takes no space while the reading has no network part.
class NetworkSummary : public QWidget {
    Q_OBJECT
public:
    NetworkSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);
    ~NetworkSummary() override;

    const NetworkSummaryModel& model() const { return model_; }
    void refresh();

private:
    QPointer<Monitor> monitor_;
    double chartHeight_;
    double window_;
    NetworkSummaryModel model_;
    QWidget* download_;
    QWidget* upload_;
    HistoryChart* chart_;
};

} // namespace tavrick
