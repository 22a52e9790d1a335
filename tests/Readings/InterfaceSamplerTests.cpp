/*
 * Checks how network interfaces are classified, chosen, rated and sorted, and how Wi-Fi link state
 * is decoded. Most tests write a small /sys and /proc tree into a temporary directory, while
 * ScriptedMachine feeds counters, link states, media names and addresses through the sampler's
 * Sources. A test then changes the script or the tree between calls of read(interval, now): the
 * interval divides the counter differences, and the clock decides when addresses and Wi-Fi are
 * looked up again. The nl80211 tests build attribute buffers by hand and pass them to
 * WirelessLink. The last test uses the real machine and skips itself without a usable default
 * route.
 */
#include "Readings/Network/InterfaceSampler.h"
#include "Readings/Network/WirelessLink.h"

#include "Support/Text.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <map>

namespace tavrick {
namespace {

// A reading with nothing but the interface set, used both as the scripted Wi-Fi answer and as the
// expected value for a radio that is not associated.
WiFiReading wifiOf(std::string interface) {
    WiFiReading w;
    w.interface = std::move(interface);
    return w;
}

// ---- a recorded machine ----------------------------------------------------

struct Port {
    // The constructor is not explicit, so tests can pass a braced list such as {"eth0", 2, 1,
    // true} straight to add().
    Port(std::string name, int index, int type = 1, bool device = false, std::vector<std::string> folders = {},
         std::string uevent = {})
        : name(std::move(name)), index(index), type(type), device(device), folders(std::move(folders)),
          uevent(std::move(uevent)) {}
    std::string name;
    int index;
    int type;
    bool device;
    std::vector<std::string> folders; // "wireless", "bridge", "tun_flags" (a file)...
    // Added to the uevent file after the INTERFACE and IFINDEX lines, so each extra line must
    // bring its own newline.
    std::string uevent;
};

// Lays out one interface's folder as sysfs would. Calling it again for the same name overwrites
// the files but leaves old folders, so a test that changes the kind of an interface removes its
// folder first.
void add(const test::TempDir& dir, const Port& p) {
    const std::string base = "/sys/class/net/" + p.name + "/";
    dir.write(base + "ifindex", std::to_string(p.index) + "\n");
    dir.write(base + "type", std::to_string(p.type) + "\n");
    dir.write(base + "uevent", "INTERFACE=" + p.name + "\nIFINDEX=" + std::to_string(p.index) + "\n" + p.uevent);
    if (p.device) dir.mkdir(base + "device");
    for (const auto& f : p.folders) {
        if (f == "tun_flags") dir.write(base + f, "0x1001\n");
        else dir.mkdir(base + f);
    }
}

// The cases show which hint wins. wwan0 and tun0 share a type number, but the device entry makes
// the first physical. tap0 has the same type as eth0, yet its tun_flags file makes it a tunnel.
// Loopback and a missing folder both give no kind.
TEST(InterfaceSampler, KindFollowsTheKernelsDescription) {
    test::TempDir dir;
    const std::vector<std::pair<Port, std::optional<InterfaceKind>>> cases = {
        {{"lo", 1, 772}, std::nullopt},
        {{"eth0", 2, 1, true}, InterfaceKind::physical},
        {{"wlp2s0", 3, 1, true, {"wireless", "phy80211"}}, InterfaceKind::physical},
        {{"wwan0", 4, 65534, true}, InterfaceKind::physical}, // a modem is hardware whatever its framing
        {{"tun0", 5, 65534, false, {"tun_flags"}}, InterfaceKind::tunnel},
        {{"tap0", 6, 1, false, {"tun_flags"}}, InterfaceKind::tunnel},
        {{"wg0", 7, 65534, false, {}, "DEVTYPE=wireguard\n"}, InterfaceKind::tunnel},
        {{"ppp0", 8, 512}, InterfaceKind::tunnel},
        {{"gre1", 9, 778}, InterfaceKind::tunnel},
        {{"vxlan42", 10, 1, false, {}, "DEVTYPE=vxlan\n"}, InterfaceKind::tunnel},
        {{"br0", 11, 1, false, {"bridge"}, "DEVTYPE=bridge\n"}, InterfaceKind::virtual_},
        {{"veth1a2b", 12}, InterfaceKind::virtual_},
        {{"ifb0", 13}, InterfaceKind::virtual_},
        {{"eth0.100", 14, 1, false, {}, "DEVTYPE=vlan\n"}, InterfaceKind::virtual_},
    };
    for (const auto& [port, kind] : cases) add(dir, port);
    FileSystemRoot root(dir.path());
    for (const auto& [port, kind] : cases) EXPECT_EQ(InterfaceSampler::kindOf(root, port.name), kind) << port.name;
    EXPECT_EQ(InterfaceSampler::kindOf(root, "missing0"), std::nullopt);
}

// In the second table eth0 wins with metric 100 although wlan0 with 600 is listed first. Only a
// row with destination and mask both zero is a default route, and its hexadecimal flags must have
// the lowest bit set, as 0003 has and 0002 has not.
TEST(InterfaceSampler, PrimaryIsTheDefaultRouteWithTheLowestMetric) {
    const char* header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        std::string table;
        std::optional<std::string> primary;
    };
    const Case cases[] = {
        {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        // A route that is not up, and a default with a mask, do not count.
        {"eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth1\t00000000\t010200C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n",
         std::nullopt},
        {"garbage\n\n eth0 zz\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("/proc/net/route", header + c.table);
        EXPECT_EQ(InterfaceSampler::primaryInterface(FileSystemRoot(dir.path())), c.primary) << c.table;
    }
    // Without a route file the answer is the same as for an empty table: no primary.
    test::TempDir empty;
    EXPECT_EQ(InterfaceSampler::primaryInterface(FileSystemRoot(empty.path())), std::nullopt);
}

// The number before "base" counts Mbit/s, or Gbit/s after a G, and the case of "base" does not
// matter: "2500Base-T" is 2500 x 1,000,000. A missing, negative or too large number gives no
// speed; 99999999999 Gbit/s would be about 1e20, more than 64 bits hold.
TEST(InterfaceSampler, LinkSpeedFromMediaNames) {
    const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
        {"1000baseT", 1'000'000'000},        {"10baseT/UTP", 10'000'000},
        {"10Gbase-T", 10'000'000'000},       {"2500Base-T", 2'500'000'000},
        {"40Gbase-CR4", 40'000'000'000},     {"100baseTX <full-duplex>", 100'000'000},
        {"homePNA", std::nullopt},           {"base", std::nullopt},
        {"Gbase-T", std::nullopt},           {"1e400Gbase", std::nullopt},
        {"99999999999Gbase-T", std::nullopt}, {"-5baseT", std::nullopt},
    };
    for (const auto& [name, speed] : cases) EXPECT_EQ(InterfaceSampler::speedFromMediaName(name), speed) << name;
}

// ---- the sampler with scripted counters ----------------------------------------

struct Script {
    // Keyed by interface index, not by name. An index with no entry makes the counter read fail,
    // which is how tests play an interface that cannot be read.
    std::map<std::uint32_t, tavrick_if_counters> counters;
    std::map<std::string, int> link;            // missing: -1
    std::map<std::string, const char*> media;   // missing: null
    // No value means the walk itself failed, which differs from a walk that found an empty list.
    std::optional<std::vector<InterfaceSampler::AddressEntry>> addresses;
    int wifiReads = 0;
    int addressWalks = 0;
};

// Order of arguments: bytes in, bytes out, packets in, packets out. The error counters start at
// zero, so a test that needs errors sets them on the returned value.
tavrick_if_counters counters(std::uint64_t in, std::uint64_t out, std::uint64_t pin, std::uint64_t pout,
                             std::uint64_t baud = 0, bool up = true, bool running = true) {
    tavrick_if_counters c{};
    c.up = up;
    c.running = running;
    c.bytes_in = in;
    c.bytes_out = out;
    c.packets_in = pin;
    c.packets_out = pout;
    c.baud_rate = baud;
    return c;
}

// A temporary tree and a script that together stand for one machine. The callbacks given to the
// sampler hold a pointer to this object, so it must stay in place and outlive each sampler that it
// makes. In return, a change to the script is seen by the next read without a new sampler.
class ScriptedMachine {
public:
    ScriptedMachine() {
        add(dir, {"lo", 1, 772});
        add(dir, {"eth0", 2, 1, true});
        add(dir, {"eth1", 3, 1, true});
        add(dir, {"wlan0", 4, 1, true, {"wireless"}});
        add(dir, {"tun0", 5, 65534, false, {"tun_flags"}});
        add(dir, {"tun1", 6, 65534, false, {"tun_flags"}});
        add(dir, {"br0", 7, 1, false, {"bridge"}});
        // eth1 holds the only default route, so it is the primary interface unless a test rewrites
        // this table.
        dir.write("/proc/net/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                                     "eth1\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        // The number in the file name is eth1's index, 3. The tab inside the model name is there
        // to check the cleaning of display names.
        dir.write("/run/udev/data/n3", "I:1\nE:ID_MODEL_FROM_DATABASE=82574L Gigabit\tNetwork\n");
        // The walk lists an interface once for each address, or once with no address at all, as
        // for eth0. The order matters, because the chosen interfaces are expected in the order of
        // the walk.
        script.addresses = std::vector<InterfaceSampler::AddressEntry>{
            {"lo", "127.0.0.1"},      {"eth0", std::nullopt},    {"eth1", "192.0.2.2"},
            {"eth1", "fe80::1%eth1"}, {"eth1", "fd00::2"},       {"wlan0", std::nullopt},
            {"tun0", "fe80::5"},      {"tun1", "10.8.0.2"},      {"br0", "172.17.0.1"},
            {"ghost0", "10.9.9.9"}, // listed by the walk, gone from the kernel's folder
        };
    }

    // Passing false replaces only the opening of the socket, which then fails. The media callbacks
    // stay scripted, so a test can show that they are not consulted.
    std::unique_ptr<InterfaceSampler> make(bool socket = true) {
        InterfaceSampler::Sources s;
        s.addresses = [this] {
            ++script.addressWalks;
            return script.addresses;
        };
        s.counters = [this](std::uint32_t index, tavrick_if_counters* out) -> std::int32_t {
            *out = {};
            // An index that is not scripted fails with zeroed counters, so no values from an
            // earlier call remain in the output.
            auto it = script.counters.find(index);
            if (it == script.counters.end()) return -1;
            *out = it->second;
            return 0;
        };
        // Three answers are possible: 1 for linked, 0 for not linked, and -1 for no media
        // information, which makes the sampler fall back to the running flag.
        s.mediaLink = [this](int, const char* name) {
            auto it = script.link.find(name);
            return it == script.link.end() ? -1 : it->second;
        };
        s.mediaDescription = [this](int, const char* name) -> const char* {
            auto it = script.media.find(name);
            return it == script.media.end() ? nullptr : it->second;
        };
        s.wifi = [this]() -> std::optional<WiFiReading> {
            ++script.wifiReads;
            return wifiOf("wlan0");
        };
        if (!socket) s.openSocket = [] { return -1; };
        return std::make_unique<InterfaceSampler>(FileSystemRoot(dir.path()), s);
    }

    test::TempDir dir;
    Script script;
};

// The pointer goes into the reading passed in. With a temporary, as in find(sampler->read(1, 102),
// "eth0"), it may be compared within that expression but not stored.
const InterfaceReading* find(const NetworkReading& r, const std::string& id) {
    for (const auto& i : r.interfaces)
        if (i.id == id) return &i;
    return nullptr;
}

// Keeps the order of the reading, so comparing the list checks the sorting as well as the
// selection.
std::vector<std::string> ids(const NetworkReading& r) {
    std::vector<std::string> out;
    for (const auto& i : r.interfaces) out.push_back(i.id);
    return out;
}

TEST(InterfaceSampler, ChoosesByKindAndKeepsAddressesButLinkLocal) {
    ScriptedMachine m;
    auto sampler = m.make();
    // No counters are scripted, so this read has no interface to report. Choosing happens before
    // the counters are read, and chosen() can still be checked.
    sampler->read(0, 100);
    std::vector<std::string> chosen;
    for (const auto& c : sampler->chosen()) chosen.push_back(c.name);
    // lo is left out by its kind and ghost0 because it has no folder. tun0 stays although its one
    // address is link-local: that matters only when read() decides what to show.
    EXPECT_EQ(chosen, (std::vector<std::string>{"eth0", "eth1", "wlan0", "tun0", "tun1", "br0"}));
    const auto& eth1 = sampler->chosen()[1];
    EXPECT_EQ(eth1.index, 3u);
    // "fe80::1%eth1" is dropped as link-local, scope suffix included, while the private address
    // "fd00::2" is kept.
    EXPECT_EQ(eth1.addresses, (std::vector<std::string>{"192.0.2.2", "fd00::2"}));
    EXPECT_EQ(eth1.medium, InterfaceMedium::ethernet);
    EXPECT_EQ(eth1.displayName, "82574L GigabitNetwork"); // control characters cleaned
    EXPECT_EQ(sampler->chosen()[2].medium, InterfaceMedium::wifi);
    EXPECT_EQ(sampler->chosen()[3].medium, InterfaceMedium::other);
    EXPECT_EQ(sampler->chosen()[5].medium, InterfaceMedium::bridge);
    EXPECT_EQ(sampler->primary(), "eth1");
}

TEST(InterfaceSampler, RatesStartAtZeroThenFollowTheCounters) {
    ScriptedMachine m;
    m.script.counters[3] = counters(1000, 500, 10, 5);
    m.script.link["eth1"] = 1;
    auto sampler = m.make();
    auto first = sampler->read(0, 100);
    ASSERT_EQ(ids(first), (std::vector<std::string>{"eth1"}));
    EXPECT_EQ(first.interfaces[0].receivedPerSecond, 0);
    EXPECT_EQ(first.interfaces[0].received, 1000u);
    EXPECT_TRUE(first.interfaces[0].isPrimary);
    EXPECT_TRUE(first.interfaces[0].isLinked);

    tavrick_if_counters next = counters(3000, 400, 30, 9);
    next.input_errors = 3;
    next.output_errors = 1;
    m.script.counters[3] = next;
    // Over 2 seconds the bytes in give (3000 - 1000) / 2 = 1000, the packets (30 - 10) / 2 = 10
    // and (9 - 5) / 2 = 2, and the errors of both directions together (3 + 1) / 2 = 2.
    auto second = sampler->read(2, 102);
    const auto& r = second.interfaces[0];
    EXPECT_EQ(r.receivedPerSecond, 1000);
    EXPECT_EQ(r.sentPerSecond, 0); // the counter went back
    EXPECT_EQ(r.packetsInPerSecond, 10);
    EXPECT_EQ(r.packetsOutPerSecond, 2);
    EXPECT_EQ(r.errorsPerSecond, 2);
    // The total follows the counter down even though its rate is held at zero.
    EXPECT_EQ(r.sent, 400u);

    // No interval: no rates, but the counters are kept for the next read.
    m.script.counters[3] = counters(5000, 800, 40, 10);
    EXPECT_EQ(sampler->read(0, 103).interfaces[0].receivedPerSecond, 0);
    m.script.counters[3] = counters(6000, 800, 40, 10);
    EXPECT_EQ(sampler->read(-1, 104).interfaces[0].receivedPerSecond, 0);
    m.script.counters[3] = counters(6500, 800, 40, 10);
    // The difference is taken from the 6000 stored by the read with interval -1. Had reads without
    // a usable interval left the old 3000 in place, this would be 3500.
    EXPECT_EQ(sampler->read(1, 105).interfaces[0].receivedPerSecond, 500);
}

TEST(InterfaceSampler, AFailedReadForgetsTheCounters) {
    ScriptedMachine m;
    m.script.counters[3] = counters(1000, 500, 10, 5);
    m.script.link["eth1"] = 1;
    auto sampler = m.make();
    sampler->read(0, 100);
    // An entry that is missing from the script makes the next counter read fail.
    m.script.counters.erase(3);
    EXPECT_TRUE(sampler->read(1, 101).interfaces.empty());
    m.script.counters[3] = counters(9000, 500, 10, 5);
    // The baseline of 1000 was dropped by the failed read, so 9000 starts afresh. Keeping it would
    // show a burst of 8000 bytes per second that may belong to another interface under the same
    // index.
    EXPECT_EQ(sampler->read(1, 102).interfaces[0].receivedPerSecond, 0);
    // A downed interface is skipped the same way.
    m.script.counters[3] = counters(9000, 500, 10, 5, 0, /*up*/ false);
    EXPECT_TRUE(sampler->read(1, 103).interfaces.empty());
}

// Two conditions apply together. An interface needs packets in at least one direction, and then a
// physical one must have been linked at some time, while others need an address that is not
// link-local. tun1 passes with one packet in and none out; br0 has an address but fails for lack
// of packets.
TEST(InterfaceSampler, PhysicalInterfacesShowOnceLinkedAndOthersWithAnAddress) {
    ScriptedMachine m;
    m.script.counters[2] = counters(100, 100, 1, 1);         // eth0: never linked
    m.script.counters[3] = counters(100, 100, 1, 1, 1'000'000'000);
    m.script.counters[5] = counters(100, 100, 1, 1);         // tun0: link-local address only
    m.script.counters[6] = counters(100, 100, 1, 0);         // tun1: IPv4 and packets
    m.script.counters[7] = counters(100, 100, 0, 0);         // br0: no packets
    m.script.link = {{"eth0", 0}, {"eth1", 1}};
    auto sampler = m.make();
    EXPECT_EQ(ids(sampler->read(0, 100)), (std::vector<std::string>{"eth1", "tun1"}));

    // eth1 goes down: still shown, not linked, and without a link speed.
    m.script.link["eth1"] = 0;
    auto down = sampler->read(1, 101);
    ASSERT_NE(find(down, "eth1"), nullptr);
    EXPECT_FALSE(find(down, "eth1")->isLinked);
    EXPECT_FALSE(find(down, "eth1")->linkSpeed);
    // eth0 comes up: shown from then on.
    m.script.link["eth0"] = 1;
    EXPECT_NE(find(sampler->read(1, 102), "eth0"), nullptr);
    m.script.link["eth0"] = 0;
    EXPECT_NE(find(sampler->read(1, 103), "eth0"), nullptr);
    // A physical interface without packets is not shown.
    m.script.counters[2] = counters(0, 0, 0, 0);
    // The packet rule comes before the remembered link: eth0 was linked earlier and still
    // disappears.
    EXPECT_EQ(find(sampler->read(1, 104), "eth0"), nullptr);
}

TEST(InterfaceSampler, LinkStateFallsBackToTheRunningFlag) {
    ScriptedMachine m;
    m.script.counters[2] = counters(1, 1, 1, 1, 0, true, /*running*/ true);
    m.script.counters[3] = counters(1, 1, 1, 1, 0, true, /*running*/ false);
    // No media information: the running flag decides.
    auto sampler = m.make();
    // The script has no link entries, so each media query answers -1. eth0 is running and counts
    // as linked; eth1 is not running, was never linked, and stays hidden.
    auto r = sampler->read(0, 100);
    ASSERT_NE(find(r, "eth0"), nullptr);
    EXPECT_TRUE(find(r, "eth0")->isLinked);
    EXPECT_EQ(find(r, "eth1"), nullptr);

    // No socket at all: only the running flag, whatever the media say.
    m.script.link = {{"eth0", 0}, {"eth1", 1}};
    // A new sampler has no remembered links. The media answers now contradict the running flags on
    // purpose, so the result shows which of the two was used.
    auto noSocket = m.make(false);
    auto s = noSocket->read(0, 100);
    ASSERT_NE(find(s, "eth0"), nullptr);
    EXPECT_TRUE(find(s, "eth0")->isLinked);
    EXPECT_EQ(find(s, "eth1"), nullptr);
}

// A rate counts only above 1000. 4294967295 is the largest 32-bit value, so it means "at least
// this much", and the media name decides instead. A name without a readable speed then gives none,
// while no name at all leaves the saturated value.
TEST(InterfaceSampler, LinkSpeedRules) {
    struct Case {
        std::string name;
        std::uint64_t baud;
        const char* media;
        std::optional<std::uint64_t> speed;
    };
    const Case cases[] = {
        {"eth0", 1000, nullptr, std::nullopt},
        {"eth0", 1001, nullptr, 1001},
        {"eth0", 1'000'000'000, "10Gbase-T", 1'000'000'000}, // the media name only for a saturated rate
        {"eth0", 4294967295u, "1000baseT", 1'000'000'000},
        {"eth0", 4294967295u, "10baseT/UTP", 10'000'000},
        {"eth0", 4294967295u, "homePNA", std::nullopt},
        {"eth0", 4294967295u, nullptr, 4294967295u},
        {"wlan0", 866'700'000, nullptr, std::nullopt}, // Wi-Fi never has one
        {"br0", 10'000'000'000, nullptr, std::nullopt}, // nor anything but physical interfaces
    };
    for (const auto& c : cases) {
        // A fresh machine for each case, since a sampler keeps its interfaces and remembered links
        // between reads.
        ScriptedMachine m;
        // These indexes must agree with the ones that ScriptedMachine's constructor writes.
        const std::map<std::string, std::uint32_t> index = {{"eth0", 2}, {"wlan0", 4}, {"br0", 7}};
        m.script.counters[index.at(c.name)] = counters(1, 1, 1, 1, c.baud);
        m.script.link[c.name] = 1;
        if (c.media) m.script.media[c.name] = c.media;
        auto sampler = m.make();
        auto r = sampler->read(0, 100);
        ASSERT_NE(find(r, c.name), nullptr) << c.name;
        EXPECT_EQ(find(r, c.name)->linkSpeed, c.speed) << c.name << " " << c.baud;
    }
}

TEST(InterfaceSampler, SortsPrimaryFirstThenByKindAndName) {
    ScriptedMachine m;
    // tun0 has only a link-local address by default and would stay hidden, so it gets a second one
    // to take part in the sorting.
    m.script.addresses->push_back({"tun0", "10.8.1.2"});
    for (std::uint32_t i : {2u, 3u, 4u, 5u, 6u, 7u}) m.script.counters[i] = counters(1, 1, 1, 1);
    m.script.link = {{"eth0", 1}, {"eth1", 1}, {"wlan0", 1}};
    // The primary is a tunnel.
    m.dir.write("/proc/net/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                                   "tun1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    auto sampler = m.make();
    // tun1 comes first as the primary although tunnels sort after physical interfaces. The rest
    // follow as physical, tunnel, virtual, by name within a kind, so wlan0 stands after eth1.
    EXPECT_EQ(ids(sampler->read(0, 100)),
              (std::vector<std::string>{"tun1", "eth0", "eth1", "wlan0", "tun0", "br0"}));
}

TEST(InterfaceSampler, ResolvesEveryTenSecondsOrWhenTheClockGoesBack) {
    ScriptedMachine m;
    auto sampler = m.make();
    sampler->read(0, 100);
    // 9.9 seconds after the first walk is still too early, and exactly 10 is enough. The interval
    // argument plays no part in this; only the clock does.
    sampler->read(1, 109.9);
    EXPECT_EQ(m.script.addressWalks, 1);
    sampler->read(1, 110);
    EXPECT_EQ(m.script.addressWalks, 2);
    // A clock that went back would otherwise hold up the next walk until it passed 120 again. This
    // walk also sets the new starting point, so the next one is due at 60.
    sampler->read(1, 50);
    EXPECT_EQ(m.script.addressWalks, 3);
    // An interface that appears is read only after the next walk.
    m.script.addresses->push_back({"eth9", std::nullopt});
    add(m.dir, {"eth9", 9, 1, true});
    m.script.counters[9] = counters(5, 5, 1, 1);
    m.script.link["eth9"] = 1;
    // Only 5 seconds have passed since the walk at 50, so eth9 is unknown although its folder,
    // counters and link are all in place.
    EXPECT_EQ(find(sampler->read(1, 55), "eth9"), nullptr);
    EXPECT_NE(find(sampler->read(1, 60), "eth9"), nullptr);
    // A failed walk chooses nothing.
    m.script.addresses.reset();
    // eth9's counters can still be read, so the empty list shows that a failed walk clears the
    // earlier choice instead of keeping it.
    EXPECT_TRUE(sampler->read(1, 70).interfaces.empty());
}

// An interface's kind and medium are looked up at each walk until two walks
// agree (one being made may not show all its folders yet), then kept for as
// long as its name goes with the same index.
TEST(InterfaceSampler, KindAndMediumSettleThenFollowTheInterface) {
    ScriptedMachine m;
    // The part after the slash must be relative: joining an absolute path would replace the
    // temporary directory, and the remove_all calls below would act on the real /sys.
    const auto net = m.dir.path() / "sys/class/net";
    // wlan0 before its wireless folder appeared.
    std::filesystem::remove_all(net / "wlan0/wireless");
    auto sampler = m.make();
    // Looks the interface up again at each use, because a walk may rebuild the list and leave an
    // earlier pointer dangling.
    auto chosenNamed = [&](const std::string& name) -> const InterfaceSampler::Chosen* {
        for (const auto& c : sampler->chosen())
            if (c.name == name) return &c;
        return nullptr;
    };
    sampler->read(0, 100);
    ASSERT_TRUE(chosenNamed("wlan0"));
    EXPECT_EQ(chosenNamed("wlan0")->medium, InterfaceMedium::ethernet);
    m.dir.mkdir("/sys/class/net/wlan0/wireless");
    // Each read is 10 seconds after the last, so each makes a walk. This one finds Wi-Fi where the
    // first found Ethernet, so the two disagree and nothing is settled yet.
    sampler->read(1, 110);
    EXPECT_EQ(chosenNamed("wlan0")->medium, InterfaceMedium::wifi);
    // The second walk in a row to find Wi-Fi, which settles the medium.
    sampler->read(1, 120);
    EXPECT_EQ(chosenNamed("wlan0")->medium, InterfaceMedium::wifi);
    // Settled: the folders are not looked at again.
    std::filesystem::remove_all(net / "wlan0/wireless");
    sampler->read(1, 130);
    EXPECT_EQ(chosenNamed("wlan0")->medium, InterfaceMedium::wifi);
    EXPECT_EQ(chosenNamed("eth0")->kind, InterfaceKind::physical);

    // eth0 goes away and a tun device takes its name, with a new index.
    std::filesystem::remove_all(net / "eth0");
    // The address walk still lists eth0 by name, so only the change of index from 2 to 12 tells
    // the sampler that its settled kind no longer applies.
    add(m.dir, {"eth0", 12, 65534, false, {"tun_flags"}});
    sampler->read(1, 140);
    ASSERT_TRUE(chosenNamed("eth0"));
    EXPECT_EQ(chosenNamed("eth0")->index, 12u);
    EXPECT_EQ(chosenNamed("eth0")->kind, InterfaceKind::tunnel);
    EXPECT_EQ(chosenNamed("eth0")->medium, InterfaceMedium::other);
    // A loopback stays out whatever the walks say.
    EXPECT_FALSE(chosenNamed("lo"));
}

TEST(InterfaceSampler, WiFiIsReadEveryFiveSeconds) {
    ScriptedMachine m;
    auto sampler = m.make();
    // No counters are scripted, so the Wi-Fi reading does not depend on an interface being shown.
    EXPECT_TRUE(sampler->read(0, 100).wifi);
    sampler->read(1, 104.9);
    EXPECT_EQ(m.script.wifiReads, 1);
    sampler->read(1, 105);
    EXPECT_EQ(m.script.wifiReads, 2);
    // As with the address walk, a clock that goes back leads to a new read at once instead of a
    // wait until 110.
    sampler->read(1, 90);
    EXPECT_EQ(m.script.wifiReads, 3);
}

// ---- Wi-Fi --------------------------------------------------------------------

TEST(InterfaceSampler, WiFiReadingFromTheLinkState) {
    WirelessStatus status;
    status.interface = "wlp2s0";
    status.powerOn = true;
    // Seven bytes: three letters, the two bytes of an accented e, a newline, and a lone 0xFF that
    // is not valid UTF-8. The newline vanishes, while the bad byte becomes the three-byte
    // replacement character.
    status.ssid = std::string("Caf\xC3\xA9\n\xFF", 7);
    status.signal = -58;
    status.noise = 0;
    status.transmitRate = 866.7;
    // Channel and band both come from this frequency: (5180 - 5000) / 5 = 36, in the 5 GHz band.
    status.frequency = 5180;
    status.generation = 5;
    auto wifi = InterfaceSampler::wifiReading(status);
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->interface, "wlp2s0");
    EXPECT_EQ(wifi->ssid, "Caf\xC3\xA9\xEF\xBF\xBD"); // control characters dropped, bad bytes replaced
    EXPECT_EQ(wifi->rssi, -58);
    EXPECT_FALSE(wifi->noise); // 0 means unknown
    EXPECT_EQ(wifi->transmitRate, 866.7);
    EXPECT_EQ(wifi->channel, 36);
    EXPECT_EQ(wifi->band, "5 GHz");
    EXPECT_EQ(wifi->phyMode, "Wi-Fi 5");

    // Powered but not associated: only the interface.
    WirelessStatus idle;
    idle.interface = "wlp2s0";
    idle.powerOn = true;
    // The whole reading is compared, so a zero or an empty string in place of a missing value
    // would fail here.
    EXPECT_EQ(InterfaceSampler::wifiReading(idle), wifiOf("wlp2s0"));
    idle.powerOn = false;
    EXPECT_FALSE(InterfaceSampler::wifiReading(idle));
}

// Channel numbers repeat between bands: 2412 and 5955 are both channel 1, so the band has to come
// from the frequency. In the 2.4 GHz band (2472 - 2407) / 5 gives 13, but 2484 is channel 14
// outside that spacing. 60480 has neither channel nor band.
TEST(InterfaceSampler, WiFiBandsChannelsAndModes) {
    struct Case {
        std::uint32_t frequency;
        std::optional<std::int64_t> channel;
        std::optional<std::string> band;
    };
    const Case cases[] = {
        {2412, 1, "2.4 GHz"}, {2472, 13, "2.4 GHz"}, {2484, 14, "2.4 GHz"}, {5180, 36, "5 GHz"},
        {5825, 165, "5 GHz"}, {5955, 1, "6 GHz"},    {6115, 33, "6 GHz"},   {60480, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wifiChannel(c.frequency), c.channel) << c.frequency;
        EXPECT_EQ(InterfaceSampler::bandName(wifiBandCode(c.frequency)), c.band) << c.frequency;
    }
    EXPECT_FALSE(InterfaceSampler::bandName(0));
    EXPECT_FALSE(InterfaceSampler::phyModeName(0));
    EXPECT_EQ(InterfaceSampler::phyModeName(7), "Wi-Fi 7");

    // Sets only the three values that the mode depends on. Generation 0 means a known legacy link,
    // while no generation means unknown.
    auto mode = [](std::optional<int> generation, std::uint32_t frequency, double rate) {
        WirelessStatus s;
        s.generation = generation;
        s.frequency = frequency;
        s.transmitRate = rate;
        return wifiPhyModeCode(s);
    };
    EXPECT_EQ(mode(6, 5180, 1200), 6);
    EXPECT_EQ(mode(0, 5180, 54), 1);  // legacy on 5 GHz: 802.11a
    EXPECT_EQ(mode(0, 2412, 54), 3);  // legacy above 11 Mbit/s on 2.4 GHz: 802.11g
    EXPECT_EQ(mode(0, 2412, 11), 2);  // 802.11b
    // The frequency and rate are those of the 802.11b case above, but without a generation no mode
    // is derived from them.
    EXPECT_EQ(mode(std::nullopt, 2412, 11), 0);
}

// nl80211 attributes as the kernel lays them out.
void attribute(std::vector<std::uint8_t>& out, std::uint16_t type, const void* data, std::size_t size) {
    // The length covers header and payload but not the padding. A 7-byte SSID has length 4 + 7 =
    // 11 and takes 12 bytes, since the next attribute must start on a multiple of four.
    nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
    // The offset is taken before the resize and used as an index, because growing the vector may
    // move its storage.
    const auto at = out.size();
    out.resize(at + NLA_ALIGN(header.nla_len), 0);
    std::memcpy(out.data() + at, &header, sizeof header);
    // Flag attributes have no payload and pass a null pointer, which memcpy must not receive even
    // for zero bytes.
    if (size) std::memcpy(out.data() + at + NLA_HDRLEN, data, size);
}
// The payload is as wide as T, so callers spell out types such as std::uint8_t{11}. A plain int
// would write four bytes whatever the attribute expects.
template <typename T>
void attribute(std::vector<std::uint8_t>& out, std::uint16_t type, T value) {
    attribute(out, type, &value, sizeof value);
}
// Sets the nested bit in the type as the kernel may do, so a reader has to mask it off before
// comparing types. Inner attributes must be complete before this call, because their bytes are
// copied.
void nested(std::vector<std::uint8_t>& out, std::uint16_t type, const std::vector<std::uint8_t>& inner) {
    attribute(out, type | NLA_F_NESTED, inner.data(), inner.size());
}

TEST(WirelessLink, ReadsInterfaceStationAndSurveyAttributes) {
    WirelessStatus status;
    std::vector<std::uint8_t> interface;
    attribute(interface, NL80211_ATTR_IFINDEX, std::uint32_t{3});
    // The SSID goes in without a terminating zero; the attribute's length alone marks its end.
    attribute(interface, NL80211_ATTR_SSID, "HomeNet", 7);
    attribute(interface, NL80211_ATTR_WIPHY_FREQ, std::uint32_t{5500});
    WirelessLink::applyInterface(interface.data(), interface.size(), status);
    EXPECT_EQ(status.ssid, "HomeNet");
    EXPECT_EQ(status.frequency, 5500u);

    std::vector<std::uint8_t> rate, info, station;
    // Both rate attributes are present, in units of 100 kbit/s. The 32-bit one must win: 12010 /
    // 10 = 1201.0 Mbit/s, where the 16-bit one would give 54.
    attribute(rate, NL80211_RATE_INFO_BITRATE, std::uint16_t{540});
    attribute(rate, NL80211_RATE_INFO_BITRATE32, std::uint32_t{12010});
    // The presence of an HE index, not its value, makes this generation 6.
    attribute(rate, NL80211_RATE_INFO_HE_MCS, std::uint8_t{11});
    attribute(info, NL80211_STA_INFO_SIGNAL, std::int8_t{-47});
    nested(info, NL80211_STA_INFO_TX_BITRATE, rate);
    nested(station, NL80211_ATTR_STA_INFO, info);
    WirelessLink::applyStation(station.data(), station.size(), status);
    EXPECT_EQ(status.signal, -47);
    EXPECT_EQ(status.transmitRate, 1201.0);
    EXPECT_EQ(status.generation, 6);

    // The in-use mark is a flag: its presence is the whole message, and it carries no payload.
    auto survey = [](std::uint32_t frequency, std::int8_t noise, bool inUse) {
        std::vector<std::uint8_t> inner, outer;
        attribute(inner, NL80211_SURVEY_INFO_FREQUENCY, frequency);
        attribute(inner, NL80211_SURVEY_INFO_NOISE, noise);
        if (inUse) attribute(inner, NL80211_SURVEY_INFO_IN_USE, nullptr, 0);
        nested(outer, NL80211_ATTR_SURVEY_INFO, inner);
        return outer;
    };
    // A survey has entries for other channels too. This one is not in use, so its noise must not
    // reach the status.
    auto other = survey(2412, -80, false);
    WirelessLink::applySurvey(other.data(), other.size(), status);
    EXPECT_FALSE(status.noise);
    auto used = survey(5500, -95, true);
    WirelessLink::applySurvey(used.data(), used.size(), status);
    EXPECT_EQ(status.noise, -95);
}

TEST(WirelessLink, MalformedAttributesEndTheWalk) {
    WirelessStatus status;
    std::vector<std::uint8_t> bytes;
    // A complete attribute before the broken one: what was read up to the fault is kept, so the
    // frequency survives.
    attribute(bytes, NL80211_ATTR_WIPHY_FREQ, std::uint32_t{2412});
    // An attribute claiming more bytes than there are.
    std::vector<std::uint8_t> bad(bytes);
    // Claims 200 bytes where only its own 4-byte header follows. Trusting the length would read
    // past the end of the buffer.
    nlattr lie{200, NL80211_ATTR_SSID};
    bad.resize(bad.size() + sizeof lie);
    std::memcpy(bad.data() + bytes.size(), &lie, sizeof lie);
    WirelessLink::applyInterface(bad.data(), bad.size(), status);
    EXPECT_EQ(status.frequency, 2412u);
    EXPECT_FALSE(status.ssid);
    // A truncated buffer, and a frequency too short to hold a number.
    WirelessStatus other;
    // Three bytes are fewer than one attribute header, so the walk must stop before reading a
    // length.
    WirelessLink::applyInterface(bytes.data(), 3, other);
    std::vector<std::uint8_t> shortValue;
    // One byte where a 32-bit frequency is expected. Reading four would take in the padding, so
    // the value is ignored as a whole.
    attribute(shortValue, NL80211_ATTR_WIPHY_FREQ, std::uint8_t{1});
    WirelessLink::applyInterface(shortValue.data(), shortValue.size(), other);
    EXPECT_FALSE(other.frequency);
    // An SSID longer than 32 bytes is not one.
    std::vector<std::uint8_t> longSSID;
    // The temporary string lives until the end of this statement, and attribute() copies its bytes
    // before then.
    attribute(longSSID, NL80211_ATTR_SSID, std::string(40, 'x').data(), 40);
    WirelessLink::applyInterface(longSSID.data(), longSSID.size(), other);
    EXPECT_FALSE(other.ssid);
}

TEST(WirelessLink, DefaultInterfaceAndPowerUnderAFixture) {
    test::TempDir dir;
    add(dir, {"eth0", 2, 1, true});
    // A phy80211 entry without a wireless folder is enough to count as a wireless interface.
    add(dir, {"wlp3s0", 3, 1, true, {"phy80211"}});
    dir.write("/sys/class/net/wlp3s0/flags", "0x1003\n");
    FileSystemRoot root(dir.path());
    EXPECT_EQ(WirelessLink::defaultInterface(root), "wlp3s0");
    auto status = WirelessLink::read(root);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->powerOn);
    // Only the lowest bit, the interface's up flag, differs from 0x1003. The status is still
    // returned, with the power off; it is absent only when there is no wireless interface, as
    // below.
    dir.write("/sys/class/net/wlp3s0/flags", "0x1002\n");
    EXPECT_FALSE(WirelessLink::read(root)->powerOn);
    test::TempDir none;
    add(none, {"eth0", 2, 1, true});
    EXPECT_FALSE(WirelessLink::read(FileSystemRoot(none.path())));
}

// ---- this machine ----------------------------------------------------------------

TEST(InterfaceSampler, ThisMachine) {
    const auto primary = InterfaceSampler::primaryInterface(FileSystemRoot());
    // The kernel's own counter, as `ip -s link` shows it, read on either side
    // of each sample: what the sampler reports must lie between the two.
    auto kernelSent = [&]() -> std::uint64_t {
        // Gives 0 without a primary interface or a readable counter. In the first case the checks
        // on the bounds are not reached, as the test skips before them.
        if (!primary) return 0;
        auto text = FileSystemRoot().readText("/sys/class/net/" + *primary + "/statistics/tx_bytes");
        return text ? std::stoull(*text) : 0;
    };
    InterfaceSampler sampler{FileSystemRoot()};
    const auto sentBeforeFirst = kernelSent();
    auto first = sampler.read(0, 1000);
    const auto sentAfterFirst = kernelSent();
    for (const auto& i : first.interfaces) {
        EXPECT_NE(i.id, "lo");
        // The first read has no baseline, so a non-zero rate could come only from treating the
        // totals since boot as traffic.
        EXPECT_EQ(i.receivedPerSecond, 0);
        for (const auto& a : i.addresses) EXPECT_NE(a.rfind("fe80:", 0), 0u) << a;
    }
    // Traffic sent towards the default route's gateway shows in the rates.
    const auto route = FileSystemRoot().readText("/proc/net/route");
    if (!primary || !route || !first.primary()) GTEST_SKIP() << "no default route on a shown interface";
    std::optional<std::uint32_t> gateway;
    for (auto line : split(*route, '\n')) {
        auto f = splitWhitespace(line);
        // The destination column must be all zeros for a default route. The third column is the
        // gateway, written as hexadecimal digits.
        if (f.size() >= 3 && f[0] == *primary && f[1] == "00000000")
            gateway = static_cast<std::uint32_t>(std::stoul(std::string(f[2]), nullptr, 16));
    }
    if (!gateway || *gateway == 0) GTEST_SKIP() << "no gateway";
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // discard
    to.sin_addr.s_addr = *gateway; // the table holds it in network order
    // 300 datagrams of 1000 bytes make 300 kB of payload, enough to stand out from background
    // traffic. Results of sendto are ignored because the bounds come from the kernel's counter.
    std::vector<char> payload(1000, 'x');
    for (int i = 0; i < 300; ++i)
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    const auto sentBeforeSecond = kernelSent();
    // With an interval of 1 the rate equals the plain difference in bytes, whatever real time has
    // passed, so it can be compared with counter differences directly.
    auto second = sampler.read(1, 1001);
    const auto sentAfterSecond = kernelSent();
    ASSERT_TRUE(second.primary());
    // Datagrams waiting on the gateway's address resolution may still be
    // queued or dropped, so the test asks what the kernel counted, not 300 kB.
    EXPECT_GE(first.primary()->sent, sentBeforeFirst);
    EXPECT_LE(first.primary()->sent, sentAfterFirst);
    // The smallest possible difference takes the second sample at its lower bound and the first at
    // its upper one. The next check turns this round for the largest. If the first sample lies in
    // 100..120 and the second in 500..530, the rate must lie in 380..430.
    EXPECT_GE(second.primary()->sentPerSecond, static_cast<double>(sentBeforeSecond - sentAfterFirst));
    EXPECT_LE(second.primary()->sentPerSecond, static_cast<double>(sentAfterSecond - sentBeforeFirst));
    EXPECT_TRUE(std::isfinite(second.primary()->receivedPerSecond));
}

} // namespace
} // namespace tavrick
