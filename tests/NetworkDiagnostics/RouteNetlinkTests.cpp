/*
 * Checks how kernel route messages become links, addresses and routes, and how those become a
 * description of the primary connection. Recorded dumps are split into messages, parsed into a
 * snapshot and handed to the state builder together with a file system root and an optional Wi-Fi
 * lookup, so these tests do not depend on the machine. The live tests ask the running kernel,
 * mostly in a namespace of their own where links and routes are set up first. Interfaces are tied
 * together by index throughout, and names are looked up from it.
 */
#include "NetworkDiagnostics/NetworkRoute.h"
#include "NetworkDiagnostics/NetworkState.h"
#include "NetworkDiagnostics/RouteNetlink.h"

#include "NetworkNamespace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <cstring>

namespace tavrick {

// A present value is quoted and a missing one shown as a dash, so an empty string and no value
// look different in a failure message.
void PrintTo(const NetworkState& s, std::ostream* out) {
    auto show = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("-"); };
    *out << "{interface " << show(s.interface) << ", name " << show(s.interfaceName) << ", address "
         << show(s.address) << ", router " << show(s.router) << ", wifi " << show(s.wifi) << "}";
}

namespace {

// Loads one recorded dump and splits it into messages. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value; on bad data the test is marked failed and goes on
// with an empty list.
std::vector<NetlinkMessage> recorded(const std::string& scenario, const std::string& dump) {
    std::string bytes = test::readFile(test::fixturePath("netlink/" + scenario + "/" + dump + ".bin"));
    EXPECT_FALSE(bytes.empty()) << scenario << "/" << dump;
    auto messages = splitNetlinkMessages(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(messages) << scenario << "/" << dump;
    return messages.value_or(std::vector<NetlinkMessage>{});
}

// The three dumps come from one scenario, since addresses and routes refer to links by the index
// that scenario gave them.
RouteNetlink::Snapshot snapshotOf(const std::string& scenario) {
    return RouteNetlink::parse(recorded(scenario, "links"), recorded(scenario, "addresses"),
                               recorded(scenario, "routes"));
}

// Tests look indexes up by name, so they need not know the numbers in a recording. An unknown name
// fails the test and gives -1.
int indexOf(const RouteNetlink::Snapshot& snapshot, const std::string& name) {
    for (const auto& link : snapshot.links)
        if (link.name == name) return link.index;
    ADD_FAILURE() << "no link " << name;
    return -1;
}

TEST(RouteNetlinkRecorded, ReadsLinksAndAddresses) {
    auto snapshot = snapshotOf("two-defaults");
    std::vector<std::string> names;
    for (const auto& link : snapshot.links) names.push_back(link.name);
    // Sorted so that the comparison does not rest on the order in which the links were listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "v0", "v1", "w0", "w1"}));
    const auto* lo = RouteNetlink::link(snapshot, indexOf(snapshot, "lo"));
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->type, ARPHRD_LOOPBACK);
    EXPECT_TRUE(lo->flags & IFF_UP);
    EXPECT_EQ(RouteNetlink::link(snapshot, indexOf(snapshot, "w0"))->type, ARPHRD_ETHER);
    EXPECT_EQ(RouteNetlink::link(snapshot, indexOf(snapshot, "w0"))->operState, 6); // up
    // The temporary snapshot lives until the end of this statement, so the link pointer into it
    // can be read here. The index comes from the other recording, so both must number w0 alike.
    EXPECT_NE(RouteNetlink::link(snapshotOf("linkdown"), indexOf(snapshot, "w0"))->operState, 6);

    // Only IPv4 addresses, in the kernel's order: the first one added first.
    std::vector<std::string> w0;
    for (const auto& a : snapshot.addresses)
        if (a.index == indexOf(snapshot, "w0")) w0.push_back(a.address + "/" + std::to_string(a.prefixLength));
    EXPECT_EQ(w0, (std::vector<std::string>{"198.51.100.5/24", "198.51.100.6/24"}));
    EXPECT_EQ(RouteNetlink::firstAddress(snapshot, indexOf(snapshot, "lo"))->address, "127.0.0.1");
    // v1 is among the links but has no IPv4 address, which gives a null pointer and not an empty
    // entry.
    EXPECT_EQ(RouteNetlink::firstAddress(snapshot, indexOf(snapshot, "v1")), nullptr);
}

TEST(RouteNetlinkRecorded, ReadsTheRouteTheKernelChose) {
    // Of the three default routes the kernel matched the lowest metric of the
    // main table; the routing entry comes with its table and metric.
    auto snapshot = snapshotOf("two-defaults");
    ASSERT_EQ(snapshot.routes.size(), 1u);
    const auto& route = snapshot.routes[0];
    EXPECT_EQ(route.family, AF_INET);
    EXPECT_EQ(route.table, RT_TABLE_MAIN);
    // A destination length of 0 is the default route: no bit of the address has to match.
    EXPECT_EQ(route.destinationLength, 0);
    EXPECT_EQ(route.metric, 100u);
    EXPECT_EQ(route.gateway, "198.51.100.1");
    EXPECT_EQ(route.interfaceIndex, indexOf(snapshot, "w0"));
    // A link without carrier is marked, and its route is still the one taken.
    auto linkdown = snapshotOf("linkdown");
    ASSERT_EQ(linkdown.routes.size(), 1u);
    EXPECT_TRUE(linkdown.routes[0].flags & RTNH_F_LINKDOWN);
    EXPECT_EQ(RouteNetlink::primaryRoute(linkdown.routes)->gateway, "198.51.100.1");
    // No route to the internet is an error answer, not a route.
    EXPECT_TRUE(snapshotOf("no-default").routes.empty());
}

// The name is also the fixture directory, and with its hyphens replaced it names the test
// instance.
struct Scenario {
    std::string name;
    NetworkState expected;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// Display names fall back to the kernel names (no sysfs in the test root),
// and no interface is wireless.
const std::vector<Scenario> scenarios = {
    // The kernel takes the lowest metric of the main table; the table-100
    // route with metric 1 is not the primary one.
    {"two-defaults", {"w0", "w0", "198.51.100.5", "198.51.100.1", std::nullopt}},
    // w0 lost its carrier, but the kernel still sends by its route: the
    // router beyond it is the one that must answer.
    {"linkdown", {"w0", "w0", "198.51.100.5", "198.51.100.1", std::nullopt}},
    {"multipath", {"w0", "w0", "198.51.100.5", "198.51.100.1", std::nullopt}},
    {"no-gateway", {"v0", "v0", "192.0.2.10", std::nullopt, std::nullopt}},
    {"no-default", {}},
};

class NetworkStateRecorded : public ::testing::TestWithParam<Scenario> {};

TEST_P(NetworkStateRecorded, DescribesThePrimaryConnection) {
    // An empty root offers no interface details, and the null callback stands for having no Wi-Fi
    // lookup.
    test::TempDir root;
    auto state = NetworkState::from(snapshotOf(GetParam().name), FileSystemRoot(root.path()), nullptr);
    EXPECT_EQ(state, GetParam().expected);
    // In these scenarios an interface always comes with an address, so its presence is enough to
    // predict the connection. An interface without an address has a test of its own below.
    EXPECT_EQ(state.isConnected(), GetParam().expected.interface.has_value());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, NetworkStateRecorded, ::testing::ValuesIn(scenarios),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Test instance names may hold only letters, digits and underscores,
                             // so "two-defaults" becomes "two_defaults".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(NetworkState, WifiNameOnlyForTheWifiPrimaryInterface) {
    test::TempDir root;
    // The directories decide the kind of interface: "wireless" makes w0 Wi-Fi, and "device"
    // without a wireless mark makes v0 Ethernet.
    root.mkdir("/sys/class/net/w0/wireless");
    root.mkdir("/sys/class/net/v0/device");
    auto snapshot = snapshotOf("two-defaults");
    const int w0 = indexOf(snapshot, "w0");
    std::vector<int> asked;
    // Gives a network name for w0 alone, so "Home" in a result means the lookup was made with the
    // right index.
    auto wifi = [&](int index) -> std::optional<std::string> {
        asked.push_back(index);
        if (index == w0) return "Home";
        return std::nullopt;
    };
    EXPECT_EQ(NetworkState::from(snapshot, FileSystemRoot(root.path()), wifi),
              (NetworkState{"w0", "Wi-Fi", "198.51.100.5", "198.51.100.1", "Home"}));
    // Wired primary while Wi-Fi is joined too: no network name.
    EXPECT_EQ(NetworkState::from(snapshotOf("no-gateway"), FileSystemRoot(root.path()), wifi),
              (NetworkState{"v0", "Ethernet", "192.0.2.10", std::nullopt, std::nullopt}));
}

// Being connected takes more than a route: with the addresses of w0 removed, its name and router
// are still reported, but the state does not count as connected.
TEST(NetworkState, PrimaryInterfaceWithoutAddressIsNotConnected) {
    test::TempDir root;
    auto snapshot = snapshotOf("two-defaults");
    const int w0 = indexOf(snapshot, "w0");
    std::erase_if(snapshot.addresses, [&](const auto& a) { return a.index == w0; });
    auto state = NetworkState::from(snapshot, FileSystemRoot(root.path()), nullptr);
    EXPECT_EQ(state.interface, "w0");
    EXPECT_EQ(state.router, "198.51.100.1");
    EXPECT_FALSE(state.address);
    EXPECT_FALSE(state.isConnected());
}

// The route still carries the index of w0, but no link has it any more. Name and address stay
// empty, even though the address of that index is still in the snapshot; the router comes from the
// route itself.
TEST(NetworkState, RouteToAnUnknownInterfaceGivesOnlyTheRouter) {
    test::TempDir root;
    auto snapshot = snapshotOf("two-defaults");
    const int w0 = indexOf(snapshot, "w0");
    std::erase_if(snapshot.links, [&](const auto& l) { return l.index == w0; });
    EXPECT_EQ(NetworkState::from(snapshot, FileSystemRoot(root.path()), nullptr),
              (NetworkState{std::nullopt, std::nullopt, std::nullopt, "198.51.100.1", std::nullopt}));
}

// Loopback is told by its link type, the others by what their sysfs directory holds. A directory
// without any known mark, as for veth1, or no directory at all, as for wg0, falls back to the
// kernel name.
TEST(NetworkState, DisplayNames) {
    test::TempDir root;
    root.mkdir("/sys/class/net/wlan0/phy80211");
    root.mkdir("/sys/class/net/wlp2s0/wireless");
    root.mkdir("/sys/class/net/eth0/device");
    root.mkdir("/sys/class/net/br0/bridge");
    root.mkdir("/sys/class/net/veth1");
    FileSystemRoot fs(root.path());
    auto expectName = [&](const char* name, std::uint16_t type, const char* expected) {
        RouteNetlink::Link link;
        link.index = 2;
        link.name = name;
        link.type = type;
        EXPECT_EQ(NetworkState::displayName(link, fs), expected) << name;
    };
    expectName("lo", ARPHRD_LOOPBACK, "Loopback");
    expectName("wlan0", ARPHRD_ETHER, "Wi-Fi");
    expectName("wlp2s0", ARPHRD_ETHER, "Wi-Fi");
    expectName("eth0", ARPHRD_ETHER, "Ethernet");
    expectName("br0", ARPHRD_ETHER, "Bridge");
    expectName("veth1", ARPHRD_ETHER, "veth1");
    expectName("wg0", ARPHRD_NONE, "wg0");
    // Joined to the sysfs path, ".." would lead out of the directory of interfaces; the expected
    // result is the name unchanged.
    expectName("..", ARPHRD_ETHER, "..");
}

TEST(NetlinkMessages, DamagedBuffersAreRefused) {
    std::string bytes = test::readFile(test::fixturePath("netlink/two-defaults/routes.bin"));
    // The cuts below need a first message longer than 30 bytes, with its 16-byte header complete
    // at 30 and incomplete at 10.
    ASSERT_GT(bytes.size(), 40u);
    auto span = [](const std::string& b) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    };
    EXPECT_TRUE(splitNetlinkMessages(span(bytes)));
    // Cut inside the first message, and inside a header.
    EXPECT_FALSE(splitNetlinkMessages(span(bytes.substr(0, 30))));
    EXPECT_FALSE(splitNetlinkMessages(span(bytes.substr(0, 10))));
    // A length below the header's own size.
    std::string tiny = bytes;
    // The first four bytes are the message length in host order. On a little-endian machine they
    // now read 8, less than the 16 bytes of the header; a splitter that advanced by such a length
    // would land inside the header.
    tiny[0] = 8;
    tiny[1] = tiny[2] = tiny[3] = 0;
    EXPECT_FALSE(splitNetlinkMessages(span(tiny)));
}

// A damaged tail does not discard what came before it: both buffers must give the same two
// attributes.
TEST(NetlinkMessages, AttributesStopAtOneThatDoesNotFit) {
    std::vector<std::uint8_t> bytes;
    appendNetlinkAttribute(bytes, 1, std::uint32_t{7});
    appendNetlinkAttribute(bytes, 3, std::string_view("eth0"));
    std::vector<std::uint8_t> damaged = bytes;
    // The length field says 0x40, but only 6 bytes are left, so reading on would run past the
    // buffer.
    damaged.insert(damaged.end(), {0x40, 0x00, 0x02, 0x00, 1, 2}); // claims 64 bytes
    for (const auto& b : {bytes, damaged}) {
        auto attributes = netlinkAttributes(b);
        ASSERT_EQ(attributes.size(), 2u);
        EXPECT_EQ(attributes[0].u32(), 7u);
        // The payload is four bytes long, and reading it as a 16-bit number gives nothing instead
        // of half the value.
        EXPECT_EQ(attributes[0].u16(), std::nullopt);
        EXPECT_EQ(attributes[1].text(), "eth0");
    }
}

TEST(RouteNetlinkLive, ReadsTheRealLoopback) {
    auto snapshot = RouteNetlink::read();
    ASSERT_TRUE(snapshot);
    // Points into the snapshot's own list, so the snapshot must stay alive and unchanged while it
    // is used.
    const RouteNetlink::Link* lo = nullptr;
    for (const auto& link : snapshot->links)
        if (link.type == ARPHRD_LOOPBACK) lo = &link;
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->name, "lo");
    // if_nametoindex asks the kernel by another path, which checks the parsed index independently.
    EXPECT_EQ(lo->index, static_cast<int>(::if_nametoindex("lo")));
    // The loopback address is expected only while the link is up; a loopback that was never
    // brought up may have none.
    if (lo->flags & IFF_UP) {
        const auto* address = RouteNetlink::firstAddress(*snapshot, lo->index);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->address, "127.0.0.1");
    }
    // The two ways of asking for the router agree.
    EXPECT_EQ(NetworkRoute::router(), NetworkState::read().router);
}

