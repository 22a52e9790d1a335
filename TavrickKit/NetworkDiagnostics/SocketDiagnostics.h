#pragma once

#include "NetworkDiagnostics/TransportProtocol.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrick {

// One TCP or UDP socket of the kernel's socket table.
struct SocketRecord {
    TransportProtocol transport = TransportProtocol::tcp;
    bool ipv6 = false;
    // The kernel's TCP state number (1 established … 10 listen); 7 (close)
    // for UDP sockets without a peer.
    std::uint8_t state = 0;
    std::array<std::uint8_t, 16> localAddress{};
    std::array<std::uint8_t, 16> remoteAddress{};
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
    // The kernel's identity of the socket, unique while the machine runs.
    std::uint64_t cookie = 0;
    // Data bytes received and sent; the kernel counts them for TCP only.
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
};

// Every TCP and UDP socket, IPv4 and IPv6, from the kernel's socket
// diagnostics (NETLINK_SOCK_DIAG); nothing when the table cannot be read.
std::optional<std::vector<SocketRecord>> readSocketTable();

} // namespace tavrick
