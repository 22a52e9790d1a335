#pragma once

#include <optional>
#include <string>

#include <sys/socket.h>

namespace tavrick {

// Where a peer of the sharing side connects from, and what its limits count
// it as.
struct PeerAddress {
    // The address as text: an IPv4 peer of the dual-stack socket without its
    // IPv6 mapping, and never a zone.
    std::string text;
    // What the per-address limits count by. An IPv6 host may take any number
    // of addresses of its /64 prefix (a new one per connection, if it likes),
    // so every IPv6 address counts as its /64 ("fd00:1:2:3::/64"); an IPv4
    // address, and the IPv6 loopback, count as themselves.
    std::string key;

    static std::optional<PeerAddress> of(const sockaddr* address, socklen_t length);
    // The peer of a connected socket; none when it is already gone.
    static std::optional<PeerAddress> ofDescriptor(int descriptor);
};

} // namespace tavrick