TEST(RouteNetlinkLive, NamespaceWithLoopbackOnlyHasNoPrimary) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    auto state = NetworkState::read();
    EXPECT_EQ(state, NetworkState());
    EXPECT_FALSE(state.isConnected());
    EXPECT_EQ(NetworkRoute::router(), std::nullopt);
    // The snapshot shows that reading works here and that loopback has its address, so the empty
    // state above comes from the lack of a route, not from a failed read.
    auto snapshot = RouteNetlink::read();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->links.size(), 1u);
    EXPECT_EQ(snapshot->links[0].name, "lo");
    EXPECT_EQ(RouteNetlink::firstAddress(*snapshot, snapshot->links[0].index)->address, "127.0.0.1");
}

TEST(RouteNetlinkLive, NamespaceWithDefaultRoute) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    TAVRICK_ADD_VETH(ns, "tw0", "tw1", "198.51.100.5/24");
    // Two default routes compete, and the lower metric wins: 200 on tv0 before 300 on tw0.
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0", "metric", "200"})) << ns.reason();
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "198.51.100.1", "dev", "tw0", "metric", "300"}))
        << ns.reason();
    EXPECT_EQ(NetworkState::read(), (NetworkState{"tv0", "tv0", "192.0.2.10", "192.0.2.1", std::nullopt}));
    EXPECT_EQ(NetworkRoute::router(), "192.0.2.1");

    // With the preferred route gone, the same calls must give the other one, so neither may keep
    // an earlier answer.
    ASSERT_TRUE(ns.ip({"route", "del", "default", "via", "192.0.2.1", "dev", "tv0", "metric", "200"}))
        << ns.reason();
    EXPECT_EQ(NetworkState::read(), (NetworkState{"tw0", "tw0", "198.51.100.5", "198.51.100.1", std::nullopt}));
    EXPECT_EQ(NetworkRoute::router(), "198.51.100.1");
}

