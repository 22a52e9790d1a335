#pragma once

#include "Support/Date.h"

#include <cstdint>
#include <optional>

namespace tavrick {

// Turns a stream of periodic ping results into outage reports: when the
// internet was lost, since when, and how long it was gone once it is back.
// It keeps no clock: the caller passes each ping's time.
class OutageDetector {
public:
    struct Change {
        enum class Kind {
            lost,        // the internet is lost; `since` is when the outage began
            back,        // an answer came; the outage lasted `after` seconds
            interrupted, // counting stopped during an outage; it lasted at least `after` seconds
        };
        Kind kind = Kind::lost;
        Date since{};
        double after = 0;

        static Change lost(Date since) { return Change{Kind::lost, since, 0}; }
        static Change back(double after) { return Change{Kind::back, {}, after}; }
        static Change interrupted(double after) { return Change{Kind::interrupted, {}, after}; }

        // The same case with equal values.
        bool operator==(const Change& other) const;
    };

    // `interval`: seconds between two pings as the caller schedules them;
    // `misses`: consecutive unanswered pings that make an outage (0 or less:
    // never).
    OutageDetector(double interval, std::int64_t misses);

    // One ping's result at its time `at`. A ping that does not count (the
    // quiet time after a wake) resets the count and ends an ongoing outage as
    // interrupted. The change it makes, or nothing.
    std::optional<Change> ping(bool answered, bool counts, Date at);
    std::optional<Change> ping(bool answered, Date at) { return ping(answered, true, at); }

    double interval() const { return interval_; }
    std::int64_t misses() const { return misses_; }
    // The start of the ongoing outage; nothing when there is none.
    std::optional<Date> lostSince() const { return lostSince_; }

private:
    double interval_;
    std::int64_t misses_;
    std::int64_t missed_ = 0;
    std::optional<Date> lastMiss_;
    std::optional<Date> lostSince_;
};

} // namespace tavrick
