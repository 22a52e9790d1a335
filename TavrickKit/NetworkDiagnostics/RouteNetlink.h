#pragma once

#include "NetworkDiagnostics/NetlinkSocket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The kernel's routing state as rtnetlink tells it: interfaces, their IPv4
// addresses and the route the kernel takes to the internet.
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
        std::uint8_t family = 0; // AF_INET or AF_INET6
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
        // The kernel's answer to the question of the route to the internet:
        // one route, or none when it has none.
        std::vector<Route> routes;
    };

    // A destination on the internet whose route stands for the way out: a
    // public resolver. Asking for its route is one lookup in the kernel
    // however large the routing table is.
    static constexpr const char* internetDestination = "1.1.1.1";
    static constexpr const char* internetDestination6 = "2606:4700:4700::1111";

    // One message of a dump or of an answer, or nothing when it is of another
    // kind or family (only IPv4 addresses, IPv4 and IPv6 routes) or too short.
    static std::optional<Link> parseLink(const NetlinkMessage& message);
    static std::optional<Address> parseAddress(const NetlinkMessage& message);
    static std::optional<Route> parseRoute(const NetlinkMessage& message);

    // The two dumps and the route's answer read into one snapshot; messages
    // that do not parse are left out.
    static Snapshot parse(const std::vector<NetlinkMessage>& links, const std::vector<NetlinkMessage>& addresses,
                          const std::vector<NetlinkMessage>& routes);

    // Dumps the interfaces and their addresses and asks for the route to
    // `internetDestination`, in the network namespace of the calling thread;
    // nothing when rtnetlink cannot be asked.
    static std::optional<Snapshot> read();

    // The route the kernel would send a packet to `destination` (an IPv4 or
    // IPv6 address text) by, as the routing entry it matched: one lookup,
    // never a dump of the table. Nothing when the kernel has no route to it
    // or cannot be asked. The socket decides the network namespace.
    static std::optional<Route> routeTo(NetlinkSocket& socket, const std::string& destination);

    // The primary route: the first of `routes` (the kernel's answer) that is
    // unicast, leaves by an interface and whose next hop is not gone. A route
    // on a link without carrier stays primary: the kernel sends by it still.
    static std::optional<Route> primaryRoute(const std::vector<Route>& routes);

    static const Link* link(const Snapshot& snapshot, int index);
    // The first IPv4 address of an interface, in the kernel's order.
    static const Address* firstAddress(const Snapshot& snapshot, int index);
};

} // namespace tavrick