// Adds `count` host routes 10.0.0.0, 10.0.0.1, ... via `gateway` on the link
// `index`, in bulk: many requests to a send, none acknowledged.
bool addHostRoutes(int count, int index, const std::string& gateway, std::string& reason) {
    auto socket = NetlinkSocket::open(NETLINK_ROUTE);
    if (!socket) {
        reason = "no route socket";
        return false;
    }
    in_addr via{};
    ::inet_pton(AF_INET, gateway.c_str(), &via);
    std::vector<std::uint8_t> batch;
    // Sends what has been gathered and empties the batch, whether or not the send succeeded. An
    // empty batch counts as success. The kernel reports failed requests even when no
    // acknowledgement was asked for, so the replies are drained after each send to keep them from
    // filling the receive buffer.
    auto flush = [&] {
        if (batch.empty()) return true;
        const ssize_t sent = ::send(socket->fd(), batch.data(), batch.size(), 0);
        const bool whole = sent == static_cast<ssize_t>(batch.size());
        batch.clear();
        socket->readPending(); // errors, if any, are seen by the check below
        return whole;
    };
    for (int i = 0; i < count; ++i) {
        // Room for the header is set aside first and filled in last, because the header holds the
        // total length, known only once the attributes are in.
        std::vector<std::uint8_t> message(NLMSG_HDRLEN);
        rtmsg route{};
        route.rtm_family = AF_INET;
        route.rtm_dst_len = 32;
        route.rtm_table = RT_TABLE_MAIN;
        route.rtm_protocol = RTPROT_STATIC;
        route.rtm_scope = RT_SCOPE_UNIVERSE;
        route.rtm_type = RTN_UNICAST;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&route);
        message.insert(message.end(), raw, raw + sizeof route);
        // The count is added in host order and the sum then converted; adding after the conversion
        // would change the wrong byte. For i = 256 this gives 10.0.1.0.
        const std::uint32_t destination = htonl(0x0a000000u + static_cast<std::uint32_t>(i));
        appendNetlinkAttribute(message, RTA_DST,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&destination), 4));
        appendNetlinkAttribute(message, RTA_GATEWAY,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&via), 4));
        appendNetlinkAttribute(message, RTA_OIF, static_cast<std::uint32_t>(index));
        nlmsghdr header{};
        // The length covers everything: 16 bytes of header, 12 of rtmsg and three attributes of 8
        // make 52. That is a multiple of 4, so messages can follow one another in the batch
        // without padding.
        header.nlmsg_len = static_cast<std::uint32_t>(message.size());
        header.nlmsg_type = RTM_NEWROUTE;
        // There is no NLM_F_ACK, so a route that is added brings no reply. With NLM_F_EXCL a route
        // that already exists is an error and is not replaced.
        header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL;
        header.nlmsg_seq = static_cast<std::uint32_t>(i + 1);
        std::memcpy(message.data(), &header, sizeof header);
        batch.insert(batch.end(), message.begin(), message.end());
        // At 52 bytes a message the limit is first passed at 1154 messages, 60008 bytes, so
        // 400,000 routes take 347 sends, the last one partly filled. A batch larger than the
        // socket's send buffer would be refused.
        if (batch.size() > 60000 && !flush()) {
            reason = "cannot send routes";
            return false;
        }
    }
    // The loop sends only batches over the limit, so the remainder still has to go out here.
    if (!flush()) {
        reason = "cannot send routes";
        return false;
    }
    return true;
}

