#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What a list of residencies says: the share of time in a non-idle state
// and the time-weighted mean frequency of those states.
struct ResidencySummary {
    std::optional<double> mhz; // absent when any active state cannot be priced
    double active = 0;         // 0 to 1

    bool operator==(const ResidencySummary&) const = default;
};

// One named performance state with its residency over a sample interval.
struct ResidencyState {
    std::string name;          // "IDLE", "V2P0" (CPU), "P3" (GPU)
    std::int64_t residency = 0; // never negative once it reaches the readers

    bool operator==(const ResidencyState&) const = default;

    // CPU states: "IDLE", "DOWN" and "OFF" are idle; "V<i>P..." runs at
    // entry i of `table`. Nothing for an empty list or no residency at all.
    static std::optional<ResidencySummary> cpuSummary(const std::vector<ResidencyState>& states,
                                                      const std::vector<double>& table);
    // GPU states: the same idle names; "P<k>" runs at entry k of `table`,
    // where entry 0 is never used and an entry must be above 0.
    static std::optional<ResidencySummary> gpuSummary(const std::vector<ResidencyState>& states,
                                                      const std::vector<double>& table);
};

} // namespace tavrick
