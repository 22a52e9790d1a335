/*
 * Converts to and from the system clock through Unix seconds in a double, so a present-day instant
 * can shift by a fraction of a microsecond on a round trip.
 */
#include "Support/Date.h"

namespace tavrick {

Date Date::now() { return fromSystemClock(std::chrono::system_clock::now()); }

Date Date::fromSystemClock(std::chrono::system_clock::time_point time) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return fromUnix(static_cast<double>(ns) / 1e9);
}

std::chrono::system_clock::time_point Date::systemClock() const {
    // The cast truncates toward zero.
    auto ns = static_cast<long long>(unixSeconds() * 1e9);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

} // namespace tavrick
