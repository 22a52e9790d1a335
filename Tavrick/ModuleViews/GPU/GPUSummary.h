#pragma once

#include "ModuleViews/GPU/GPUSummaryModel.h"
#include "ModuleViews/MonitorView.h"

namespace tavrick {

class HistoryChart;
class PaintedPanel;

// How busy the GPU is, with its chart, frequency, memory and power.
class GPUSummary : public MonitorView {
public:
    GPUSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);

    const GPUSummaryModel& model() const { return model_; }

protected:
    void refresh() override;

private:
    double chartHeight_;
    double window_;
    GPUSummaryModel model_;
    PaintedPanel* headline_;
    HistoryChart* chart_;
    PaintedPanel* details_;
};

} // namespace tavrick
