#pragma once

#include "Readings/Power/AccessoryBattery.h"
#include "Readings/Power/BatteryReading.h"
#include "Readings/CPU/CPUReading.h"
#include "Readings/Storage/DiskReading.h"
#include "Readings/Storage/DriveHealth.h"
#include "Readings/GPU/GPUReading.h"
#include "Readings/Memory/MemoryReading.h"
#include "Readings/Network/NetworkReading.h"
#include "Readings/Power/PowerReading.h"
#include "Readings/Processes/ProcessesReading.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Readings/Power/SleepBlocker.h"
#include "Readings/Storage/VolumeReading.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <optional>
#include <vector>

namespace tavrick {

// One sampling tick of the whole machine. A part is absent when the tick did
// not ask for it or its reader had nothing to report; a list part that was
// read but found nothing is present and empty.
struct SystemReading {
    Date date;
    // Seconds since the same sampler's previous read, on the boot-time clock.
    double interval = 0;
    std::optional<CPUReading> cpu;
    std::optional<GPUReading> gpu;
    std::optional<MemoryReading> memory;
    std::optional<PowerReading> power;
    std::optional<SensorsReading> sensors;
    std::optional<BatteryReading> battery;
    std::optional<std::vector<AccessoryBattery>> accessories;
    std::optional<std::vector<SleepBlocker>> blockers;
    std::optional<std::vector<DriveHealth>> drives;
    std::optional<std::vector<DiskReading>> disks;
    std::optional<std::vector<VolumeReading>> volumes;
    std::optional<NetworkReading> network;
    std::optional<ProcessesReading> processes;

    SystemReading() = default;
    SystemReading(Date date, double interval) : date(date), interval(interval) {}

    // EncodingError when any number in the reading is not finite.
    Json toJson() const;
    // DecodingError on any fault anywhere in the document.
    static SystemReading fromJson(const Json& json);
};

} // namespace tavrick
