#include "NetworkDiagnostics/RouteNetlink.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavrick {

namespace {

std::optional<std::string> ipv4Text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 4) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, bytes.data(), text, sizeof text)) return std::nullopt;
    return std::string(text);
}

template <typename Header>
std::optional<Header> fixedHeader(const NetlinkMessage& message) {
    if (message.payload.size() < sizeof(Header)) return std::nullopt;
    Header header;
    std::memcpy(&header, message.payload.data(), sizeof header);
    return header;
}

template <typename Header>
std::vector<NetlinkAttribute> attributesAfter(const NetlinkMessage& message) {
    constexpr std::size_t start = NLMSG_ALIGN(sizeof(Header));
    if (message.payload.size() <= start) return {};
    return netlinkAttributes(std::span<const std::uint8_t>(message.payload).subspan(start));
}

} // namespace

std::optional<RouteNetlink::Link> RouteNetlink::parseLink(const NetlinkMessage& message) {
    if (message.type != RTM_NEWLINK) return std::nullopt;
    auto header = fixedHeader<ifinfomsg>(message);
    if (!header) return std::nullopt;
    Link link;
    link.index = header->ifi_index;
    link.type = header->ifi_type;
    link.flags = header->ifi_flags;
    auto attributes = attributesAfter<ifinfomsg>(message);
    if (auto name = findAttribute(attributes, IFLA_IFNAME)) link.name = name->text();
    if (auto state = findAttribute(attributes, IFLA_OPERSTATE); state && state->u8()) link.operState = *state->u8();
    if (link.name.empty()) return std::nullopt;
    return link;
}

std::optional<RouteNetlink::Address> RouteNetlink::parseAddress(const NetlinkMessage& message) {
    if (message.type != RTM_NEWADDR) return std::nullopt;
    auto header = fixedHeader<ifaddrmsg>(message);
    if (!header || header->ifa_family != AF_INET) return std::nullopt;
    Address address;
    address.index = static_cast<int>(header->ifa_index);
    address.prefixLength = header->ifa_prefixlen;
    address.flags = header->ifa_flags;
    auto attributes = attributesAfter<ifaddrmsg>(message);
    if (auto flags = findAttribute(attributes, IFA_FLAGS); flags && flags->u32()) address.flags = *flags->u32();
    // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is always our own.
    auto local = findAttribute(attributes, IFA_LOCAL);
    if (!local) local = findAttribute(attributes, IFA_ADDRESS);
    if (!local) return std::nullopt;
    auto text = ipv4Text(local->data);
    if (!text) return std::nullopt;
    address.address = *text;
    return address;
}

std::optional<RouteNetlink::Route> RouteNetlink::parseRoute(const NetlinkMessage& message) {
    if (message.type != RTM_NEWROUTE) return std::nullopt;
    auto header = fixedHeader<rtmsg>(message);
    if (!header || header->rtm_family != AF_INET) return std::nullopt;
    Route route;
    route.table = header->rtm_table;
    route.type = header->rtm_type;
    route.destinationLength = header->rtm_dst_len;
    route.flags = header->rtm_flags;
    auto attributes = attributesAfter<rtmsg>(message);
    for (const auto& attribute : attributes) {
        switch (attribute.type) {
        case RTA_TABLE:
            if (auto table = attribute.u32()) route.table = *table;
            break;
        case RTA_PRIORITY:
            if (auto metric = attribute.u32()) route.metric = *metric;
            break;
        case RTA_OIF:
            if (auto index = attribute.u32()) route.interfaceIndex = static_cast<int>(*index);
            break;
        case RTA_GATEWAY:
            route.gateway = ipv4Text(attribute.data);
            break;
        case RTA_MULTIPATH: {
            // A list of next hops, each an rtnexthop followed by its own
            // attributes. The first hop that can carry traffic stands for the
            // route; when none can, the first one does and marks it unusable.
            if (route.interfaceIndex) break;
            auto hops = attribute.data;
            bool chosen = false;
            while (hops.size() >= sizeof(rtnexthop)) {
                rtnexthop hop;
                std::memcpy(&hop, hops.data(), sizeof hop);
                if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > hops.size()) break;
                const bool usable = (hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) == 0;
                if (!chosen || usable) {
                    route.interfaceIndex = hop.rtnh_ifindex;
                    route.gateway.reset();
                    auto hopAttributes = netlinkAttributes(hops.subspan(
                        RTNH_ALIGN(sizeof(rtnexthop)), hop.rtnh_len - RTNH_ALIGN(sizeof(rtnexthop))));
                    if (auto gateway = findAttribute(hopAttributes, RTA_GATEWAY))
                        route.gateway = ipv4Text(gateway->data);
                    route.flags = (route.flags & ~std::uint32_t(RTNH_F_DEAD | RTNH_F_LINKDOWN)) |
                                  (hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN));
                    chosen = true;
                    if (usable) break;
                }
                std::size_t step = RTNH_ALIGN(hop.rtnh_len);
                if (step >= hops.size()) break;
                hops = hops.subspan(step);
            }
            break;
        }
        default:
            break;
        }
    }
    return route;
}

