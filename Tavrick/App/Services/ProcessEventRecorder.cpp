/*
 * Turns each minute's process list into events: the kept ProcessEvents state yields the changes,
 * which go out one by one.
 */
#include "App/Services/ProcessEventRecorder.h"

namespace tavrick {

ProcessEventRecorder::ProcessEventRecorder(std::int32_t ownPID) : own_(ownPID) {}

void ProcessEventRecorder::recordProcesses(const std::vector<ProcessUsage>& processes, Date at) {
    for (const HistoryEvent& event : events_.changes(processes, at, {}, own_)) emitEvent(event);
}

} // namespace tavrick
