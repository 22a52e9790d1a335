#pragma once

#include "History/Network/ConnectionFlow.h"
#include "History/HistoryEvent.h"
#include "History/Culprits/HourCulprits.h"
#include "History/Metric.h"
#include "History/MinuteValue.h"
#include "Support/Date.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One UTC day at hour resolution: per series the mean of each hour's minute
// means and the largest minute maximum, the busiest apps of each hour, the
// day's events without process starts and ends, and each hour's largest flows.
struct HistoryHours {
    // Flows kept per hour.
    static constexpr std::size_t flowsKept = 60;

    Date start;
    // Hour index 0...23 -> value.
    std::map<Metric, std::map<std::int64_t, MinuteValue>> values;
    std::map<std::int64_t, HourCulprits> culprits;
    // Only the names that occur in `culprits`.
    std::map<std::string, std::string> paths;
    std::vector<HistoryEvent> events;
    std::map<std::int64_t, std::vector<ConnectionFlow>> connections;
    // Set instead of `connections` when only the whole day's flows were
    // read: every hour's flows added up by app, address and port in the
    // order each first comes, the host the first one known.
    std::optional<std::vector<ConnectionFlow>> dayConnections;

    HistoryHours() = default;
    explicit HistoryHours(Date start) : start(start) {}
};

} // namespace tavrick
