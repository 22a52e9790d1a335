#pragma once

#include "ModuleViews/CPU/CPUSummaryModel.h"
#include "ModuleViews/MonitorView.h"

namespace tavrick {

class HistoryChart;
class PaintedPanel;

// The first card of the CPU page: how busy the CPU is, its split into user,
// system and idle time with their chart, the load averages and the uptime.
// Samples nothing of its own: every tick reads the CPU.
class CPUSummary : public MonitorView {
public:
    CPUSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);

    const CPUSummaryModel& model() const { return model_; }

protected:
    void refresh() override;

private:
    double chartHeight_;
    double window_;
    CPUSummaryModel model_;
    PaintedPanel* headline_;
    HistoryChart* chart_;
    PaintedPanel* load_;
};

} // namespace tavrick
