/*
 * Asks the kernel over one rtnetlink socket for its interfaces, its IPv4 addresses and its route
 * to a fixed internet destination, and turns the binary answers into plain structs. In `read`, the
 * two dumps go through `parse`, and the route comes from `routeTo` and is appended last. The
 * message parsers share one pattern: check the message type, copy out the fixed header, then let
 * attributes fill in or override its fields. The lookups at the end work on the finished data and
 * do not touch the kernel.
 */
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

// `inet_ntop` gets no length and reads 4 or 16 bytes according to the family, so the exact size
// must be checked first. An attribute of any other size gives nothing.
std::optional<std::string> addressText(int family, std::span<const std::uint8_t> bytes) {
    const std::size_t size = family == AF_INET6 ? 16 : 4;
    if (bytes.size() != size) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, bytes.data(), text, sizeof text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> ipv4Text(std::span<const std::uint8_t> bytes) { return addressText(AF_INET, bytes); }

// The header is copied out with `memcpy` instead of being read through a cast pointer, so the
// payload needs no particular alignment. A payload shorter than the header gives nothing.
template <typename Header>
std::optional<Header> fixedHeader(const NetlinkMessage& message) {
    if (message.payload.size() < sizeof(Header)) return std::nullopt;
    Header header;
    std::memcpy(&header, message.payload.data(), sizeof header);
    return header;
}

template <typename Header>
std::vector<NetlinkAttribute> attributesAfter(const NetlinkMessage& message) {
    // Attributes begin at the header size rounded up to 4 bytes: 12 for the 12-byte `rtmsg`. A
    // payload that ends there or sooner has none, and returning early also keeps `subspan` within
    // range.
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
    // Without a readable state attribute, `operState` stays 0, which is IF_OPER_UNKNOWN.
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
    // The header has only 8 bits for flags. IFA_FLAGS carries all 32, so it replaces the header's
    // value when present; a flag such as 0x200 would otherwise be lost.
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
    if (!header || (header->rtm_family != AF_INET && header->rtm_family != AF_INET6)) return std::nullopt;
    const int family = header->rtm_family;
    Route route;
    route.family = header->rtm_family;
    route.table = header->rtm_table;
    route.type = header->rtm_type;
    route.destinationLength = header->rtm_dst_len;
    route.flags = header->rtm_flags;
    auto attributes = attributesAfter<rtmsg>(message);
    for (const auto& attribute : attributes) {
        switch (attribute.type) {
        case RTA_TABLE:
            // `rtm_table` is 8 bits wide, so a table numbered 1000 can be told only by this
            // attribute, which overrides the header's value.
            if (auto table = attribute.u32()) route.table = *table;
            break;
        case RTA_PRIORITY:
            if (auto metric = attribute.u32()) route.metric = *metric;
            break;
        case RTA_OIF:
            if (auto index = attribute.u32()) route.interfaceIndex = static_cast<int>(*index);
            break;
        case RTA_GATEWAY:
            route.gateway = addressText(family, attribute.data);
            break;
        case RTA_MULTIPATH: {
            // A list of next hops, each an rtnexthop followed by its own
            // attributes. The first hop that can carry traffic stands for the
            // route; when none can, the first one does and marks it unusable.
            if (route.interfaceIndex) break;
            // `hops` is a view of what is left of the list; each round reads the hop at its front
            // and then moves past it.
            auto hops = attribute.data;
            bool chosen = false;
            while (hops.size() >= sizeof(rtnexthop)) {
                rtnexthop hop;
                std::memcpy(&hop, hops.data(), sizeof hop);
                // A length below the 8-byte `rtnexthop` would make the subtraction below wrap
                // around, and a length of 0 would never advance; one beyond the rest would read
                // outside the attribute. Either ends the walk, keeping a hop already chosen.
                if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > hops.size()) break;
                const bool usable = (hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) == 0;
                // The first hop is taken provisionally and only a usable one replaces it. With
                // hops dead, link down, usable, the first is taken, the second skipped, and the
                // third replaces the first and ends the search.
                if (!chosen || usable) {
                    route.interfaceIndex = hop.rtnh_ifindex;
                    // Clears the gateway of a provisional hop, which must not be paired with the
                    // new hop's interface when that one has no gateway.
                    route.gateway.reset();
                    auto hopAttributes = netlinkAttributes(hops.subspan(
                        RTNH_ALIGN(sizeof(rtnexthop)), hop.rtnh_len - RTNH_ALIGN(sizeof(rtnexthop))));
                    if (auto gateway = findAttribute(hopAttributes, RTA_GATEWAY))
                        route.gateway = addressText(family, gateway->data);
                    // Only the two state bits are taken from the hop; the route's other flags
                    // stay. A dead bit left by a provisional hop is thus cleared when a usable one
                    // replaces it.
                    route.flags = (route.flags & ~std::uint32_t(RTNH_F_DEAD | RTNH_F_LINKDOWN)) |
                                  (hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN));
                    chosen = true;
                    if (usable) break;
                }
                // Hops start at multiples of 4, so a length of 18 advances by 20. The rounded step
                // can pass the end after the last hop, hence the check before `subspan`.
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

// Keeps the order of the messages, which `firstAddress` and `primaryRoute` depend on.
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
    // Value initialisation zeroes the fields not set here, so the kernel is sent no stray bytes as
    // criteria.
    ifinfomsg linkRequest{};
    linkRequest.ifi_family = AF_UNSPEC;
    ifaddrmsg addressRequest{};
    addressRequest.ifa_family = AF_INET;

    auto links = socket->request(RTM_GETLINK, NLM_F_DUMP, bytesOf(linkRequest));
    if (!links) return std::nullopt;
    auto addresses = socket->request(RTM_GETADDR, NLM_F_DUMP, bytesOf(addressRequest));
    if (!addresses) return std::nullopt;
    Snapshot snapshot = parse(*links, *addresses, {});
    // Unlike a failed dump, a missing route does not discard the snapshot: links and addresses are
    // still returned, with `routes` empty.
    if (auto route = routeTo(*socket, internetDestination)) snapshot.routes.push_back(std::move(*route));
    return snapshot;
}

std::optional<RouteNetlink::Route> RouteNetlink::routeTo(NetlinkSocket& socket, const std::string& destination) {
    std::uint8_t address[16] = {};
    int family = AF_INET;
    std::size_t size = 4;
    // The text itself decides the family: IPv4 is tried first, then IPv6, and text that is neither
    // returns before anything is sent. `inet_pton` writes network byte order, as RTA_DST needs.
    if (::inet_pton(AF_INET, destination.c_str(), address) != 1) {
        if (::inet_pton(AF_INET6, destination.c_str(), address) != 1) return std::nullopt;
        family = AF_INET6;
        size = 16;
    }
    rtmsg header{};
    header.rtm_family = static_cast<unsigned char>(family);
    // The full length, 32 or 128 bits, asks about a single host and not a prefix.
    header.rtm_dst_len = static_cast<unsigned char>(size * 8);
    // The routing entry that matched rather than the route cached for this
    // one packet: it carries the metric, the table and every next hop.
    header.rtm_flags = RTM_F_FIB_MATCH;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    std::vector<std::uint8_t> request(raw, raw + sizeof header);
    appendNetlinkAttribute(request, RTA_DST, std::span<const std::uint8_t>(address, size));
    // No route is an error answer (the network is unreachable).
    auto answer = socket.request(RTM_GETROUTE, 0, request);
    if (!answer) return std::nullopt;
    for (const auto& message : *answer)
        if (auto route = parseRoute(message); route && route->family == family) return route;
    return std::nullopt;
}

// Testing RTNH_F_DEAD on the route also covers multipath routes, because `parseRoute` copies the
// chosen hop's state into `flags`. Types such as blackhole or unreachable are not unicast and are
// skipped.
std::optional<RouteNetlink::Route> RouteNetlink::primaryRoute(const std::vector<Route>& routes) {
    for (const auto& route : routes) {
        if (route.type != RTN_UNICAST || !route.interfaceIndex) continue;
        // The kernel marks a route whose next hop is gone; it carries no
        // traffic.
        if (route.flags & RTNH_F_DEAD) continue;
        return route;
    }
    return std::nullopt;
}

// The pointer refers into `snapshot` and is valid only while that lives and its `links` are
// unchanged; null when no link has the index.
const RouteNetlink::Link* RouteNetlink::link(const Snapshot& snapshot, int index) {
    for (const auto& link : snapshot.links)
        if (link.index == index) return &link;
    return nullptr;
}

// Points into `snapshot.addresses` under the same lifetime rule as `link`; null for an interface
// without an IPv4 address.
const RouteNetlink::Address* RouteNetlink::firstAddress(const Snapshot& snapshot, int index) {
    for (const auto& address : snapshot.addresses)
        if (address.index == index) return &address;
    return nullptr;
}

} // namespace tavrick
