#pragma once

#include "History/Culprits/MinuteCulprits.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrick {

// The busiest apps of one hour (or, in a slice, of one bucket). A memory
// entry holds the app's peak; every other kind the sum of its per-minute
// values, which readers divide by `minutes` or scale.
struct HourCulprits {
    // Apps kept per kind.
    static constexpr std::size_t kept = 10;

    // Start of the hour (or bucket).
    Date date;
    // Minutes that had a culprit record.
    std::int64_t minutes = 0;
    // One list per kind, largest first; its date equals `date`.
    MinuteCulprits apps;

    HourCulprits() = default;
    HourCulprits(Date date, std::int64_t minutes, MinuteCulprits apps)
        : date(date), minutes(minutes), apps(std::move(apps)) {}

    bool operator==(const HourCulprits&) const = default;

    // The roll-up of minute records into one: memory by peak, the other
    // kinds summed, each list cut to the `kept` largest.
    static HourCulprits rollUp(const std::vector<MinuteCulprits>& minutes, Date date);

    // {"date", "minutes", "apps"}, all required.
    Json toJson() const;
    static HourCulprits fromJson(const Json& json);
};

} // namespace tavrick
