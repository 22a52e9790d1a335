#pragma once

#include "History/Culprits/Culprit.h"
#include "History/Culprits/MinuteCulprits.h"
#include "Support/Date.h"
#include "Support/Text.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The busiest apps of the last day, minute by minute, with the table of app
// names to the paths of their bundles.
class CulpritHistory {
public:
    // Apps per kind in one minute, as the ranking produces them.
    static constexpr std::size_t kept = 5;
    // Minutes held (one day).
    static constexpr std::size_t minutesKept = 1440;
    // Above this many entries the path table is pruned to the names still held.
    static constexpr std::size_t pathsKept = 4000;

    struct Totals {
        // Highest first; every name kept.
        std::vector<Culprit> culprits;
        // Minutes in the window.
        std::int64_t minutes = 0;
    };

    CulpritHistory() = default;

    // Ascending by date.
    const std::vector<MinuteCulprits>& minutes() const { return minutes_; }
    const std::map<std::string, std::string>& paths() const { return paths_; }

    // Adds the newest minute (callers add in time order) and its apps' paths.
    void append(MinuteCulprits minute, const std::map<std::string, std::string>& paths);
    // Replaces everything with the minutes of the last day before `now`.
    void restore(std::vector<MinuteCulprits> minutes, std::map<std::string, std::string> paths, Date now);
    // The minute that holds the date, or none.
    std::optional<MinuteCulprits> minute(Date at) const;
    // Per app over [since, until): cpu as the average cores, memory as the
    // peak bytes, energy in watt-hours, disk and network in bytes.
    Totals totals(CulpritKind kind, Date since, std::optional<Date> until = std::nullopt) const;

private:
    std::vector<MinuteCulprits> minutes_;
    std::map<std::string, std::string> paths_;
};

} // namespace tavrick
