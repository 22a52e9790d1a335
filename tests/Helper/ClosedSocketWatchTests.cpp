#include "ClosedSocketWatch.h"

#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>

#include <cstring>
#include <sys/socket.h>

namespace tavrick {
namespace {

// A destroy broadcast as the kernel sends it: the socket's record and its
// TCP counters.
std::vector<std::uint8_t> broadcast(std::uint64_t cookie, std::uint64_t in, std::uint64_t sent,
                                    std::uint64_t retransmitted, bool withInfo = true) {
    inet_diag_msg diag{};
    diag.idiag_family = AF_INET;
    diag.id.idiag_cookie[0] = static_cast<std::uint32_t>(cookie);
    diag.id.idiag_cookie[1] = static_cast<std::uint32_t>(cookie >> 32);
    tcp_info info{};
    info.tcpi_bytes_received = in;
    info.tcpi_bytes_sent = sent;
    info.tcpi_bytes_retrans = retransmitted;
    const std::size_t attribute = RTA_LENGTH(sizeof info);
    const std::size_t total = NLMSG_LENGTH(sizeof diag) + (withInfo ? RTA_ALIGN(attribute) : 0);
    std::vector<std::uint8_t> out(total);
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(total);
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + NLMSG_HDRLEN, &diag, sizeof diag);
    if (withInfo) {
        rtattr a{};
        a.rta_len = static_cast<unsigned short>(attribute);
        a.rta_type = INET_DIAG_INFO;
        std::memcpy(out.data() + NLMSG_LENGTH(sizeof diag), &a, sizeof a);
        std::memcpy(out.data() + NLMSG_LENGTH(sizeof diag) + RTA_LENGTH(0), &info, sizeof info);
    }
    return out;
}

TEST(ClosedSocketWatchTest, ABroadcastGivesTheCookieAndTheBytesSentOnce) {
    auto closed = ClosedSocketWatch::parse(broadcast(0x1122334455667788ull, 1000, 5000, 200));
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, (ClosedSocketWatch::ClosedSocket{0x1122334455667788ull, 1000, 4800}));
    EXPECT_FALSE(ClosedSocketWatch::parse(broadcast(1, 1, 1, 0, false)));
    auto cut = broadcast(1, 1, 1, 0);
    cut.resize(20);
    EXPECT_FALSE(ClosedSocketWatch::parse(cut));
    // A header that claims more than was received.
    auto lying = broadcast(1, 1, 1, 0);
    lying[0] = 0xff;
    lying[1] = 0xff;
    EXPECT_FALSE(ClosedSocketWatch::parse(lying));
}

// Run as root, the watch also hears the sockets other programs close while
// the test runs: the test's own closures carry cookies no kernel reaches.
constexpr std::uint64_t testCookies = 1ull << 62;

std::vector<ClosedSocketWatch::ClosedSocket> ours(const ClosedSocketWatch::Batch& batch) {
    std::vector<ClosedSocketWatch::ClosedSocket> kept;
    for (const auto& closed : batch.sockets)
        if (closed.cookie >= testCookies)
            kept.push_back({closed.cookie - testCookies, closed.bytesIn, closed.bytesOut});
    return kept;
}

TEST(ClosedSocketWatchTest, EachConnectionReadsOnFromItsMark) {
    ClosedSocketWatch watch;
    auto first = watch.since(0, 1);
    EXPECT_TRUE(first.sockets.empty());
    watch.record({testCookies + 10, 1, 2});
    watch.record({testCookies + 11, 3, 4});
    auto second = watch.since(first.next, 1);
    EXPECT_EQ(ours(second), (std::vector<ClosedSocketWatch::ClosedSocket>{{10, 1, 2}, {11, 3, 4}}));
    watch.record({testCookies + 12, 5, 6});
    auto third = watch.since(second.next, 1);
    EXPECT_EQ(ours(third), (std::vector<ClosedSocketWatch::ClosedSocket>{{12, 5, 6}}));
    EXPECT_TRUE(ours(watch.since(third.next, 1)).empty());

    EXPECT_EQ(third.lost, 0u);
}

// More closures than the ring keeps between two calls: the call says how
// many went past its mark unseen, once, and reads on from the oldest kept.
TEST(ClosedSocketWatchTest, ClosuresLostPastAMarkAreReportedOnce) {
    ClosedSocketWatch watch;
    const auto first = watch.since(0, 1);
    for (std::uint64_t i = 0; i < ClosedSocketWatch::kept + 10; ++i) watch.record({testCookies + i, 0, 0});
    auto flood = watch.since(first.next, 1);
    EXPECT_EQ(flood.sockets.size(), ClosedSocketWatch::perBatch);
    // The ten oldest were dropped, and one more for each socket the kernel
    // reported closed meanwhile (run as root, the watch hears those too, and
    // other programs, or another test, may close many).
    EXPECT_GE(flood.lost, 10u);
    EXPECT_LT(flood.lost, ClosedSocketWatch::kept);
    EXPECT_EQ(flood.sockets.front().cookie, testCookies + flood.lost);
    // Said once: the next call reads on from there.
    EXPECT_EQ(watch.since(flood.next, 1).lost, 0u);

    // A connection that keeps up loses nothing.
    const auto second = watch.since(0, 2);
    watch.record({testCookies + 1, 0, 0});
    EXPECT_EQ(watch.since(second.next, 2).lost, 0u);
}

// The kernel dropped closures it could not queue: how many is unknown, so
// each connection behind that point is told of one at least, once.
TEST(ClosedSocketWatchTest, ClosuresTheKernelDroppedCountAsAGap) {
    ClosedSocketWatch watch;
    const auto a = watch.since(0, 1);
    watch.record({testCookies + 1, 1, 1});
    watch.recordDropped();
    watch.record({testCookies + 2, 2, 2});
    const auto batch = watch.since(a.next, 1);
    EXPECT_EQ(ours(batch), (std::vector<ClosedSocketWatch::ClosedSocket>{{1, 1, 1}, {2, 2, 2}}));
    EXPECT_EQ(batch.lost, 1u);
    EXPECT_EQ(watch.since(batch.next, 1).lost, 0u);
}

} // namespace
} // namespace tavrick
