#pragma once

#include "Components/Processes/TopProcessesModel.h"

#include <QWidget>

namespace tavrick {

// The busiest processes for one measure: a section title and a list that
// always takes `count` rows. The page that shows it keeps the processes
// sampled every second while it is visible.
class TopProcessesView : public QWidget {
public:
    TopProcessesView(ProcessMeasure measure, int count, QWidget* parent = nullptr);

    ProcessMeasure measure() const { return measure_; }
    int count() const { return count_; }
    // Takes the processes part of the latest reading (none: not yet read).
    void setProcesses(const std::optional<ProcessesReading>& processes);
    const TopProcessesModel& model() const { return model_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF listRect() const;

    ProcessMeasure measure_;
    int count_;
    TopProcessesModel model_;
};

} // namespace tavrick
