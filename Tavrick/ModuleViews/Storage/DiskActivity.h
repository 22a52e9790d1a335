#pragma once

#include "ModuleViews/Storage/DiskActivityModel.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tavrick {

class HistoryChart;
class Monitor;

// The disks' reads and writes over the last `window` seconds, and each
// disk's current rates. Takes no space while the reading has no disk part.
// The disks are read on every tick, so it asks for nothing of its own.
class DiskActivity : public QWidget {
    Q_OBJECT
public:
    DiskActivity(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);
    ~DiskActivity() override;

    const DiskActivityModel& model() const { return model_; }
    void refresh();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Entries;

    QPointer<Monitor> monitor_;
    double chartHeight_;
    double window_;
    DiskActivityModel model_;
    QWidget* title_;
    HistoryChart* chart_;
    Entries* entries_;
};

} // namespace tavrick
