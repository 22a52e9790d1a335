/*
 * Returns no watts and counters marked unavailable, so callers must cope with an empty map.
 */
#include "EnergyMeter.h"

namespace tavrick {

std::pair<std::map<std::string, double>, EnergyCounters> EnergyMeter::watts(const std::vector<IOReportChannel>&,
                                                                            double, double) {
    return {{}, EnergyCounters::unavailable()};
}

} // namespace tavrick
