/*
 * Builds small copies of the /sys/class/net tree in a temporary folder and checks what the shim
 * reads from them. Each test writes its interfaces with add(), wraps the folder in a ShimRoot and
 * passes that root to the calls for counters, link state or media description. Interfaces are
 * found by index for the counters and by name for the other two. Failure is part of the contract:
 * counters give -1 and a zeroed record, link state gives -1, and a description is null. The last
 * test uses the running machine instead of a fixture.
 */
#include "Shim/InterfaceMedia.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavrick {
namespace {

// Points the shim at a fake machine for the life of the test.
// The fixture machine's folder, handed to each shim call.
struct ShimRoot {
    explicit ShimRoot(const std::filesystem::path& folder) : text(folder.string()) {}
    const char* c_str() const { return text.c_str(); }
    // Kept as a member so the pointer from c_str() stays valid for as long as this object lives.
    std::string text;
};

// The defaults describe a wired Ethernet port that is up at 1000 Mbit/s, so a test names only what
// differs. Designated initializers must follow the order of the fields here, so moving a field
// breaks the tests that set it.
struct FakeInterface {
    std::string name;
    int index = 1;
    std::string flags = "0x1003";
    std::string operstate = "up";
    const char* carrier = "1";  // null: unreadable, as on a downed interface
    const char* speed = "1000"; // null: unreadable
    int type = 1;
    bool device = true;
    bool wireless = false;
};

// A null carrier or speed leaves the file out, which stands for one that cannot be read. Values
// end in a newline, as they do in sysfs.
void add(const test::TempDir& dir, const FakeInterface& i, std::uint64_t rxBytes = 1000, std::uint64_t txBytes = 2000) {
    const std::string base = "/sys/class/net/" + i.name + "/";
    dir.write(base + "ifindex", std::to_string(i.index) + "\n");
    dir.write(base + "flags", i.flags + "\n");
    dir.write(base + "operstate", i.operstate + "\n");
    dir.write(base + "type", std::to_string(i.type) + "\n");
    if (i.carrier) dir.write(base + "carrier", std::string(i.carrier) + "\n");
    if (i.speed) dir.write(base + "speed", std::string(i.speed) + "\n");
    if (i.device) dir.mkdir(base + "device");
    if (i.wireless) dir.mkdir(base + "wireless");
    dir.write(base + "statistics/rx_bytes", std::to_string(rxBytes) + "\n");
    dir.write(base + "statistics/tx_bytes", std::to_string(txBytes) + "\n");
    // The packet, error and drop counts all differ, so a reader that mixes up two files is caught.
    dir.write(base + "statistics/rx_packets", "10\n");
    dir.write(base + "statistics/tx_packets", "20\n");
    dir.write(base + "statistics/rx_errors", "1\n");
    dir.write(base + "statistics/tx_errors", "2\n");
    dir.write(base + "statistics/rx_dropped", "3\n");
}

TEST(NetShim, InterfaceDataReadFillsTheRecordByIndex) {
    test::TempDir dir;
    add(dir, {.name = "eth0", .index = 2});
    // Two interfaces are present and the one asked for is not the first, so the match has to come
    // from the ifindex file.
    add(dir, {.name = "enp3s0", .index = 7, .speed = "2500"}, 18446744073709551615ull, 5);
    ShimRoot root(dir.path());

    tavrick_if_counters c;
    ASSERT_EQ(tavrick_interface_data_read(root.c_str(), 7, &c), 0);
    EXPECT_EQ(c.up, 1u);
    EXPECT_EQ(c.running, 1u);
    EXPECT_EQ(c.bytes_in, 18446744073709551615ull); // the full 64-bit range
    EXPECT_EQ(c.bytes_out, 5u);
    EXPECT_EQ(c.packets_in, 10u);
    EXPECT_EQ(c.packets_out, 20u);
    EXPECT_EQ(c.input_errors, 1u);
    EXPECT_EQ(c.output_errors, 2u);
    EXPECT_EQ(c.input_drops, 3u);
    // The speed file counts megabits: 2500 times 1,000,000 is 2,500,000,000, more than a signed
    // 32-bit number can hold.
    EXPECT_EQ(c.baud_rate, 2'500'000'000u);
}

TEST(NetShim, RunningFollowsTheUpFlagAndTheOperationalState) {
    struct Case {
        const char* flags;
        const char* operstate;
        std::uint32_t up, running;
    };
    // Up is the lowest bit of the flags: set in 0x1003 and 0x9, clear in 0x1002 and 0x82. Running
    // needs that bit and a state of "up" or "unknown", so "up" with 0x1002 still gives 0.
    const Case cases[] = {
        {"0x1003", "up", 1, 1},      {"0x9", "unknown", 1, 1}, // loopback and tunnels report no state
        {"0x1003", "down", 1, 0},    {"0x1003", "dormant", 1, 0},
        {"0x1002", "up", 0, 0},      {"0x82", "down", 0, 0},
    };
    for (const auto& k : cases) {
        test::TempDir dir;
        add(dir, {.name = "eth0", .index = 3, .flags = k.flags, .operstate = k.operstate});
        ShimRoot root(dir.path());
        tavrick_if_counters c;
        ASSERT_EQ(tavrick_interface_data_read(root.c_str(), 3, &c), 0) << k.flags;
        EXPECT_EQ(c.up, k.up) << k.flags << " " << k.operstate;
        EXPECT_EQ(c.running, k.running) << k.flags << " " << k.operstate;
    }
}

TEST(NetShim, InterfaceDataReadFailsWithAZeroRecord) {
    test::TempDir dir;
    add(dir, {.name = "eth0", .index = 2});
    dir.write("/sys/class/net/bad0/ifindex", "5\n");
    dir.write("/sys/class/net/bad0/flags", "garbage\n");
    add(dir, {.name = "gone0", .index = 6});
    // The path has no leading slash on purpose: joining an absolute path would drop the temporary
    // folder and point at the real /sys.
    std::filesystem::remove(dir.path() / "sys/class/net/gone0/statistics/rx_bytes");
    ShimRoot root(dir.path());

    // Indexes 0 and 4 belong to no interface, 5 has flags that are no number, and 6 lacks one
    // counter file.
    for (std::uint32_t index : {0u, 4u, 5u, 6u}) {
        tavrick_if_counters c;
        // Filled with a pattern first, so the record can only compare equal to zero if the failing
        // call cleared it.
        std::memset(&c, 0xAB, sizeof c);
        EXPECT_EQ(tavrick_interface_data_read(root.c_str(), index, &c), -1) << index;
        tavrick_if_counters zero{};
        EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0) << index;
    }
    // Index 2 is a good interface, so the failure comes from the missing record alone.
    EXPECT_EQ(tavrick_interface_data_read(root.c_str(), 2, nullptr), -1);
}

TEST(NetShim, UnknownOrUnreadableSpeedGivesNoBaudRate) {
    // The cast gives the null the same type as the strings; a bare nullptr would keep the list's
    // type from being deduced.
    for (const char* speed : {"-1", "0", "fast", static_cast<const char*>(nullptr)}) {
        test::TempDir dir;
        add(dir, {.name = "eth0", .index = 2, .speed = speed});
        ShimRoot root(dir.path());
        tavrick_if_counters c;
        // A bad speed does not fail the read; only the baud rate is left at 0.
        ASSERT_EQ(tavrick_interface_data_read(root.c_str(), 2, &c), 0);
        EXPECT_EQ(c.baud_rate, 0u) << (speed ? speed : "(none)");
    }
}

TEST(NetShim, MediaLinkReadsTheCarrier) {
    test::TempDir dir;
    add(dir, {.name = "eth0", .index = 2, .carrier = "1"});
    add(dir, {.name = "eth1", .index = 3, .carrier = "0"});
    add(dir, {.name = "eth2", .index = 4, .carrier = nullptr});
    ShimRoot root(dir.path());
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, "eth0"), 1);
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, "eth1"), 0);
    // No carrier file gives -1, not 0: an unknown state is kept apart from an unplugged cable.
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, "eth2"), -1);
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, "nothere"), -1);
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, nullptr), -1);
    // Names cannot leave the interface folder.
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, ".."), -1);
    // This path would lead to eth0's real folder, where the carrier is 1, so -1 shows the name was
    // refused and not merely missing.
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, "../net/eth0"), -1);
}

