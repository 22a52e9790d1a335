#pragma once

#include "Support/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The traffic of one app with one remote address and port over a minute or
// a span.
struct ConnectionFlow {
    std::string app;
    // The remote address as text.
    std::string address;
    std::optional<std::uint16_t> port;
    // A host name for the address.
    std::optional<std::string> host;
    double bytesIn = 0;
    double bytesOut = 0;

    // "app|address|port", the port 0 when absent: for lists and ordering.
    std::string id() const;
    double bytes() const { return bytesIn + bytesOut; }
    // A count of bytes as it may be added up: NaN, infinite and negative
    // counts count as none.
    static double countable(double bytes);

    bool operator==(const ConnectionFlow&) const = default;

    // Flows merged by app, address and port (a missing port counts as port
    // 0): bytes summed, the first host kept (or the first one that comes);
    // largest first, equal sizes by `id`; at most `limit` of them.
    static std::vector<ConnectionFlow> adding(const std::vector<ConnectionFlow>& flows, std::size_t limit);

    // {"app", "address", "port"?, "host"?, "bytesIn", "bytesOut"}
    Json toJson() const;
    static ConnectionFlow fromJson(const Json& json);
};

} // namespace tavrick
