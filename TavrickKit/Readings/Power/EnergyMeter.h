#pragma once

#include "Readings/Power/EnergyCounters.h"
#include "Readings/Power/IOReportChannel.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

// Turns sampled energy channels into watts per channel, notices when the CPU
// energy counters stop advancing and bridges short stalls with the last good
// values.
class EnergyMeter {
public:
    // How long after the last advancing sample the held values stand in for
    // counters that stopped.
    static constexpr double hold = 6.5;

    // The watts of each channel over since...now and the counters' state.
    // `unread` names the energy channels the machine lists whose energy the
    // sample could not tell: a CPU counter among them is there but was not
    // seen to move (on Linux only root may read it), which counts as a stall,
    // not as counters the machine lacks.
    std::pair<std::map<std::string, double>, EnergyCounters> watts(const std::vector<IOReportChannel>& channels,
                                                                   double since, double now,
                                                                   const std::vector<std::string>& unread = {});
    // At least one CPU energy channel, and all of them at exactly 0 joules.
    static bool countersFrozen(const std::vector<IOReportChannel>& channels);
    static bool isCPUEnergy(const std::string& name);

    std::optional<double> lastMoving() const { return lastMoving_; }
    std::optional<double> frozenSince() const { return frozenSince_; }
    const std::map<std::string, double>& held() const { return held_; }

private:
    // Counters that did not advance: the held watts within `hold` of the
    // last advancing sample, else frozen since the stall began.
    std::pair<std::map<std::string, double>, EnergyCounters> stalled(std::map<std::string, double> result, double since,
                                                                     double now);

    std::optional<double> lastMoving_;
    std::optional<double> frozenSince_;
    std::map<std::string, double> held_;
    // The end of the last interval whose CPU energy no sample carried.
    std::optional<double> unseenUntil_;
};

} // namespace tavrick
