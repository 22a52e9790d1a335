#pragma once

#include "ModuleViews/Memory/MemorySummaryModel.h"
#include "ModuleViews/MonitorView.h"

namespace tavrick {

class HistoryChart;
class PaintedPanel;

// The memory of the machine on show: used and pressure, the pressure chart,
// the parts of memory, swap and paging. Samples nothing of its own: every
// tick reads the memory.
class MemorySummary : public MonitorView {
public:
    MemorySummary(Monitor& monitor, double chartHeight, double window, bool showsHeadline, QWidget* parent = nullptr);

    const MemorySummaryModel& model() const { return model_; }

protected:
    void refresh() override;

private:
    double chartHeight_;
    double window_;
    bool showsHeadline_;
    MemorySummaryModel model_;
    PaintedPanel* headline_;
    HistoryChart* chart_;
    PaintedPanel* details_;
};

} // namespace tavrick
