#pragma once

#include "Components/Processes/TopProcessesModel.h"

#include <QPointer>
#include <QWidget>

namespace tavrick {

class BusyIndicator;
class Monitor;
class SamplingModifier;

// The busiest processes for one measure: a section title and a list that
// always takes `count` rows. Watching a monitor, it shows the processes of
// each of its readings and, while its window can be seen, keeps the monitor
// sampling them every second.
class TopProcessesView : public QWidget {
public:
    TopProcessesView(ProcessMeasure measure, int count, QWidget* parent = nullptr);

    ProcessMeasure measure() const { return measure_; }
    int count() const { return count_; }
    // Takes the processes part of the latest reading (none: not yet read).
    void setProcesses(const std::optional<ProcessesReading>& processes);
    // Follows the monitor's readings and holds its fast demand for processes
    // while visible.
    void watch(Monitor& monitor);
    const SamplingModifier* demand() const { return demand_; }
    const TopProcessesModel& model() const { return model_; }
    // Turns in the first row until the first processes are read.
    BusyIndicator* busyIndicator() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF listRect() const;
    void placeBusyIndicator();

    ProcessMeasure measure_;
    int count_;
    TopProcessesModel model_;
    QPointer<Monitor> monitor_;
    SamplingModifier* demand_ = nullptr;
    BusyIndicator* busy_ = nullptr;
};

} // namespace tavrick
