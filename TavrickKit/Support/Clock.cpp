/*
 * Serves wall time from Date and interval time from the kernel's boot-time counter, joined into
 * fractional seconds.
 */
#include "Support/Clock.h"

#include <ctime>

namespace tavrick {

double bootTimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Date SystemClock::now() const { return Date::now(); }

double SystemClock::monotonic() const { return bootTimeSeconds(); }

// Built once, on the first call, even when several threads race for it.
std::shared_ptr<const Clock> SystemClock::shared() {
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

} // namespace tavrick
