#pragma once

#include "Readings/Power/PowerEvent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

// One stretch from going to sleep to the full wake that ended it, with the
// dark wakes in between.
struct SleepSession {
    Date start;
    // The full wake that closed it; absent while none has.
    std::optional<Date> end;
    std::string reason;
    std::optional<PowerEvent> wake;
    std::vector<PowerEvent> darkWakes;
    // Seconds the machine was up during dark wakes.
    double awake = 0;
    std::optional<std::int64_t> chargeBefore;
    std::optional<std::int64_t> chargeAfter;
    // True only when the sleep began on battery.
    bool onBattery = false;

    SleepSession() = default;
    SleepSession(Date start, std::string reason, std::optional<std::int64_t> chargeBefore, bool onBattery)
        : start(start), reason(std::move(reason)), chargeBefore(chargeBefore), onBattery(onBattery) {}

    // Seconds from the sleep to the wake that closed it.
    std::optional<double> duration() const;
    // Percentage points the battery lost, when the whole session ran on it
    // and both charges are known; never negative.
    std::optional<std::int64_t> chargeLost() const;
    // Each cause of the dark wakes with how many had it, most frequent
    // first; equal counts keep the order in which the causes first occurred.
    std::vector<std::pair<WakeCause, std::int64_t>> darkWakeCauses() const;

    bool operator==(const SleepSession&) const = default;
};

} // namespace tavrick
