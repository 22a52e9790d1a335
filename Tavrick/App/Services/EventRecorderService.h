#pragma once

#include "History/HistoryEvent.h"
#include "Readings/Processes/ProcessesReading.h"
#include "Readings/SystemReading.h"
#include "Support/Date.h"

#include <functional>
#include <vector>

namespace tavrick {

// The recorder of the timeline's events, as the live monitor feeds it. Events
// it makes go to the monitor through the sink it is given (`Monitor::record`).
// The default only turns each minute's process list into process start and
// end events (ProcessEventRecorder); the full recorder replaces it.
class EventRecorderService {
public:
    using Sink = std::function<void(const HistoryEvent&)>;

    virtual ~EventRecorderService() = default;
    // Set by the monitor that owns the recorder.
    void setSink(Sink sink) { sink_ = std::move(sink); }

    // Every new reading (not the merged one), to compare states.
    virtual void observe(const SystemReading& reading) { (void)reading; }
    // The processes of each minute, for their start and end events.
    virtual void recordProcesses(const std::vector<ProcessUsage>& processes, Date at) {
        (void)processes;
        (void)at;
    }

protected:
    void emitEvent(const HistoryEvent& event) const {
        if (sink_) sink_(event);
    }

private:
    Sink sink_;
};

} // namespace tavrick
