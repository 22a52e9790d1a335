#pragma once

// Where a client connects: a host (a name or an address literal) and a
// port, or a DNS-SD service that is resolved when the client starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

struct RemoteEndpoint {
    enum class Kind { hostPort, service };

    Kind kind = Kind::hostPort;
    // For a host-and-port endpoint.
    std::string host;
    std::uint16_t port = 0;
    // For a service endpoint: its name, type and domain.
    std::string name;
    std::string type;
    std::string domain;

    static RemoteEndpoint hostPort(std::string host, std::uint16_t port);
    // A service of type "_tavrick._tcp" in "local".
    static RemoteEndpoint service(std::string name);

    // "host:port", "[v6]:port" or the service name, for logs and tools.
    std::string description() const;

    bool operator==(const RemoteEndpoint&) const = default;
};

struct HostAndPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostAndPort&) const = default;
};

namespace RemoteWire {

// A typed address split into host and port: "host", "host:port",
// "[v6 address]" and "[v6 address]:port"; a text with two or more colons and
// no brackets is an IPv6 address taken whole. Blanks (space separators and
// tabs, never line breaks) around it are ignored. Nothing when it does not
// read as an address.
std::optional<HostAndPort> hostAndPort(std::string_view typed);

// The endpoint of a watched machine: its typed address when one is given
// and reads, else its service name when one is given, else nothing.
std::optional<RemoteEndpoint> endpoint(const std::optional<std::string>& service,
                                       const std::optional<std::string>& address);

} // namespace RemoteWire

} // namespace tavrick
