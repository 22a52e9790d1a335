#include "NetworkDiagnostics/NetworkRoute.h"

#include "NetworkDiagnostics/RouteNetlink.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tavrick {

std::optional<std::string> NetworkRoute::router() {
    auto socket = NetlinkSocket::open(NETLINK_ROUTE);
    if (!socket) return std::nullopt;
    rtmsg request{};
    request.rtm_family = AF_INET;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&request);
    auto dump = socket->request(RTM_GETROUTE, NLM_F_DUMP, std::vector<std::uint8_t>(raw, raw + sizeof request));
    if (!dump) return std::nullopt;
    std::vector<RouteNetlink::Route> routes;
    for (const auto& message : *dump)
        if (auto route = RouteNetlink::parseRoute(message)) routes.push_back(std::move(*route));
    auto primary = RouteNetlink::primaryRoute(routes);
    if (!primary) return std::nullopt;
    return primary->gateway;
}

} // namespace tavrick
