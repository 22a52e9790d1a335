/*
 * Counts consecutive unanswered pings and reports an outage once when the count reaches the
 * threshold, then its length when an answer or an uncounted ping ends it.
 */
#include "NetworkDiagnostics/OutageDetector.h"

namespace tavrick {

bool OutageDetector::Change::operator==(const Change& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::lost) return since == other.since;
    return after == other.after;
}

OutageDetector::OutageDetector(double interval, std::int64_t misses) : interval_(interval), misses_(misses) {}

std::optional<OutageDetector::Change> OutageDetector::ping(bool answered, bool counts, Date at) {
    if (!counts) {
        missed_ = 0;
        if (!lostSince_) return std::nullopt;
        const Date start = *lostSince_;
        const Date end = lastMiss_.value_or(start);
        lostSince_.reset();
        // The last miss covers its own interval too: misses at 90, 95 and 100 with interval 5 give
        // 10 + 5 = 15.
        return Change::interrupted(end.secondsSince(start) + interval_);
    }
    if (answered) {
        missed_ = 0;
        if (!lostSince_) return std::nullopt;
        const Date start = *lostSince_;
        lostSince_.reset();
        return Change::back(at.secondsSince(start));
    }
    // A long outage keeps counting; the count cannot come back round to
    // `misses` (it stops growing well before it could wrap).
    if (missed_ < INT64_MAX) ++missed_;
    lastMiss_ = at;
    if (missed_ == misses_ && !lostSince_) {
        // Dates the outage back to its first miss: interval 5, misses 3, third miss at 100 gives
        // 90.
        lostSince_ = at.adding(-interval_ * static_cast<double>(misses_ - 1));
        return Change::lost(*lostSince_);
    }
    return std::nullopt;
}

} // namespace tavrick