// A table of 400,000 routes answers more than a dump of it may hold (and took
// the best part of a second to dump): the router and the primary connection
// are asked for by destination, found in one lookup, in either family.
TEST(RouteNetlinkLive, FindsTheRouterInAHugeRoutingTable) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0", "metric", "200"})) << ns.reason();
    // "nodad" skips duplicate address detection, during which the new address would be tentative
    // and not yet usable.
    ASSERT_TRUE(ns.ip({"-6", "address", "add", "2001:db8::10/64", "dev", "tv0", "nodad"})) << ns.reason();
    ASSERT_TRUE(ns.ip({"-6", "route", "add", "default", "via", "2001:db8::1", "dev", "tv0"})) << ns.reason();
    const int index = static_cast<int>(::if_nametoindex("tv0"));
    ASSERT_GT(index, 0);
    constexpr int routes = 400000;
    std::string reason;
    ASSERT_TRUE(addHostRoutes(routes, index, "192.0.2.1", reason)) << reason;
    auto socket = NetlinkSocket::open(NETLINK_ROUTE);
    ASSERT_TRUE(socket);
    // The last route made it into the table.
    auto last = RouteNetlink::routeTo(*socket, "10.6.26.127");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->destinationLength, 32);

    EXPECT_EQ(NetworkRoute::router(), "192.0.2.1");
    EXPECT_EQ(NetworkState::read(), (NetworkState{"tv0", "tv0", "192.0.2.10", "192.0.2.1", std::nullopt}));
    // The same socket serves both families; the family follows from the form of the destination
    // address.
    auto six = RouteNetlink::routeTo(*socket, RouteNetlink::internetDestination6);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->family, AF_INET6);
    EXPECT_EQ(six->gateway, "2001:db8::1");
    EXPECT_EQ(six->interfaceIndex, index);
    // Text that is no address gives no route, and the caller sees the same empty result as for an
    // unreachable destination.
    EXPECT_EQ(RouteNetlink::routeTo(*socket, "not an address"), std::nullopt);
}

} // namespace
} // namespace tavrick
