/*
 * Checks LinkTable against hand-built route netlink dumps and against the running machine. The
 * helpers build a dump from the inside out: appendAttribute fills a payload, message() puts a
 * header in front of it, and joined() strings messages and the done() marker into the buffer that
 * LinkTable::parse walks. The tests on those buffers vary link state, counter records and damage.
 * The last two tests compare the table, and the InterfaceSampler that uses it, with reads of each
 * interface's files, and are skipped where the table cannot be refreshed.
 */
#include "Readings/Network/InterfaceSampler.h"
#include "Readings/Network/LinkTable.h"

#include "Support/Bytes.h"
#include "Support/FileSystemRoot.h"

#include <gtest/gtest.h>

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// ---- dumps built the way the kernel lays them out ---------------------------

using Bytes = std::vector<std::uint8_t>;

// Netlink lays out messages and attributes on 4-byte boundaries, and a reader steps by the rounded
// length. Five bytes grow to eight; a size that is already a multiple of four stays.
void pad(Bytes& bytes) {
    while (bytes.size() % 4) bytes.push_back(0);
}

void appendAttribute(Bytes& bytes, std::uint16_t type, const void* value, std::size_t size) {
    // The length counts the header and the value but not the padding: a one-byte operstate has
    // length 5 and takes up 8 bytes.
    nlattr header{static_cast<std::uint16_t>(sizeof(nlattr) + size), type};
    const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
    bytes.insert(bytes.end(), h, h + sizeof header);
    const auto* v = static_cast<const std::uint8_t*>(value);
    bytes.insert(bytes.end(), v, v + size);
    // The padding follows from the size of the whole buffer, so the buffer must already be a
    // multiple of four long when an attribute is appended.
    pad(bytes);
}

// An optional left unset leaves its attribute out of the message altogether, which the tests treat
// as a different case from a value of zero. By default a link is up and has no counters, so parse
// passes it over.
struct Message {
    int index = 1;
    unsigned flags = IFF_UP;
    std::optional<std::uint8_t> operstate;
    std::optional<std::uint8_t> carrier;
    std::optional<rtnl_link_stats64> stats64;
    std::optional<rtnl_link_stats> stats32;
    std::uint16_t type = RTM_NEWLINK;
};

