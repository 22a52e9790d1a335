#pragma once

#include <chrono>
#include <compare>

namespace tavrick {

// A wall-clock instant held as seconds since 2001-01-01 00:00:00 UTC, the
// form every record and message stores, so an instant read from JSON writes
// back bit for bit.
struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixOffset = 978307200.0;

    double sinceReferenceDate = 0;

    static Date now();
    static Date fromUnix(double seconds) { return Date{seconds - unixOffset}; }
    static Date fromSystemClock(std::chrono::system_clock::time_point time);

    double unixSeconds() const { return sinceReferenceDate + unixOffset; }
    std::chrono::system_clock::time_point systemClock() const;

    Date adding(double seconds) const { return Date{sinceReferenceDate + seconds}; }
    double secondsSince(Date other) const { return sinceReferenceDate - other.sinceReferenceDate; }

    auto operator<=>(const Date&) const = default;
};

} // namespace tavrick
