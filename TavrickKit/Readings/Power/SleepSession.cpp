#include "Readings/Power/SleepSession.h"

#include <algorithm>
#include <limits>

namespace tavrick {

std::optional<double> SleepSession::duration() const {
    if (!end) return std::nullopt;
    return end->secondsSince(start);
}

std::optional<std::int64_t> SleepSession::chargeLost() const {
    if (!onBattery || !wake || wake->onBattery != true || !chargeBefore || !chargeAfter) return std::nullopt;
    std::int64_t lost = 0;
    // Charges come from logs: a difference that does not fit is as large as
    // a loss can be, or no loss at all.
    if (__builtin_sub_overflow(*chargeBefore, *chargeAfter, &lost))
        return *chargeBefore > *chargeAfter ? std::numeric_limits<std::int64_t>::max() : 0;
    return std::max<std::int64_t>(lost, 0);
}

std::vector<std::pair<WakeCause, std::int64_t>> SleepSession::darkWakeCauses() const {
    std::vector<std::pair<WakeCause, std::int64_t>> counts;
    for (const auto& event : darkWakes) {
        const WakeCause cause = event.cause();
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == cause; });
        if (it == counts.end()) counts.emplace_back(cause, 1);
        else ++it->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

} // namespace tavrick
