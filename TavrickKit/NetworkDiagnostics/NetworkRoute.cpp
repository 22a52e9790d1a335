#include "NetworkDiagnostics/NetworkRoute.h"

#include "NetworkDiagnostics/RouteNetlink.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tavrick {

std::optional<std::string> NetworkRoute::router(NetlinkSocket& socket) {
    // The router is pinged over IPv4: it is the IPv4 route's gateway.
    auto route = RouteNetlink::routeTo(socket, RouteNetlink::internetDestination);
    if (!route) return std::nullopt;
    auto primary = RouteNetlink::primaryRoute({*route});
    if (!primary) return std::nullopt;
    return primary->gateway;
}

std::optional<std::string> NetworkRoute::router() {
    auto socket = NetlinkSocket::open(NETLINK_ROUTE);
    if (!socket) return std::nullopt;
    return router(*socket);
}

} // namespace tavrick
