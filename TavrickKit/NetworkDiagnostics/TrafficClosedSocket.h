#pragma once

#include <cstdint>

namespace tavrick {

// A TCP socket the kernel destroyed: its cookie and the bytes it moved in
// all, as the helper relays them for the per-process traffic.
struct ClosedTCPSocket {
    std::uint64_t cookie = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    bool operator==(const ClosedTCPSocket&) const = default;
};

} // namespace tavrick
