#pragma once

#include "ModuleViews/Storage/VolumeSpaceChartModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace tavrick {

class HistoryChart;
class Monitor;

// The charts of the space in use on up to four volumes, live over the last
// `window` seconds or over a looked-back slice. Takes no space while there
// is nothing to chart. Redraws in place when the monitor's reading or
// history changes.
class VolumeSpaceChart : public QWidget {
    Q_OBJECT
public:
    VolumeSpaceChart(Monitor& monitor, double chartHeight, double window,
                     std::shared_ptr<const HistorySlice> slice = nullptr, QWidget* parent = nullptr);
    ~VolumeSpaceChart() override;

    const VolumeSpaceChartModel& model() const { return model_; }
    // Builds the model again from the monitor and updates the children.
    void refresh();

private:
    struct Block;

    QPointer<Monitor> monitor_;
    double chartHeight_;
    double window_;
    std::shared_ptr<const HistorySlice> slice_;
    VolumeSpaceChartModel model_;
    QVBoxLayout* layout_;
    QWidget* title_;
    std::vector<std::unique_ptr<Block>> blocks_;
};

} // namespace tavrick
