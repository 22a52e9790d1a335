#include "ClosedSocketWatch.h"
#include "HelperProcess.h"
#include "Support/Json.h"
#include "NetworkDiagnostics/NetTop.h"
#include "NetworkDiagnostics/TrafficProducer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using test::eventually;

struct Loopback {
    int server = -1;
    int client = -1;
    int accepted = -1;
    ~Loopback() {
        for (int fd : {client, accepted, server})
            if (fd >= 0) ::close(fd);
    }
};

// A sample sees a loopback connection of this process; it then moves 1 MB
// each way and closes before the next sample. The helper's relay of the
// kernel's final counts brings those bytes to this process.
//
// The kernel's closures are the whole machine's: other tests closing
// thousands of connections at once can overrun the helper's ring or the
// kernel's queue, and the helper then says it lost some. An exchange that
// was told so proves nothing either way and is run again.
TEST(ClosedSocketTraffic, BytesMovedAfterTheLastSampleReachTheProcessThroughTheHelper) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root hears the kernel's closed sockets";
    test::HelperProcess helper;
    if (!helper.authorityReady()) GTEST_SKIP() << "no dbus-daemon for polkit's fake authority";
    helper.start();
    auto connection = helper.connect();
    std::uint64_t mark = 0;
    std::uint64_t lost = 0;
    // One delivery: what the helper heard since the last, all of it.
    const auto closedSockets = [&]() -> std::optional<std::vector<TrafficProducer::ClosedSocket>> {
        std::vector<TrafficProducer::ClosedSocket> sockets;
        for (;;) {
            auto reply = connection.call("closedSockets", Json{{"after", mark}});
            if (!reply || !reply->contains("sockets") || !reply->contains("next")) return std::nullopt;
            for (const auto& s : (*reply)["sockets"])
                sockets.push_back({s["cookie"].get<std::uint64_t>(), s["in"].get<std::uint64_t>(),
                                   s["out"].get<std::uint64_t>()});
            mark = (*reply)["next"].get<std::uint64_t>();
            if (reply->contains("lost")) lost += (*reply)["lost"].get<std::uint64_t>();
            if ((*reply)["sockets"].size() < ClosedSocketWatch::perBatch) return sockets;
        }
    };

    TrafficProducer producer;
    const std::int32_t self = ::getpid();
    const auto ours = [&]() -> NetTopProcess {
        auto text = producer.table(false);
        if (text)
            for (auto& row : NetTop::parse(*text, false, [](std::int32_t pid) { return NetTop::kernelName(pid); }))
                if (row.pid == self) return row;
        return NetTopProcess{};
    };
    // The first call starts the watching.
    auto first = closedSockets();
    ASSERT_TRUE(first) << helper.log();
    producer.addClosed(*first);

    constexpr std::size_t megabyte = 1 << 20;
    for (int attempt = 1;; ++attempt) {
        lost = 0;
        std::vector<TrafficProducer::ClosedSocket> delivered;
        const NetTopProcess before = ours();

        Loopback link;
        link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(link.server, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(link.server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(link.server, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(link.server, reinterpret_cast<sockaddr*>(&address), &length);
        link.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(link.client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        link.accepted = ::accept(link.server, nullptr, nullptr);
        ASSERT_GE(link.accepted, 0);

        // The sample that sees the connection, before it moves anything.
        const NetTopProcess seen = ours();
        EXPECT_LT(seen.bytesIn - before.bytesIn, 1000u);

        const std::string chunk(64 * 1024, 'x');
        std::string buffer(64 * 1024, 0);
        // One way, then the other, so neither side's buffers fill.
        for (auto [from, to] : {std::pair{link.client, link.accepted}, std::pair{link.accepted, link.client}}) {
            std::size_t got = 0;
            for (std::size_t sent = 0; sent < megabyte; sent += chunk.size()) {
                ASSERT_EQ(::write(from, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
                std::size_t want = sent + chunk.size();
                while (got < want) {
                    const ssize_t n = ::read(to, buffer.data(), buffer.size());
                    ASSERT_GT(n, 0);
                    got += static_cast<std::size_t>(n);
                }
            }
        }
        ::close(link.client);
        ::close(link.accepted);
        link.client = link.accepted = -1;

        // The helper hears both ends' destruction shortly after.
        std::size_t heard = 0;
        const bool bothHeard = eventually([&] {
            auto batch = closedSockets();
            if (!batch) return false;
            delivered.insert(delivered.end(), batch->begin(), batch->end());
            producer.addClosed(*batch);
            heard += batch->size();
            std::size_t large = 0;
            for (const auto& s : delivered)
                if (s.bytesIn >= megabyte && s.bytesOut >= megabyte) ++large;
            return large >= 2 || lost > 0;
        }, 200);
        if (lost > 0 && attempt < 5) continue;
        ASSERT_EQ(lost, 0u) << "other closures crowded out this test's in every attempt";
        ASSERT_TRUE(bothHeard) << "closures heard: " << heard << "\n" << helper.log();

        const NetTopProcess after = ours();
        // Both ends are this process: 2 MB in and 2 MB out in all.
        EXPECT_GE(after.bytesIn - seen.bytesIn, 2 * megabyte);
        EXPECT_GE(after.bytesOut - seen.bytesOut, 2 * megabyte);
        // And not twice over (other loopback traffic of this process is small).
        EXPECT_LT(after.bytesIn - seen.bytesIn, 2 * megabyte + 100000);
        return;
    }
}

// Any local user can close more TCP connections between two of a client's
// calls than the helper keeps: the client is told it missed some, rather
// than taking what it gets for all there was.
TEST(ClosedSocketTraffic, AClientLeftBehindByTheRingIsToldItMissedClosures) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root hears the kernel's closed sockets";
    test::HelperProcess helper;
    if (!helper.authorityReady()) GTEST_SKIP() << "no dbus-daemon for polkit's fake authority";
    helper.start();
    auto connection = helper.connect();
    auto first = connection.call("closedSockets", Json{{"after", 0}});
    ASSERT_TRUE(first && first->contains("next")) << helper.log();

    Loopback link;
    link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(link.server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(link.server, 64), 0);
    socklen_t length = sizeof address;
    ::getsockname(link.server, reinterpret_cast<sockaddr*>(&address), &length);
    // Both ends of each are destroyed: twice as many closures as connections,
    // and none left waiting out its time.
    constexpr int connections = 20000;
    const linger abortive{1, 0};
    for (int i = 0; i < connections; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
        const int accepted = ::accept(link.server, nullptr, nullptr);
        ASSERT_GE(accepted, 0) << i;
        for (int fd : {client, accepted}) {
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd);
        }
    }

    auto behind = connection.call("closedSockets", Json{{"after", (*first)["next"]}});
    ASSERT_TRUE(behind && behind->contains("sockets")) << helper.log();
    EXPECT_EQ((*behind)["sockets"].size(), ClosedSocketWatch::perBatch);
    ASSERT_TRUE(behind->contains("lost")) << "the reply does not say closures were missed";
    EXPECT_GE((*behind)["lost"].get<std::uint64_t>(), 1u);
}

} // namespace
} // namespace tavrick
