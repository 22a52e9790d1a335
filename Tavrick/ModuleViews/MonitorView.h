#pragma once

#include "History/Culprits/CulpritHistory.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tavrick {

class Monitor;

// A module view of the machine a monitor shows: it redraws once for each
// change of the monitor's reading, history, facts or busiest apps (a tick
// changes several of them at once), in place, and takes no space while the
// reading lacks its part.
class MonitorView : public QWidget {
public:
    MonitorView(Monitor& monitor, QWidget* parent);

    Monitor* monitor() const { return monitor_; }
    // Takes the monitor's state now rather than at the next turn of the loop.
    void refreshNow();

protected:
    // Builds the view-model from the monitor and hands it to the children.
    virtual void refresh() = 0;
    // The monitor's busiest apps, shared with it (they change once a minute).
    std::shared_ptr<const CulpritHistory> culprits() const { return culprits_; }
    // Shows or hides the view when its content comes or goes.
    void setHasContent(bool hasContent);

private:
    void schedule();

    QPointer<Monitor> monitor_;
    std::shared_ptr<const CulpritHistory> culprits_;
    bool pending_ = false;
    bool hasContent_ = true;
};

} // namespace tavrick
