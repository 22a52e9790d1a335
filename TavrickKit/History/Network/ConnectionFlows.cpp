#include "History/Network/ConnectionFlows.h"

#include "NetworkDiagnostics/AddressScope.h"
#include "Support/Text.h"

namespace tavrick {

namespace {

// Longest texts kept, in Unicode scalars.
constexpr std::int64_t appNameLimit = 128;
constexpr std::int64_t addressLimit = 64;
constexpr std::int64_t hostLimit = 253;

std::string endpointKey(const Endpoint& end) {
    return end.address.value_or("*") + ":" + std::to_string(end.port.value_or(0));
}

// "812 tcp4 192.168.1.5:52144>203.0.113.7:443"
std::string connectionKey(std::int32_t pid, const NetTopConnection& c) {
    std::string key = std::to_string(pid);
    key += c.transport == TransportProtocol::udp ? " udp" : " tcp";
    key += c.ipv6 ? "6 " : "4 ";
    key += endpointKey(c.local);
    key += ">";
    key += endpointKey(c.remote);
    return key;
}

// What a counter moved since the previous call; all of it when the
// connection is new or its counter started over.
std::uint64_t delta(std::uint64_t now, std::optional<std::uint64_t> before) {
    return before && now >= *before ? now - *before : now;
}

} // namespace

std::vector<ConnectionFlow> ConnectionFlows::minute(const std::vector<NetTopProcess>& processes,
                                                    const CulpritRanking::Apps& apps, const HostNaming& host) {
    std::unordered_map<std::string, Counters> current;
    std::vector<ConnectionFlow> flows;
    for (const NetTopProcess& process : processes) {
        std::string app;
        if (auto it = apps.find(process.pid); it != apps.end()) app = it->second.name;
        else app = printable(process.name, appNameLimit);

        std::unordered_map<std::string, std::size_t> seen;
        for (const NetTopConnection& c : process.connections) {
            if (c.state && *c.state == "Listen") continue;
            if (!c.remote.address || addressScopeOf(*c.remote.address) == AddressScope::loopback) continue;

            std::string key = connectionKey(process.pid, c);
            // Identical connections of one process are told apart by the
            // order they come in: the second gets "#1", the third "#2".
            const std::size_t before = seen[key]++;
            if (before > 0) key += "#" + std::to_string(before);

            const Counters now{c.bytesIn, c.bytesOut};
            std::optional<Counters> last;
            if (previous) {
                if (auto it = previous->find(key); it != previous->end()) last = it->second;
            }
            current[key] = now;
            if (!previous) continue;

            const std::uint64_t in = delta(now.bytesIn, last ? std::optional(last->bytesIn) : std::nullopt);
            const std::uint64_t out = delta(now.bytesOut, last ? std::optional(last->bytesOut) : std::nullopt);
            // Either one above zero: their sum is, without adding them up
            // (which could pass the 64-bit range).
            if (in == 0 && out == 0) continue;

            ConnectionFlow flow;
            flow.app = app;
            flow.address = printable(*c.remote.address, addressLimit);
            flow.port = c.remote.port;
            if (host) {
                if (auto name = host(*c.remote.address)) flow.host = printable(*name, hostLimit);
            }
            flow.bytesIn = static_cast<double>(in);
            flow.bytesOut = static_cast<double>(out);
            flows.push_back(std::move(flow));
        }
    }
    const bool counted = previous.has_value();
    previous = std::move(current);
    if (!counted) return {};
    return ConnectionFlow::adding(flows, kept);
}

} // namespace tavrick
