#include "Fans/FanBoostPolicy.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

double FanBoostPolicy::floor(double level, const FanState& fan) {
    if (!(level > 0)) level = 0;
    if (level > 1) level = 1;
    const double f = fan.minimum + level * (fan.maximum - fan.minimum);
    return std::min(std::round(f / 10) * 10, fan.maximum);
}

FanBoostPolicy::Action FanBoostPolicy::decide(const FanState& fan, double level, bool hot, Memory& memory, Date now,
                                              double resample) {
    const Action handBack = fan.manual ? Action::release() : Action::none();
    // 1. No boost.
    if (!(level > 0)) {
        memory = Memory{};
        return handBack;
    }
    // A range that cannot be clamped into must never drive the fan.
    if (!std::isfinite(fan.minimum) || !std::isfinite(fan.maximum) || !std::isfinite(fan.target) ||
        !(fan.minimum < fan.maximum)) {
        memory.sampling = false;
        memory.takenAt.reset();
        return handBack;
    }
    // 2.
    const double target = floor(level, fan);
    const bool atFloor = std::fabs(fan.target - target) <= 5;
    // 3. Full boost.
    if (level >= 1) {
        memory.sampling = false;
        if (fan.manual && atFloor) return Action::none();
        if (!memory.takenAt) memory.takenAt = now;
        return Action::take(target);
    }
    // 4. Hot: the system cools as it sees fit.
    if (hot) {
        memory.coolUntil = now.adding(cooldown);
        memory.sampling = false;
        memory.takenAt.reset();
        return handBack;
    }
    // 5. Cooling down.
    if (memory.coolUntil && now < *memory.coolUntil) return handBack;
    // 6. The system drives the fan.
    if (!fan.manual) {
        memory.sampling = false;
        if (fan.target >= target - 25) return Action::none();
        memory.takenAt = now;
        return Action::take(target);
    }
    // 7. Held, but not at the floor.
    if (!atFloor) return Action::take(target);
    // 8. Held at the floor long enough: let the system show what it wants.
    if (memory.takenAt && now.secondsSince(*memory.takenAt) >= resample) {
        memory.sampling = true;
        memory.takenAt.reset();
        return Action::release();
    }
    // 9.
    if (!memory.takenAt) memory.takenAt = now;
    return Action::none();
}

bool FanBoostPolicy::isHot(const std::optional<SensorsReading>& sensors) {
    if (!sensors || sensors->sensors.empty()) return true;
    return std::any_of(sensors->sensors.begin(), sensors->sensors.end(),
                       [](const TemperatureSensor& s) { return !(s.celsius < hotCelsius); });
}

} // namespace tavrick
