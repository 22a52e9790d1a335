#pragma once

#include "Support/JsonFwd.h"

#include <optional>

namespace tavrick {

// A temperature curve for Fan Boost: nothing at or below `start`, a full
// boost from `full` (or from one degree above `start` when `full` is closer).
struct FanCurve {
    double start = 60;
    double full = 85;

    static FanCurve standard() { return {60, 85}; }

    // The level at a temperature, in steps of 0.05: 0 at or below `start`,
    // at least 0.05 above it, 1 from `full` on.
    double level(double celsius) const;
    // A rising level at once; a falling one by at most `fall` per call.
    static double smoothed(double level, std::optional<double> previous, double fall);

    Json toJson() const;
    static FanCurve fromJson(const Json& json);
    bool operator==(const FanCurve&) const = default;
};

} // namespace tavrick
