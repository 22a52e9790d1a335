#pragma once

#include "Fans/FanState.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Support/Date.h"

#include <optional>

namespace tavrick {

// The decisions of Fan Boost: hold a fan at a floor speed above what the
// system would choose, leave it alone, or hand it back, without taking the
// system's own cooling away. Pure: the caller passes the fan, the time and
// the fan's memory in.
struct FanBoostPolicy {
    // °C: a temperature at or above it is hot.
    static constexpr double hotCelsius = 80;
    // Seconds a fan is held at its floor before a trial hand-back, for a
    // level request and for a curve request.
    static constexpr double resample = 60;
    static constexpr double curveResample = 20;
    // Seconds the fans stay with the system after the last hot tick.
    static constexpr double cooldown = 30;

    class Action {
    public:
        enum class Kind { take, none, release };
        static Action take(double rpm) { return Action(Kind::take, rpm); }
        static Action none() { return Action(Kind::none, 0); }
        static Action release() { return Action(Kind::release, 0); }
        Kind kind() const { return kind_; }
        // The target of `take`.
        double rpm() const { return rpm_; }
        bool operator==(const Action& other) const {
            return kind_ == other.kind_ && (kind_ != Kind::take || rpm_ == other.rpm_);
        }

    private:
        Action(Kind kind, double rpm) : kind_(kind), rpm_(rpm) {}
        Kind kind_;
        double rpm_;
    };

    // One fan's state between ticks.
    struct Memory {
        std::optional<Date> takenAt;
        std::optional<Date> coolUntil;
        bool sampling = false;
        bool operator==(const Memory&) const = default;
    };

    // The fan's floor at a level (clamped to 0…1): its range at that
    // fraction, rounded to 10 rpm, never above its maximum.
    static double floor(double level, const FanState& fan);

    // What to do with one fan this tick. A fan whose speeds are not finite
    // or whose minimum is not below its maximum is never taken (handed back
    // when manual).
    static Action decide(const FanState& fan, double level, bool hot, Memory& memory, Date now, double resample);

    // Whether the machine counts as hot: a temperature at or above
    // `hotCelsius`, or no temperature at all (an unreadable machine must not
    // keep its fans held).
    static bool isHot(const std::optional<SensorsReading>& sensors);
};

} // namespace tavrick
