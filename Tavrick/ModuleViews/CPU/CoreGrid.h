#pragma once

#include "ModuleViews/CPU/CoreGridModel.h"
#include "ModuleViews/MonitorView.h"

namespace tavrick {

class CoreGridPanel;

// Every logical core as a tile with its recent load, grouped by cluster.
class CoreGrid : public MonitorView {
public:
    explicit CoreGrid(Monitor& monitor, QWidget* parent = nullptr);

    const CoreGridModel& model() const;

protected:
    void refresh() override;

private:
    CoreGridPanel* panel_;
};

} // namespace tavrick
