#pragma once

#include "Readings/Power/AccessoryBattery.h"
#include "Readings/CPU/CPUSampler.h"
#include "Readings/CPU/CoreTopology.h"
#include "Readings/Storage/DiskSampler.h"
#include "Readings/Storage/DriveHealth.h"
#include "Readings/Power/EnergyMeter.h"
#include "Readings/CPU/FrequencyTables.h"
#include "Readings/GPU/GPUSampler.h"
#include "Readings/Power/IOReportSubscription.h"
#include "Readings/Network/InterfaceSampler.h"
#include "Readings/MacFacts.h"
#include "Readings/Memory/MemorySampler.h"
#include "Readings/Processes/ProcessSampler.h"
#include "Readings/Sensors/SMC.h"
#include "Readings/SampleParts.h"
#include "Readings/SystemReading.h"
#include "Readings/Sensors/ThermalPressureReader.h"
#include "Readings/Storage/VolumeReading.h"
#include "Support/Clock.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

// The one entry point that turns the machine's state into a SystemReading.
// It owns every part reader and hardware handle, learns the machine's facts
// once when made, and is used from one thread at a time.
class SystemSampler {
public:
    // How long a volume list is kept before it is read again.
    static constexpr double volumesInterval = 10;
    static constexpr double accessoriesInterval = 15;
    static constexpr double drivesInterval = 600;

    // The readers of the throttled and cached parts. They read the machine
    // under the sampler's root unless replaced (tests count their calls).
    struct Sources {
        std::function<std::vector<VolumeReading>()> volumes;
        std::function<std::vector<DriveHealth>()> drives;
        std::function<std::vector<AccessoryBattery>()> accessories;
        std::function<std::optional<BatteryReading>()> battery;
        std::function<std::vector<SleepBlocker>()> blockers;
        // The desktop's power profile as its service last said (nothing
        // without one), for the default battery reader's low-power mode.
        std::function<std::optional<std::string>()> desktopPowerProfile;
    };

    explicit SystemSampler(FileSystemRoot root = FileSystemRoot(),
                           std::shared_ptr<const Clock> clock = SystemClock::shared(), Sources sources = {});
    ~SystemSampler();
    SystemSampler(const SystemSampler&) = delete;
    SystemSampler& operator=(const SystemSampler&) = delete;

    const MacFacts& facts() const { return facts_; }
    const CoreTopology& topology() const { return topology_; }
    const FrequencyTables& tables() const { return tables_; }
    bool hasIOReport() const { return ioreport_ != nullptr; }
    bool hasSMC() const { return smc_ != nullptr; }

    // A reading holding exactly the parts asked for (those whose readers have
    // something to say). `privilegedProcesses` are the helper's rows for
    // processes of other users.
    SystemReading read(SampleParts parts,
                       const std::optional<std::map<std::int32_t, RawProcessUsage>>& privilegedProcesses = std::nullopt);

    // Makes the next read that asks for volumes read the list again.
    void invalidateVolumes() { volumesAt_.reset(); }

private:
    // The time since the part was last read successfully (0 the first time).
    double interval(SampleParts part, double now) const;
    void markRead(SampleParts part, double now) { lastRead_[part] = now; }
    MacFacts readFacts(const std::vector<CPUTier>& tiers);

    FileSystemRoot root_;
    std::shared_ptr<const Clock> clock_;
    Sources sources_;

    MacFacts facts_;
    CoreTopology topology_;
    FrequencyTables tables_;
    std::unique_ptr<IOReportSubscription> ioreport_;
    double ioreportAt_ = 0;
    EnergyMeter energy_;
    std::unique_ptr<SMC> smc_;
    std::unique_ptr<ThermalPressureReader> thermal_;
    std::unique_ptr<GPUSampler> gpu_;
    std::unique_ptr<CPUSampler> cpu_;
    std::unique_ptr<MemorySampler> memory_;
    DiskSampler disks_;
    InterfaceSampler interfaces_;
    ProcessSampler processes_;
    std::vector<AccessoryBattery> accessories_;
    std::vector<DriveHealth> drives_;
    std::optional<double> drivesAt_;
    std::optional<double> accessoriesReadAt_;
    std::optional<std::vector<VolumeReading>> volumes_;
    std::optional<double> volumesAt_;
    std::map<SampleParts, double> lastRead_;
    double lastSample_ = 0;
};

} // namespace tavrick
