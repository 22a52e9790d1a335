#pragma once

#include <optional>
#include <string>

namespace tavrick {

class NetlinkSocket;

// The router to ping: the gateway of the route the kernel takes to the
// internet.
struct NetworkRoute {
    // The router's IPv4 address, or nothing when there is no route to the
    // internet or it has no gateway. One lookup in the kernel, however large
    // the routing table, asked over `socket`, whose network namespace it is.
    static std::optional<std::string> router(NetlinkSocket& socket);
    // The same over a socket opened in the calling thread's network namespace.
    static std::optional<std::string> router();
};

} // namespace tavrick
