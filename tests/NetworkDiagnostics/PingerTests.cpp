/*
 * These tests check ICMP echo from the bytes up: first packet layout, checksum and reply matching
 * on hand-built data, then real pings over loopback, then pings inside a private network
 * namespace. The packet tests need no socket, while the loopback tests first ask what kind of ICMP
 * socket the process may open and skip with a reason when there is none. Absence of a reply is an
 * empty optional throughout, so the timing checks tell a refused target from one that stayed
 * silent. The sequence counter is shared by the whole process, which is why its test compares
 * against its own first value and not a fixed one.
 */
#include "NetworkDiagnostics/Pinger.h"

#include "NetworkNamespace.h"
#include "Support/Clock.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <thread>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tavrick {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The result is in network byte order, as inet_pton stores it. Text that does not parse fails the
// test but does not stop it, and the zeroed struct then yields 0.
std::uint32_t address(const char* text) {
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1);
    return a.s_addr;
}

TEST(PingerPacket, EchoRequestLayout) {
    auto request = Pinger::echoRequest(0x1234, 1);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[5], 0x34);
    EXPECT_EQ(request[6], 0x00);
    EXPECT_EQ(request[7], 0x01);
    EXPECT_EQ(std::string(request.begin() + 8, request.end()), "Tavrick ping");
    // The checksum of the request with its checksum in place is 0: the ten
    // words with carries folded add up to 0xFFFF.
    EXPECT_EQ(Pinger::checksum(request), 0);
    // Worked by hand: 0x0800 + 0x1234 + 0x0001 + the payload words
    // 0x5461 0x7672 0x6963 0x6b20 0x7069 0x6e67 = 0x2985B, folded 0x985D,
    // complemented 0x67A2.
    EXPECT_EQ(request[2], 0x67);
    EXPECT_EQ(request[3], 0xA2);
}

