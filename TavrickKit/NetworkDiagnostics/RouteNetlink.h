#pragma once

#include "NetworkDiagnostics/NetlinkSocket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The kernel's routing state as rtnetlink tells it: interfaces, their IPv4
// addresses and the IPv4 routes, with the choice of the primary route.
struct RouteNetlink {
    struct Link {
        int index = 0;
        std::string name;
        std::uint16_t type = 0; // ARPHRD_*
        std::uint32_t flags = 0; // IFF_*
        std::uint8_t operState = 0; // IF_OPER_*, as RFC 2863 names the states
    };

    struct Address {
        int index = 0;
        std::string address; // dotted quad of the interface's own address
        std::uint8_t prefixLength = 0;
        std::uint32_t flags = 0; // IFA_F_*
    };

    struct Route {
        std::uint32_t table = 0;
        std::uint8_t type = 0; // RTN_*
        std::uint8_t destinationLength = 0;
        std::uint32_t flags = 0; // RTM_F_* and RTNH_F_*
        std::uint32_t metric = 0;
        // The outgoing interface and the gateway, of the first next hop when
        // the route has several.
        std::optional<int> interfaceIndex;
        std::optional<std::string> gateway;
    };

    struct Snapshot {
        std::vector<Link> links;
        std::vector<Address> addresses;
        std::vector<Route> routes;
    };

    // One message of a dump, or nothing when it is of another kind or family
    // (only IPv4 addresses and routes are taken) or too short.
    static std::optional<Link> parseLink(const NetlinkMessage& message);
    static std::optional<Address> parseAddress(const NetlinkMessage& message);
    static std::optional<Route> parseRoute(const NetlinkMessage& message);

    // The three dumps read into one snapshot; messages that do not parse are left out.
    static Snapshot parse(const std::vector<NetlinkMessage>& links, const std::vector<NetlinkMessage>& addresses,
                          const std::vector<NetlinkMessage>& routes);

    // Dumps the kernel's tables in the network namespace of the calling
    // thread; nothing when rtnetlink cannot be asked.
    static std::optional<Snapshot> read();

    // The primary route: among the IPv4 default routes of the main table that
    // are unicast and whose link is usable, the one with the lowest metric
    // (the first of them in the kernel's order on a tie). Nothing without one.
    static std::optional<Route> primaryRoute(const std::vector<Route>& routes);

    static const Link* link(const Snapshot& snapshot, int index);
    // The first IPv4 address of an interface, in the kernel's order.
    static const Address* firstAddress(const Snapshot& snapshot, int index);
};

} // namespace tavrick
