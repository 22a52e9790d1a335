#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// The internal battery and the power adapter at one tick.
struct BatteryReading {
    // State of charge as a fraction, 1.0 = full; not clamped.
    double charge = 0;
    // Full-charge capacity ÷ design capacity; may exceed 1.
    std::optional<double> health;
    std::optional<std::int64_t> cycles;
    // mAh.
    std::optional<std::int64_t> designCapacity;
    std::optional<std::int64_t> maxCapacity;
    // °C.
    std::optional<double> temperature;
    bool isCharging = false;
    bool isFullyCharged = false;
    bool externalPower = false;
    // Minutes, as the battery reports them.
    std::optional<std::int64_t> timeRemaining;
    // Volts; amperes with the battery's sign; watts (negative while discharging).
    std::optional<double> voltage;
    std::optional<double> amperage;
    std::optional<double> watts;
    // The adapter fields are only ever present with external power.
    std::optional<double> adapterWatts;
    std::optional<std::string> adapterName;
    std::optional<double> adapterInputWatts;
    std::optional<std::int64_t> notChargingReason;
    bool lowPowerMode = false;

    // The battery is drained by more than 2 W although an adapter is connected.
    bool dischargingOnAdapter() const { return externalPower && watts && *watts < -2.0; }

    Json toJson() const;
    static BatteryReading fromJson(const Json& json);
    bool operator==(const BatteryReading&) const = default;
};

} // namespace tavrick