TEST(PingerPacket, ChecksumOfOddLengthAndCarries) {
    EXPECT_EQ(Pinger::checksum(Bytes{}), 0xFFFF);
    // An odd last byte counts as the high half of a word padded with zero: 0x01 becomes 0x0100,
    // whose complement is 0xFEFF.
    EXPECT_EQ(Pinger::checksum(Bytes{0x01}), static_cast<std::uint16_t>(~0x0100));
    // 0xFFFF + 0xFFFF = 0x1FFFE, folded 0xFFFF, complemented 0.
    EXPECT_EQ(Pinger::checksum(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 0x0000);
    // 0x0001 + 0xF203 + 0xF4F5 + 0xF6F7 = 0x2DDF0, folded 0xDDF2, complemented 0x220D.
    EXPECT_EQ(Pinger::checksum(Bytes{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), 0x220D);
}

// Builds an ICMP message with a three-byte payload, behind an IPv4 header when a length is given.
// The checksum bytes stay 0 even in the cases that must match, so matching may not depend on them.
Bytes reply(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence, std::size_t ipHeaderLength = 0) {
    Bytes bytes;
    if (ipHeaderLength) {
        bytes.assign(ipHeaderLength, 0);
        // Version 4 sits in the high half and the header length, in 32-bit words, in the low half:
        // 20 bytes give 0x45 and 24 give 0x46. The length passed must therefore be a multiple of
        // 4, at most 60.
        bytes[0] = static_cast<std::uint8_t>(0x40 | (ipHeaderLength / 4));
    }
    // Identifier and sequence go high byte first, so 0x0BAD is stored as 0x0B, 0xAD.
    Bytes icmp = {type, 0, 0, 0, static_cast<std::uint8_t>(identifier >> 8), static_cast<std::uint8_t>(identifier),
                  static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
    bytes.insert(bytes.end(), icmp.begin(), icmp.end());
    bytes.insert(bytes.end(), {'T', 'a', 'v'});
    return bytes;
}

struct DatagramCase {
    const char* name;
    Bytes datagram;
    const char* source;
    bool matches;
};

// Each failing case departs from the good reply in one respect. The length cases guard against
// reading past the end: 27 bytes leave 7 after a 20-byte header, one short of an ICMP header, and
// 0x4F claims 15 words, 60 bytes, in a datagram of ten.
TEST(PingerPacket, MatchesOnlyTheReplyToThisRequest) {
    const std::vector<DatagramCase> cases = {
        {"bare reply", reply(0, 0x0BAD, 7), "192.0.2.1", true},
        {"after a 20-byte IPv4 header", reply(0, 0x0BAD, 7, 20), "192.0.2.1", true},
        {"after a 24-byte IPv4 header", reply(0, 0x0BAD, 7, 24), "192.0.2.1", true},
        {"from another host", reply(0, 0x0BAD, 7), "192.0.2.2", false},
        {"other identifier", reply(0, 0x0BAE, 7), "192.0.2.1", false},
        {"earlier sequence", reply(0, 0x0BAD, 6), "192.0.2.1", false},
        {"echo request, not reply", reply(8, 0x0BAD, 7), "192.0.2.1", false},
        {"destination unreachable", reply(3, 0x0BAD, 7), "192.0.2.1", false},
        {"seven bytes", Bytes{0, 0, 0, 0, 0x0B, 0xAD, 0}, "192.0.2.1", false},
        {"seven bytes after the header", [] { auto b = reply(0, 0x0BAD, 7, 20); b.resize(27); return b; }(),
         "192.0.2.1", false},
        {"header longer than the datagram", Bytes{0x4F, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "192.0.2.1", false},
        {"empty", Bytes{}, "192.0.2.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pinger::isReply(c.datagram, address(c.source), address("192.0.2.1"), 0x0BAD, 7), c.matches)
            << c.name;
    }
}

// The loop takes 65535 steps and the closing check adds the last one. Another thread taking a
// number meanwhile would break the run of consecutive values.
TEST(PingerSequence, CountsUpAndWraps) {
    std::uint16_t first = Pinger::nextSequence();
    std::uint16_t last = first;
    for (int i = 0; i < 65535; ++i) {
        std::uint16_t next = Pinger::nextSequence();
        // The sum is computed as int, so without the cast 0xFFFF + 1 would be 65536 and not the
        // wrapped 0.
        ASSERT_EQ(next, static_cast<std::uint16_t>(last + 1));
        last = next;
    }
    // 65536 steps later the counter is back where it was.
    EXPECT_EQ(static_cast<std::uint16_t>(last + 1), first);
}

TEST(PingerIdentifier, IsTheLowBitsOfThePid) { EXPECT_EQ(Pinger::identifier(), ::getpid() & 0xFFFF); }

TEST(Pinger, TargetThatIsNoIpv4AddressAnswersAtOnce) {
    // Only four full decimal parts count as an address. Short forms such as "127.1", a trailing
    // space, host names and IPv6 are refused without a lookup.
    for (const char* target : {"::1", "localhost", "", "127.0.0.1 ", "127.1", "256.0.0.1"}) {
        double start = bootTimeSeconds();
        EXPECT_EQ(Pinger::ping(target, 5.0), std::nullopt) << target;
        // The timeout is 5 seconds, so an answer within 1 second shows that the target was refused
        // and not waited for.
        EXPECT_LT(bootTimeSeconds() - start, 1.0) << target;
    }
}

// The kind of socket the host lets this process open, for the tests below.
std::optional<Pinger::SocketKind> usableKind(std::string& why) {
    // Datagram sockets are preferred when the group range admits the process. Otherwise a raw
    // socket is opened and closed again just to learn whether it is permitted; when both fail, the
    // reason is left in `why` for the skip message.
    std::string range;
    if (test::pingGroupAllows(range)) return Pinger::SocketKind::datagram;
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        ::close(fd);
        return Pinger::SocketKind::raw;
    }
    why = "net.ipv4.ping_group_range is \"" + range + "\", which excludes group " + std::to_string(::getgid()) +
          ", and raw sockets need CAP_NET_RAW";
    return std::nullopt;
}

TEST(PingerLoopback, DatagramSocketWhereThePingGroupAllows) {
    std::string range;
    if (!test::pingGroupAllows(range))
        GTEST_SKIP() << "net.ipv4.ping_group_range is \"" << range << "\", which excludes group " << ::getgid()
                     << "; the namespace tests cover datagram sockets";
    auto rtt = Pinger::ping("127.0.0.1", 2.0, Pinger::SocketKind::datagram);
    ASSERT_TRUE(rtt);
    EXPECT_GE(*rtt, 0.0);
    EXPECT_LT(*rtt, 2.0);
}

TEST(PingerLoopback, AnswersWithSomeSocket) {
    std::string why;
    auto kind = usableKind(why);
    if (!kind) GTEST_SKIP() << why;
    // The kind found above only decides whether to skip; the ping itself runs with its default
    // socket choice.
    auto rtt = Pinger::ping("127.0.0.1", 2.0);
    ASSERT_TRUE(rtt);
    EXPECT_GE(*rtt, 0.0);
    EXPECT_LT(*rtt, 2.0);
}

TEST(PingerLoopback, TimeoutOfZeroOrLessAnswersNothing) {
    std::string why;
    auto kind = usableKind(why);
    if (!kind) GTEST_SKIP() << why;
    EXPECT_EQ(Pinger::ping("127.0.0.1", 0.0, *kind), std::nullopt);
    EXPECT_EQ(Pinger::ping("127.0.0.1", -1.0, *kind), std::nullopt);
    // NaN compares false with everything, so a plain "timeout <= 0" test would let it through.
    EXPECT_EQ(Pinger::ping("127.0.0.1", std::nan(""), *kind), std::nullopt);
    // A huge timeout is bounded, not undefined; loopback answers at once.
    EXPECT_TRUE(Pinger::ping("127.0.0.1", 1e300, *kind));
}

TEST(PingerLoopback, ConcurrentPingsEachGetTheirOwnReply) {
    std::string why;
    auto kind = usableKind(why);
    if (!kind) GTEST_SKIP() << why;
    // The vector has its full size before any thread starts, so the references stay valid, and
    // each thread writes only its own element. The results are read after all joins.
    std::vector<std::optional<double>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, k = *kind] { r = Pinger::ping("127.0.0.1", 2.0, k); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r);
}

TEST(PingerLoopback, AsyncPingOnTheEventLoop) {
    std::string why;
    auto kind = usableKind(why);
    if (!kind) GTEST_SKIP() << why;
    // waitFor runs the event loop until the task is done, so the reply can be delivered while this
    // test waits.
    auto rtt = QCoro::waitFor(Pinger::pingAsync("127.0.0.1", 2.0, *kind));
    ASSERT_TRUE(rtt);
    EXPECT_LT(*rtt, 2.0);
    EXPECT_EQ(QCoro::waitFor(Pinger::pingAsync("localhost", 2.0, *kind)), std::nullopt);
}

// In a namespace of its own the test sets the ping group itself, so the
// unprivileged path runs whatever the host allows.
TEST(PingerNamespace, DatagramSocketPingsOwnAddresses) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    for (const char* target : {"127.0.0.1", "192.0.2.10"}) {
        auto rtt = Pinger::ping(target, 2.0, Pinger::SocketKind::datagram);
        ASSERT_TRUE(rtt) << target;
        EXPECT_GE(*rtt, 0.0);
        EXPECT_LT(*rtt, 2.0);
        EXPECT_TRUE(QCoro::waitFor(Pinger::pingAsync(target, 2.0, Pinger::SocketKind::datagram))) << target;
    }
}

TEST(PingerNamespace, RawSocketPingsOwnAddress) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Even inside the namespace the process may lack the capability, so the socket is tried before
    // the ping is expected to work.
    if (fd < 0) GTEST_SKIP() << "raw ICMP sockets need CAP_NET_RAW: " << std::strerror(errno);
    ::close(fd);
    EXPECT_TRUE(Pinger::ping("127.0.0.1", 2.0, Pinger::SocketKind::raw));
}

TEST(PingerNamespace, SilentHostTimesOut) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    // 192.0.2.99 sits on the link, but nothing there answers.
    double start = bootTimeSeconds();
    EXPECT_EQ(Pinger::ping("192.0.2.99", 0.3, Pinger::SocketKind::datagram), std::nullopt);
    double waited = bootTimeSeconds() - start;
    // The bounds sit around the 0.3 second timeout: an early failure would fall below 0.25, and
    // 1.5 leaves room for a loaded machine.
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 1.5);
    EXPECT_EQ(QCoro::waitFor(Pinger::pingAsync("192.0.2.99", 0.2, Pinger::SocketKind::datagram)), std::nullopt);
}

TEST(PingerNamespace, DatagramSocketRefusedOutsideThePingGroup) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    {
        // A lower bound above the upper one makes the range empty, so no group may open a datagram
        // ICMP socket. The inner block closes the stream, which flushes the setting before the
        // ping runs.
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << "1 0\n";
    }
    EXPECT_EQ(Pinger::ping("127.0.0.1", 1.0, Pinger::SocketKind::datagram), std::nullopt);
}

} // namespace
} // namespace tavrick
