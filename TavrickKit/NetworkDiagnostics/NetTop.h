#pragma once

#include "NetworkDiagnostics/TransportProtocol.h"
#include "Support/FileSystemRoot.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// One end of a socket; absent parts were printed as "*".
struct Endpoint {
    std::optional<std::string> address;
    std::optional<std::uint16_t> port;

    bool operator==(const Endpoint&) const = default;
};

// One socket row of the traffic table.
struct NetTopConnection {
    TransportProtocol transport = TransportProtocol::tcp;
    bool ipv6 = false;
    Endpoint local;
    Endpoint remote;
    std::optional<std::string> state;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;

    bool isListener() const {
        return state == "Listen" || (transport == TransportProtocol::udp && !remote.address);
    }
    bool operator==(const NetTopConnection&) const = default;
};

// One process row: its byte counters, which only grow, and its sockets when
// they were asked for.
struct NetTopProcess {
    std::string name;
    std::int32_t pid = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::vector<NetTopConnection> connections;

    bool operator==(const NetTopProcess&) const = default;
};

// Per-process network counters, as rows of a comma-separated table: a
// header naming the columns, then one line per process ("name.pid") or
// socket ("tcp4 local<->remote"). The rows come from our own producer of the
// kernel's socket table (TrafficProducer); the parser reads them.
namespace NetTop {

inline constexpr const char* tool = "nettop";
std::vector<std::string> arguments(bool connections);

// Samples the table off the caller's thread; nothing when it cannot be read.
QCoro::Task<std::optional<std::vector<NetTopProcess>>> sample(bool connections);

// Parses the table's text. `processName` answers a process's short name,
// asked only for labels that read both as a socket and as a process.
std::vector<NetTopProcess> parse(std::string_view text, bool connections,
                                 const std::function<std::optional<std::string>(std::int32_t)>& processName);

// The kernel's short name of a process (its "comm"), cleaned of control
// characters as the traffic table writes it; nothing when the process is gone.
std::optional<std::string> kernelName(std::int32_t pid, const FileSystemRoot& root = FileSystemRoot());

} // namespace NetTop

} // namespace tavrick
