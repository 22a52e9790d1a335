#pragma once

#include "EnergyCounters.h"
#include "IOReportChannel.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

// Turns sampled energy channels into watts per channel and tracks whether
// the counters move.
class EnergyMeter {
public:
    std::pair<std::map<std::string, double>, EnergyCounters> watts(const std::vector<IOReportChannel>& channels,
                                                                   double since, double now);
};

} // namespace tavrick