Bytes message(const Message& m) {
    Bytes payload(sizeof(ifinfomsg));
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = m.index;
    info.ifi_flags = m.flags;
    std::memcpy(payload.data(), &info, sizeof info);
    pad(payload);
    const char name[] = "if0";
    // sizeof takes in the terminating null, which the kernel sends with interface names too.
    appendAttribute(payload, IFLA_IFNAME, name, sizeof name);
    if (m.operstate) appendAttribute(payload, IFLA_OPERSTATE, &*m.operstate, 1);
    if (m.carrier) appendAttribute(payload, IFLA_CARRIER, &*m.carrier, 1);
    // The 32-bit record goes in ahead of the 64-bit one, so a parser that settled for the first
    // record it met would fail the case with both.
    if (m.stats32) appendAttribute(payload, IFLA_STATS, &*m.stats32, sizeof *m.stats32);
    if (m.stats64) appendAttribute(payload, IFLA_STATS64, &*m.stats64, sizeof *m.stats64);
    nlmsghdr header{};
    // The length covers header and payload, so it can be set only once all attributes are in. The
    // payload is already padded, so messages can be joined without filler between them.
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size());
    header.nlmsg_type = m.type;
    header.nlmsg_flags = NLM_F_MULTI;
    header.nlmsg_seq = 7;
    // Room for the whole message first: the optimiser otherwise warns of the
    // copy into a vector it believes holds only the header.
    Bytes bytes;
    bytes.reserve(NLMSG_HDRLEN + payload.size());
    bytes.resize(NLMSG_HDRLEN);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes done() {
    nlmsghdr header{};
    // The end marker carries an int, left at zero here, which makes it 20 bytes long.
    header.nlmsg_len = NLMSG_HDRLEN + sizeof(int);
    header.nlmsg_type = NLMSG_DONE;
    header.nlmsg_seq = 7;
    Bytes bytes(header.nlmsg_len);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    // Parts are put together without padding. Whole messages and the end marker are multiples of
    // four long; a shortened one has to come last.
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every counter differs, beyond 32 bits where it can, so a field read from
// the wrong place shows.
rtnl_link_stats64 stats64() {
    rtnl_link_stats64 s{};
    // This is 2^32 + 17, so a value squeezed through 32 bits would show up as 17.
    s.rx_packets = 0x100000011;
    s.tx_packets = 0x100000022;
    s.rx_bytes = 0x100000033;
    s.tx_bytes = 0x100000044;
    s.rx_errors = 5;
    s.tx_errors = 6;
    s.rx_dropped = 7;
    s.tx_dropped = 8;
    return s;
}

rtnl_link_stats stats32() {
    rtnl_link_stats s{};
    // None of these values occurs in stats64(), so a result tells which of the two records it was
    // read from.
    s.rx_packets = 11;
    s.tx_packets = 22;
    s.rx_bytes = 33;
    s.tx_bytes = 44;
    s.rx_errors = 55;
    s.tx_errors = 66;
    s.rx_dropped = 77;
    return s;
}

// The kernel's numbers for IF_OPER_UNKNOWN, IF_OPER_DOWN, IF_OPER_DORMANT and IF_OPER_UP.
constexpr std::uint8_t operUnknown = 0, operDown = 2, operDormant = 5, operUp = 6;

TEST(LinkTable, StateAsTheInterfaceFilesGiveIt) {
    struct Case {
        const char* what;
        unsigned flags;
        std::optional<std::uint8_t> operstate;
        std::optional<std::uint8_t> carrier;
        std::uint32_t up, running;
        // -1 means that the carrier is not known, either because the attribute is missing or
        // because the interface is down.
        std::int32_t carrierRead;
    };
    // up follows IFF_UP, and running follows the operational state: up and unknown count as
    // running; down, dormant and a missing state do not. The second case expects running without
    // IFF_RUNNING being set, so that flag does not decide. In the last case the carrier attribute
    // says 1 but -1 is expected, as the carrier file cannot be read while an interface is down.
    const Case cases[] = {
        {"up with a link", IFF_UP | IFF_RUNNING, operUp, 1, 1, 1, 1},
        {"up, no operational state reported", IFF_UP, operUnknown, std::nullopt, 1, 1, -1},
        {"up without a link", IFF_UP, operDown, 0, 1, 0, 0},
        {"up but dormant", IFF_UP, operDormant, 1, 1, 0, 1},
        {"up, no operational state at all", IFF_UP, std::nullopt, 1, 1, 0, 1},
        {"down: the carrier file does not answer", 0, operDown, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        Message m;
        m.flags = c.flags;
        m.operstate = c.operstate;
        m.carrier = c.carrier;
        // A link without counters is left out of the result, so the state cases need some as well.
        m.stats64 = stats64();
        auto links = LinkTable::parse(joined({message(m), done()}));
        ASSERT_TRUE(links) << c.what;
        ASSERT_EQ(links->size(), 1u) << c.what;
        const auto& link = links->front();
        EXPECT_EQ(link.counters.up, c.up) << c.what;
        EXPECT_EQ(link.counters.running, c.running) << c.what;
        EXPECT_EQ(link.carrier, c.carrierRead) << c.what;
    }
}

TEST(LinkTable, CountersFromTheWidestRecord) {
    struct Case {
        const char* what;
        bool with64, with32;
        std::uint64_t packetsIn, packetsOut, bytesIn, bytesOut, errorsIn, errorsOut, dropsIn;
    };
    const Case cases[] = {
        {"64-bit record", true, false, 0x100000011, 0x100000022, 0x100000033, 0x100000044, 5, 6, 7},
        {"both records: the 64-bit one", true, true, 0x100000011, 0x100000022, 0x100000033, 0x100000044, 5, 6, 7},
        {"an old kernel's 32-bit record", false, true, 11, 22, 33, 44, 55, 66, 77},
    };
    for (const auto& c : cases) {
        Message m;
        m.operstate = operUp;
        if (c.with64) m.stats64 = stats64();
        if (c.with32) m.stats32 = stats32();
        // There is no end marker here: a buffer that stops after a whole message parses too.
        auto links = LinkTable::parse(message(m));
        ASSERT_TRUE(links && links->size() == 1) << c.what;
        const auto& counters = links->front().counters;
        EXPECT_EQ(counters.packets_in, c.packetsIn) << c.what;
        EXPECT_EQ(counters.packets_out, c.packetsOut) << c.what;
        EXPECT_EQ(counters.bytes_in, c.bytesIn) << c.what;
        EXPECT_EQ(counters.bytes_out, c.bytesOut) << c.what;
        EXPECT_EQ(counters.input_errors, c.errorsIn) << c.what;
        EXPECT_EQ(counters.output_errors, c.errorsOut) << c.what;
        EXPECT_EQ(counters.input_drops, c.dropsIn) << c.what;
        // The link speed is not filled in from these messages and stays 0.
        EXPECT_EQ(counters.baud_rate, 0u) << c.what;
    }
}

TEST(LinkTable, DumpsThatDoNotParse) {
    Message withStats;
    withStats.stats64 = stats64();
    Message second = withStats;
    // Each message gets its own index, so the result shows which ones got through: 1 and 4 do,
    // while 3 has no counters, 9 is of another kind and 5 comes after the end marker.
    second.index = 4;
    Message noStats;
    noStats.index = 3;
    Message fifth = withStats;
    fifth.index = 5;
    Message address = withStats;
    address.type = RTM_NEWADDR;
    address.index = 9;

    // Links without counters and messages of other kinds are passed over;
    // the end of the dump ends the walk.
    auto links = LinkTable::parse(
        joined({message(withStats), message(noStats), message(address), message(second), done(), message(fifth)}));
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ((*links)[0].index, 1u);
    EXPECT_EQ((*links)[1].index, 4u);

    // A message cut short, or one claiming more than the buffer holds.
    Bytes cut = message(withStats);
    // The header still claims the full length, ten bytes more than are left. The whole parse then
    // fails, and the good message in front of it is not returned either.
    cut.resize(cut.size() - 10);
    EXPECT_FALSE(LinkTable::parse(joined({message(second), cut})));
    Bytes header = message(withStats);
    // Eight bytes are less than the 16 of a message header, so not even the length can be relied
    // on.
    header.resize(8);
    EXPECT_FALSE(LinkTable::parse(header));

    // The kernel's error answer.
    Bytes error(NLMSG_HDRLEN + sizeof(nlmsgerr));
    // The body stays zero, error code included, so the message type alone is enough to refuse the
    // dump.
    nlmsghdr h{static_cast<std::uint32_t>(error.size()), NLMSG_ERROR, 0, 7, 0};
    std::memcpy(error.data(), &h, sizeof h);
    EXPECT_FALSE(LinkTable::parse(error));

    // An attribute claiming more than its message holds ends the
    // attributes: the counters after it are not read.
    Message plain;
    plain.operstate = operUp;
    Bytes broken = message(plain);
    const std::size_t at = broken.size();
    nlattr bad{200, IFLA_MTU};
    broken.insert(broken.end(), reinterpret_cast<std::uint8_t*>(&bad), reinterpret_cast<std::uint8_t*>(&bad) + 4);
    const auto s = stats64();
    appendAttribute(broken, IFLA_STATS64, &s, sizeof s);
    // message() set the length before the two attributes were added. Without the new length they
    // would lie outside the message and be taken for the start of another one.
    nlmsghdr fixed{};
    std::memcpy(&fixed, broken.data(), sizeof fixed);
    fixed.nlmsg_len = static_cast<std::uint32_t>(broken.size());
    std::memcpy(broken.data(), &fixed, sizeof fixed);
    ASSERT_GT(broken.size(), at);
    links = LinkTable::parse(broken);
    ASSERT_TRUE(links);
    // The parse itself succeeds; the link is missing because it ended up without counters, like
    // noStats above.
    EXPECT_TRUE(links->empty());
}

// ---- this machine ---------------------------------------------------------------

std::vector<std::uint32_t> machineIndexes() {
    std::vector<std::uint32_t> indexes;
    const FileSystemRoot root;
    // Entries without a readable positive ifindex are passed over, since this directory can also
    // hold plain files such as bonding_masters.
    for (const auto& name : root.list("/sys/class/net"))
        if (auto index = root.readInt("/sys/class/net/" + name + "/ifindex"); index && *index > 0)
            indexes.push_back(static_cast<std::uint32_t>(*index));
    return indexes;
}

// The table gives what the interface files give, read on either side of it.
TEST(LinkTable, ThisMachineAsTheInterfaceFilesShowIt) {
    LinkTable table;
    if (!table.refresh()) GTEST_SKIP() << "no route netlink here";
    const auto indexes = machineIndexes();
    ASSERT_FALSE(indexes.empty());
    // The second round refreshes a table that is already filled.
    for (int round = 0; round < 2; ++round) {
        for (std::uint32_t index : indexes) {
            tavrick_if_counters before{}, after{};
            char name[IF_NAMESIZE] = {};
            ASSERT_TRUE(::if_indextoname(index, name));
            const int carrierBefore = tavrick_media_link(nullptr, -1, name);
            ASSERT_EQ(tavrick_interface_data_read(nullptr, index, &before), 0) << name;
            ASSERT_TRUE(table.refresh());
            ASSERT_EQ(tavrick_interface_data_read(nullptr, index, &after), 0) << name;
            const int carrierAfter = tavrick_media_link(nullptr, -1, name);
            const auto* link = table.find(index);
            ASSERT_TRUE(link) << name;
            EXPECT_EQ(link->index, index);
            // A state has no order to check between two reads, so it is compared only when both
            // file reads agree; a link that changed in between would otherwise fail the test.
            if (before.up == after.up && before.running == after.running) {
                EXPECT_EQ(link->counters.up, before.up) << name;
                EXPECT_EQ(link->counters.running, before.running) << name;
            }
            if (carrierBefore == carrierAfter) {
                EXPECT_EQ(link->carrier, carrierBefore) << name;
            }
            const auto& c = link->counters;
            // Traffic goes on during the test, so the counters are checked by order and not for
            // equality: if a file read gives 100 before and 120 after, the table must lie from 100
            // to 120.
            for (auto field :
                 {&tavrick_if_counters::bytes_in, &tavrick_if_counters::bytes_out, &tavrick_if_counters::packets_in,
                  &tavrick_if_counters::packets_out, &tavrick_if_counters::input_errors,
                  &tavrick_if_counters::output_errors, &tavrick_if_counters::input_drops}) {
                EXPECT_LE(before.*field, c.*field) << name;
                EXPECT_LE(c.*field, after.*field) << name;
            }
        }
    }
    // The kernel numbers interfaces from 1, so index 0 finds nothing.
    EXPECT_EQ(table.find(0), nullptr);
}

// The sampler reading the table shows the interfaces, kinds, link states and
// speeds that it shows reading every interface's files.
TEST(LinkTable, SamplerShowsTheSameThroughEitherPath) {
    if (!LinkTable().refresh()) GTEST_SKIP() << "no route netlink here";
    InterfaceSampler::Sources files;
    // Handing in these sources makes this sampler read each interface's files, while the one built
    // without any takes the table.
    files.counters = [](std::uint32_t index, tavrick_if_counters* out) {
        return tavrick_interface_data_read(nullptr, index, out);
    };
    files.mediaLink = [](int fd, const char* name) { return tavrick_media_link(nullptr, fd, name); };
    InterfaceSampler throughFiles(FileSystemRoot(), files);
    InterfaceSampler throughTable{FileSystemRoot()};
    for (int round = 0; round < 3; ++round) {
        const double now = 1000 + round;
        // The table's read sits between two reads through the files. Traffic totals must lie
        // between those of a and c, while names, kinds and link states are compared with a
        // directly.
        const auto a = throughFiles.read(round ? 1 : 0, now);
        const auto b = throughTable.read(round ? 1 : 0, now);
        const auto c = throughFiles.read(round ? 1 : 0, now);
        if (a.interfaces.size() != c.interfaces.size()) continue; // an interface came or went meanwhile
        ASSERT_EQ(a.interfaces.size(), b.interfaces.size());
        for (std::size_t i = 0; i < a.interfaces.size(); ++i) {
            const auto& x = a.interfaces[i];
            const auto& y = b.interfaces[i];
            EXPECT_EQ(x.id, y.id);
            EXPECT_EQ(x.kind, y.kind);
            EXPECT_EQ(x.isLinked, y.isLinked);
            EXPECT_EQ(x.isPrimary, y.isPrimary);
            EXPECT_EQ(x.linkSpeed, y.linkSpeed);
            EXPECT_LE(x.received, y.received);
            EXPECT_LE(y.received, c.interfaces[i].received);
            EXPECT_LE(x.sent, y.sent);
            EXPECT_LE(y.sent, c.interfaces[i].sent);
        }
    }
}

} // namespace
} // namespace tavrick
