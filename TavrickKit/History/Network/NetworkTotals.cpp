#include "History/Network/NetworkTotals.h"

#include "Support/Text.h"

#include <limits>

namespace tavrick {

namespace {

// Counters are 64-bit; a sum beyond that range stays at the top rather than
// wrapping round to a small total (which would read as a restart).
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

} // namespace

CulpritRanking::Values NetworkTotals::rates(const std::vector<NetTopProcess>& processes,
                                            const CulpritRanking::Apps& apps, Date at) {
    const double elapsed = previousDate ? at.secondsSince(*previousDate) : 0;
    std::unordered_map<std::string, std::uint64_t> current;
    current.reserve(processes.size());
    CulpritRanking::Values result;
    for (const NetTopProcess& process : processes) {
        std::string key = std::to_string(process.pid) + "." + process.name;
        const std::uint64_t total = saturatingSum(process.bytesIn, process.bytesOut);
        current[key] = total;
        if (!(elapsed > 0)) continue;
        auto old = previous.find(key);
        if (old == previous.end() || !(old->second < total)) continue;
        CulpritRanking::App app;
        if (auto it = apps.find(process.pid); it != apps.end()) {
            app = it->second;
        } else {
            // The table's name comes from the process itself: cleaned and cut
            // like every other app name before it can reach a list.
            app.name = printable(process.name, 128);
        }
        result[app] += static_cast<double>(total - old->second) / elapsed;
    }
    previous = std::move(current);
    previousDate = at;
    return result;
}

} // namespace tavrick