TEST(NetShim, MediaLinkUsesAtMostFifteenCharactersOfTheName) {
    test::TempDir dir;
    // The folder's name is the first fifteen letters, a to o. The call passes twenty-one, and
    // finds it only if the rest is cut off.
    add(dir, {.name = "abcdefghijklmno", .index = 2, .carrier = "1"});
    ShimRoot root(dir.path());
    EXPECT_EQ(tavrick_media_link(root.c_str(), -1, "abcdefghijklmnopqrstu"), 1);
}

TEST(NetShim, MediaDescriptionNamesWiredEthernetSpeeds) {
    struct Case {
        FakeInterface interface;
        const char* expected;
    };
    // The last three cases keep a speed of 1000, which alone would give "1000baseT". Their null
    // therefore comes from the wireless folder, the type or the missing device folder.
    const Case cases[] = {
        {{.name = "e", .speed = "10"}, "10baseT/UTP"},
        {{.name = "e", .speed = "100"}, "100baseTX"},
        {{.name = "e", .speed = "1000"}, "1000baseT"},
        {{.name = "e", .speed = "2500"}, "2500Base-T"},
        {{.name = "e", .speed = "5000"}, "5000Base-T"},
        {{.name = "e", .speed = "10000"}, "10Gbase-T"},
        {{.name = "e", .speed = "40000"}, "40Gbase-CR4"},
        {{.name = "e", .speed = "1234"}, nullptr},  // no subtype of that speed
        {{.name = "e", .speed = "-1"}, nullptr},    // speed unknown
        {{.name = "e", .speed = nullptr}, nullptr}, // link down
        {{.name = "e", .speed = "1000", .wireless = true}, nullptr},
        {{.name = "e", .speed = "1000", .type = 65534}, nullptr}, // not Ethernet framing
        {{.name = "e", .speed = "1000", .device = false}, nullptr}, // a software interface
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        add(dir, c.interface);
        ShimRoot root(dir.path());
        const char* description = tavrick_media_description(root.c_str(), -1, "e");
        if (!c.expected) {
            EXPECT_EQ(description, nullptr) << (c.interface.speed ? c.interface.speed : "(none)");
        } else {
            // Stops here on null, before the text is compared.
            ASSERT_NE(description, nullptr) << c.expected;
            EXPECT_STREQ(description, c.expected);
        }
    }
}

TEST(NetShim, ReadsThisMachinesInterfaces) {
    // Loopback always exists and is up.
    tavrick_if_counters c;
    // Linux gives loopback index 1. With a null root the shim reads the machine's own tree.
    const unsigned index = 1;
    ASSERT_EQ(tavrick_interface_data_read(nullptr, index, &c), 0);
    EXPECT_EQ(c.up, 1u);
    EXPECT_EQ(tavrick_interface_data_read("", 999999, &c), -1);
}

} // namespace
} // namespace tavrick
