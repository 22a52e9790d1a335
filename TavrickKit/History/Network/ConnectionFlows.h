#pragma once

#include "History/Network/ConnectionFlow.h"
#include "History/Culprits/CulpritRanking.h"
#include "NetworkDiagnostics/NetTop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrick {

// Turns the cumulative byte counters of every socket into the traffic of
// each minute, one flow per app and remote address and port. Kept for the
// whole run.
struct ConnectionFlows {
    // Flows one minute keeps.
    static constexpr std::size_t kept = 40;

    struct Counters {
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        bool operator==(const Counters&) const = default;
    };

    // A host name for an address text, or none (it may learn names later).
    using HostNaming = std::function<std::optional<std::string>(const std::string& address)>;

    // Every connection's counters at the previous call, by connection key
    // ("812 tcp4 192.168.1.5:52144>203.0.113.7:443", "#1" on a second
    // identical one of the same process); none before the first call.
    std::optional<std::unordered_map<std::string, Counters>> previous;

    // The traffic since the previous call, merged by app, address and port,
    // largest first, at most `kept` flows. Listeners, sockets without a remote
    // address and loopback traffic are left out. The first call only records
    // the counters and answers nothing; a counter that went down counts whole
    // as a fresh one, and a connection not seen in a call is forgotten.
    std::vector<ConnectionFlow> minute(const std::vector<NetTopProcess>& processes, const CulpritRanking::Apps& apps,
                                       const HostNaming& host);

    bool operator==(const ConnectionFlows&) const = default;
};

} // namespace tavrick
