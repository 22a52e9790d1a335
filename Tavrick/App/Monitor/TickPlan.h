#pragma once

#include "App/Monitor/Demand.h"
#include "Readings/SampleParts.h"
#include "Support/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Which parts one tick reads. Cheap parts every tick; sensors every second
// tick unless something needs them on every one; volumes only when shown or
// watched; both at least every `slowPartsAge` seconds; processes only on
// demand. A pure function of its inputs.
struct TickPlan {
    // Sensors and volumes are read again once their last reading is this old.
    static constexpr double slowPartsAge = 58;

    struct Input {
        // The tick's number, counted from 1.
        std::int64_t tick = 1;
        // The modules shown in the menu bar, by raw value.
        std::vector<std::string> barModules;
        bool diskLowAlert = false;
        bool cpuHotAlert = false;
        bool thermalHeavyAlert = false;
        bool hasWidgets = false;
        std::vector<Demand> demands;
        // Dates of the last applied readings that carried sensors, volumes.
        std::optional<Date> sensorsRead;
        std::optional<Date> volumesRead;
        Date now;
    };

    // cpu, gpu, power, memory, network, disks and battery.
    static SampleParts base();
    // The parts a menu-bar module shows; nothing for an unknown name.
    static SampleParts partsOf(const std::string& module);
    static SampleParts parts(const Input& input);
};

} // namespace tavrick
