#pragma once

#include "Support/Date.h"

#include <memory>

namespace tavrick {

// The two clocks the system reads: the wall clock for instants that are
// shown or stored, and a monotonic clock in seconds for intervals, throttles
// and rates. The monotonic clock is the boot-time clock, which keeps counting
// while the machine sleeps and ignores changes of the time of day.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual double monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double monotonic() const override;

    // One shared instance for code that is not handed a clock.
    static std::shared_ptr<const Clock> shared();
};

// A clock that only moves when told to: for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double monotonic = 1000.0, Date now = Date{800000000.0})
        : monotonic_(monotonic), now_(now) {}

    Date now() const override { return now_; }
    double monotonic() const override { return monotonic_; }

    // Moves both clocks forward together.
    void advance(double seconds) {
        monotonic_ += seconds;
        now_ = now_.adding(seconds);
    }
    void setMonotonic(double seconds) { monotonic_ = seconds; }
    void setNow(Date date) { now_ = date; }

private:
    double monotonic_;
    Date now_;
};

// Boot-time clock seconds, read directly.
double bootTimeSeconds();

} // namespace tavrick
