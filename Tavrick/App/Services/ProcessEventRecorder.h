#pragma once

#include "App/Services/EventRecorderService.h"
#include "History/Culprits/ProcessEvents.h"

#include <cstdint>

namespace tavrick {

// The event recorder the monitor starts with: each minute's processes become
// process start and end events, the program's own process left out.
class ProcessEventRecorder : public EventRecorderService {
public:
    explicit ProcessEventRecorder(std::int32_t ownPID);
    void recordProcesses(const std::vector<ProcessUsage>& processes, Date at) override;

private:
    ProcessEvents events_;
    std::int32_t own_;
};

} // namespace tavrick
