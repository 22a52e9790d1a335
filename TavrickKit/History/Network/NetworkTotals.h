#pragma once

#include "History/Culprits/CulpritRanking.h"
#include "NetworkDiagnostics/NetTop.h"
#include "Support/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrick {

// Turns the cumulative byte counters of the per-process traffic table into
// per-app rates between two samples. Kept for the whole run.
struct NetworkTotals {
    // Per process ("812.Safari": pid, ".", name as read), bytes in plus bytes
    // out at the previous call.
    std::unordered_map<std::string, std::uint64_t> previous;
    std::optional<Date> previousDate;

    // Bytes per second per app since the previous call, summed over the
    // app's processes. Processes missing from `apps` count under their own
    // name from the table, made printable like every app name. The first
    // call, and any call not later than the previous one, only records the
    // counters and answers nothing; a counter that went down since (a new
    // process under the same id and name) adds nothing.
    CulpritRanking::Values rates(const std::vector<NetTopProcess>& processes, const CulpritRanking::Apps& apps,
                                 Date at);

    bool operator==(const NetworkTotals&) const = default;
};

} // namespace tavrick
