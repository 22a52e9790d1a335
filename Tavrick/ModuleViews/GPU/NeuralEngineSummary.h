#pragma once

#include "ModuleViews/GPU/NeuralEngineSummaryModel.h"
#include "ModuleViews/MonitorView.h"

namespace tavrick {

class HistoryChart;
class PaintedPanel;

// The Neural Engine's power now, its state and its chart, where the reading
// has its power.
class NeuralEngineSummary : public MonitorView {
public:
    NeuralEngineSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);

    const NeuralEngineSummaryModel& model() const { return model_; }

protected:
    void refresh() override;

private:
    double chartHeight_;
    double window_;
    NeuralEngineSummaryModel model_;
    PaintedPanel* header_;
    HistoryChart* chart_;
};

} // namespace tavrick
