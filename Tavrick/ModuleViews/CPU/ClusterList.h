#pragma once

#include "ModuleViews/CPU/ClusterListModel.h"
#include "ModuleViews/MonitorView.h"

namespace tavrick {

class PaintedPanel;

// The CPU's core clusters, one row each with its share and frequencies.
class ClusterList : public MonitorView {
public:
    ClusterList(Monitor& monitor, bool showsTitle, QWidget* parent = nullptr);

    const ClusterListModel& model() const { return model_; }

protected:
    void refresh() override;

private:
    bool showsTitle_;
    ClusterListModel model_;
    PaintedPanel* panel_;
};

} // namespace tavrick