RouteNetlink::Snapshot RouteNetlink::parse(const std::vector<NetlinkMessage>& links,
                                           const std::vector<NetlinkMessage>& addresses,
                                           const std::vector<NetlinkMessage>& routes) {
    Snapshot snapshot;
    for (const auto& m : links)
        if (auto link = parseLink(m)) snapshot.links.push_back(std::move(*link));
    for (const auto& m : addresses)
        if (auto address = parseAddress(m)) snapshot.addresses.push_back(std::move(*address));
    for (const auto& m : routes)
        if (auto route = parseRoute(m)) snapshot.routes.push_back(std::move(*route));
    return snapshot;
}

std::optional<RouteNetlink::Snapshot> RouteNetlink::read() {
    auto socket = NetlinkSocket::open(NETLINK_ROUTE);
    if (!socket) return std::nullopt;

    auto bytesOf = [](const auto& header) {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
        return std::vector<std::uint8_t>(raw, raw + sizeof header);
    };
    ifinfomsg linkRequest{};
    linkRequest.ifi_family = AF_UNSPEC;
    ifaddrmsg addressRequest{};
    addressRequest.ifa_family = AF_INET;
    rtmsg routeRequest{};
    routeRequest.rtm_family = AF_INET;

    auto links = socket->request(RTM_GETLINK, NLM_F_DUMP, bytesOf(linkRequest));
    if (!links) return std::nullopt;
    auto addresses = socket->request(RTM_GETADDR, NLM_F_DUMP, bytesOf(addressRequest));
    if (!addresses) return std::nullopt;
    auto routes = socket->request(RTM_GETROUTE, NLM_F_DUMP, bytesOf(routeRequest));
    if (!routes) return std::nullopt;
    return parse(*links, *addresses, *routes);
}

std::optional<RouteNetlink::Route> RouteNetlink::primaryRoute(const std::vector<Route>& routes) {
    const Route* best = nullptr;
    for (const auto& route : routes) {
        if (route.destinationLength != 0 || route.table != RT_TABLE_MAIN || route.type != RTN_UNICAST) continue;
        if (!route.interfaceIndex) continue;
        // The kernel marks a route whose next hop is gone or whose link has
        // no carrier; such a route carries no traffic.
        if (route.flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) continue;
        if (!best || route.metric < best->metric) best = &route;
    }
    if (!best) return std::nullopt;
    return *best;
}

const RouteNetlink::Link* RouteNetlink::link(const Snapshot& snapshot, int index) {
    for (const auto& link : snapshot.links)
        if (link.index == index) return &link;
    return nullptr;
}

const RouteNetlink::Address* RouteNetlink::firstAddress(const Snapshot& snapshot, int index) {
    for (const auto& address : snapshot.addresses)
        if (address.index == index) return &address;
    return nullptr;
}

} // namespace tavrick
