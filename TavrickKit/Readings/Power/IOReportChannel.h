#pragma once

#include "Readings/CPU/ResidencyState.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One channel of an energy or performance-state sample over an interval:
// an energy channel carries joules, a state channel its residencies.
struct IOReportChannel {
    std::string name;
    std::optional<double> joules;
    std::vector<ResidencyState> states;

    IOReportChannel() = default;
    IOReportChannel(std::string name, double joules) : name(std::move(name)), joules(joules) {}
    IOReportChannel(std::string name, std::vector<ResidencyState> states)
        : name(std::move(name)), states(std::move(states)) {}

    bool isEnergy() const { return joules.has_value(); }
    bool operator==(const IOReportChannel&) const = default;
};

} // namespace tavrick
