#include "Readings/Power/EnergyMeter.h"

#include "Support/Text.h"

#include <algorithm>

namespace tavrick {

bool EnergyMeter::isCPUEnergy(const std::string& name) {
    return name == "CPU Energy" || endsWith(name, "_CPU Energy");
}

bool EnergyMeter::countersFrozen(const std::vector<IOReportChannel>& channels) {
    bool any = false;
    for (const auto& channel : channels) {
        if (!channel.joules || !isCPUEnergy(channel.name)) continue;
        any = true;
        if (*channel.joules != 0) return false;
    }
    return any;
}

std::pair<std::map<std::string, double>, EnergyCounters>
EnergyMeter::watts(const std::vector<IOReportChannel>& channels, double since, double now,
                   const std::vector<std::string>& unread) {
    const double interval = now - since;
    std::vector<const IOReportChannel*> energy;
    for (const auto& channel : channels)
        if (channel.joules) energy.push_back(&channel);
    const bool cpuUnread = std::any_of(unread.begin(), unread.end(), isCPUEnergy);

    std::map<std::string, double> result;
    if (!(interval > 0) || (energy.empty() && !cpuUnread)) {
        // The energy of this interval was never seen: the next advancing
        // sample covers only its own interval, so it must not be spread over
        // this one too.
        if (interval > 0) unseenUntil_ = now;
        return {result, EnergyCounters::unavailable()};
    }

    std::vector<const IOReportChannel*> rest;
    bool hasCPU = false;
    for (const auto* channel : energy) {
        if (channel->name == "GPU Energy") {
            result["GPU Energy"] = *channel->joules / interval;
            continue;
        }
        rest.push_back(channel);
        hasCPU = hasCPU || isCPUEnergy(channel->name);
    }

    if (cpuUnread) {
        // Counters the machine has but this interval did not show: they
        // stand still as far as anyone here can tell. The interval is
        // unseen too, as above.
        unseenUntil_ = now;
        return stalled(std::move(result), since, now);
    }

    if (!hasCPU) {
        for (const auto* channel : rest) result[channel->name] = *channel->joules / interval;
        unseenUntil_ = now; // as above
        return {result, EnergyCounters::unavailable()};
    }

    if (countersFrozen(channels)) return stalled(std::move(result), since, now);

    frozenSince_.reset();
    // Over the time since the counters last moved, so that energy piled up
    // during a stall is spread over the stall; but never over time whose
    // energy no sample carried. Counters first seen after such time (those
    // the helper hands over once it runs) cover the interval since it.
    std::optional<double> from = lastMoving_;
    if (unseenUntil_ && (!from || *unseenUntil_ > *from)) from = unseenUntil_;
    if (from && now - *from > 0) {
        const double d = now - *from;
        std::map<std::string, double> fresh;
        for (const auto* channel : rest) fresh[channel->name] += *channel->joules / d;
        held_ = std::move(fresh);
        for (const auto& [name, w] : held_) result.try_emplace(name, w);
    } else {
        held_.clear();
    }
    lastMoving_ = now;
    return {result, EnergyCounters::moving()};
}

std::pair<std::map<std::string, double>, EnergyCounters> EnergyMeter::stalled(std::map<std::string, double> result,
                                                                              double since, double now) {
    if (!frozenSince_) frozenSince_ = since;
    if (lastMoving_ && now - *lastMoving_ <= hold) {
        for (const auto& [name, w] : held_) result.try_emplace(name, w);
        return {result, EnergyCounters::moving()};
    }
    return {result, EnergyCounters::frozen(now - *frozenSince_)};
}

} // namespace tavrick
