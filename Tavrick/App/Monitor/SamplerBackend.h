#pragma once

#include "Readings/MacFacts.h"
#include "Readings/Processes/ProcessesReading.h"
#include "Readings/Processes/RawProcessUsage.h"
#include "Readings/SampleParts.h"
#include "Readings/SystemReading.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

// The samplers the sampling service owns: the machine's sampler for the
// ticks and a process sampler of its own for the culprit minute. Everything
// here runs on the sampling service's thread, one call at a time.
class SamplerBackend {
public:
    using Privileged = std::optional<std::map<std::int32_t, RawProcessUsage>>;

    virtual ~SamplerBackend() = default;
    virtual MacFacts facts() const = 0;
    virtual bool hasIOReport() const = 0;
    virtual bool hasSMC() const = 0;
    virtual SystemReading read(SampleParts parts, const Privileged& privileged) = 0;
    virtual void invalidateVolumes() = 0;
    // Every process over the last `seconds`, for the culprit minute.
    virtual std::optional<ProcessesReading> readMinuteProcesses(double seconds, const Privileged& privileged) = 0;
};

// This machine (or a recorded one), through SystemSampler and ProcessSampler;
// `desktopPowerProfile` tells the desktop's power profile as its service last
// said (nothing without one).
std::unique_ptr<SamplerBackend>
makeMachineSampler(const FileSystemRoot& root, std::function<std::optional<std::string>()> desktopPowerProfile = {});

} // namespace tavrick
