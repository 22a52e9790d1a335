#include "Remote/RemoteListener.h"

#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
// The kernel's own tcp_info: the C library's lacks the segment counts.
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// The kernel's TCP states (not in its public headers).
constexpr int synSent = 2, closed = 7;

// A client socket of the test's own, non-blocking, on `host` (IPv4 or IPv6
// text).
struct Client {
    int descriptor = -1;
    std::uint16_t port = 0;

    // From `from` when given (an address of the same family on this host).
    Client(const char* host, std::uint16_t serverPort, const char* from = nullptr) {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); ::inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(serverPort);
            length = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            ::inet_pton(AF_INET6, host, &v6->sin6_addr);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(serverPort);
            length = sizeof(sockaddr_in6);
        }
        descriptor = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_storage source{};
            if (auto* v4 = reinterpret_cast<sockaddr_in*>(&source); address.ss_family == AF_INET) {
                v4->sin_family = AF_INET;
                ::inet_pton(AF_INET, from, &v4->sin_addr);
            } else {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&source);
                v6->sin6_family = AF_INET6;
                ::inet_pton(AF_INET6, from, &v6->sin6_addr);
            }
            ::bind(descriptor, reinterpret_cast<const sockaddr*>(&source), length);
        }
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length);
        sockaddr_storage own{};
        socklen_t ownLength = sizeof own;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &ownLength);
        port = ntohs(own.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&own)->sin6_port
                                               : reinterpret_cast<const sockaddr_in*>(&own)->sin_port);
    }
    ~Client() {
        if (descriptor >= 0) ::close(descriptor);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    tcp_info info() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length);
        return info;
    }
    bool connected() const {
        const auto state = info().tcpi_state;
        return state != synSent && state != closed;
    }
};

std::uint16_t peerPort(const sockaddr* peer) {
    return ntohs(peer->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(peer)->sin6_port
                                             : reinterpret_cast<const sockaddr_in*>(peer)->sin_port);
}

bool ipv6LoopbackWorks() {
    const int descriptor = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

// Peers of every kind connect one after another, over IPv4 and IPv6: only
// those that speak are ever taken, in whatever order, and a peer that
// connects and says nothing, or hangs up before it speaks, is left half
// made in the kernel (which sends it its SYN-ACK again, the proof that its
// acknowledgement never made the connection). What is taken works both
// ways: it is freed of the listening socket's filter, which would drop the
// peer's bare acknowledgements and its FIN.
TEST(RemoteListener, OnlyPeersThatSpeakAreEverTaken) {
    enum class Kind { silent, hangsUpSilent, speaks, speaksAndHangsUp };
    struct Peer {
        const char* name;
        Kind kind;
    };
    const Peer peers[] = {
        {"says nothing", Kind::silent},
        {"hangs up before it speaks", Kind::hangsUpSilent},
        {"speaks", Kind::speaks},
        {"says nothing, second", Kind::silent},
        {"speaks and hangs up", Kind::speaksAndHangsUp},
    };
    std::vector<const char*> hosts{"127.0.0.1"};
    if (ipv6LoopbackWorks()) hosts.push_back("::1");
    // The same with other addresses' connections held back: the filter
    // that holds them treats what is not a SYN as before.
    const ConnectionThrottle::Plan holdingOthers{{{"192.0.2.77", 0}, {"2001:db8:77::/64", 0}}, 1, {"192.0.2.78"}};
    for (const char* host : hosts)
    for (const bool holding : {false, true}) {
        SCOPED_TRACE(host);
        SCOPED_TRACE(holding ? "holding others" : "holding none");
        RemoteListener listener;
        // Longer than any test runs: where the filter were missing, the
        // kernel's wait would still hold silent peers back meanwhile, so
        // the test asks for the filter itself.
        ASSERT_TRUE(listener.listen(0, 600)) << listener.errorString();
        ASSERT_TRUE(listener.filtersSilentPeers());
        if (holding) {
            ASSERT_TRUE(listener.hold(holdingOthers));
        }
        std::map<std::uint16_t, int> taken;
        listener.onIncoming = [&](int descriptor, const sockaddr* peer, socklen_t) {
            taken[peerPort(peer)] = descriptor;
        };
        std::vector<std::unique_ptr<Client>> clients;
        std::set<std::uint16_t> speakers;
        for (const Peer& peer : peers) {
            clients.push_back(std::make_unique<Client>(host, listener.port()));
            Client& client = *clients.back();
            ASSERT_TRUE(test::waitUntil([&] { return client.connected(); })) << peer.name;
            if (peer.kind == Kind::speaks || peer.kind == Kind::speaksAndHangsUp) {
                ASSERT_EQ(::send(client.descriptor, "hello", 5, MSG_NOSIGNAL), 5) << peer.name;
                speakers.insert(client.port);
            }
            if (peer.kind == Kind::hangsUpSilent || peer.kind == Kind::speaksAndHangsUp)
                ::shutdown(client.descriptor, SHUT_WR);
        }
        auto allSpeakersTaken = [&] {
            return std::all_of(speakers.begin(), speakers.end(), [&](auto port) { return taken.contains(port); });
        };
        auto silentOnesAnsweredAgain = [&] {
            for (std::size_t i = 0; i < clients.size(); ++i)
                if (!speakers.contains(clients[i]->port) && clients[i]->info().tcpi_segs_in < 2) return false;
            return true;
        };
        ASSERT_TRUE(test::waitUntil([&] { return allSpeakersTaken() && silentOnesAnsweredAgain(); }));
        // Anything made meanwhile is ready to be taken by now.
        test::turnEventLoop(5);
        std::set<std::uint16_t> takenPorts;
        for (const auto& [port, descriptor] : taken) takenPorts.insert(port);
        EXPECT_EQ(takenPorts, speakers);

        for (std::size_t i = 0; i < clients.size(); ++i) {
            const Peer& peer = peers[i];
            if (!taken.contains(clients[i]->port)) continue;
            SCOPED_TRACE(peer.name);
            const int server = taken.at(clients[i]->port);
            char hello[5] = {};
            ASSERT_TRUE(test::waitUntil([&] { return ::recv(server, hello, sizeof hello, MSG_PEEK) == 5; }));
            ASSERT_EQ(::recv(server, hello, sizeof hello, 0), 5);
            EXPECT_EQ(std::string(hello, 5), "hello");
            // This side's bytes are acknowledged...
            const std::string answer(64 * 1024, 'a');
            std::size_t sent = 0, read = 0;
            std::vector<char> buffer(answer.size());
            ASSERT_TRUE(test::waitUntil([&] {
                if (sent < answer.size()) {
                    const auto n = ::send(server, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n > 0) sent += std::size_t(n);
                }
                const auto n = ::recv(clients[i]->descriptor, buffer.data(), buffer.size(), 0);
                if (n > 0) read += std::size_t(n);
                return read == answer.size();
            }));
            ASSERT_TRUE(test::waitUntil([&] {
                tcp_info info{};
                socklen_t length = sizeof info;
                ::getsockopt(server, IPPROTO_TCP, TCP_INFO, &info, &length);
                return info.tcpi_unacked == 0;
            }));
            // ...and a peer's end is heard.
            if (peer.kind == Kind::speaksAndHangsUp) {
                EXPECT_TRUE(test::waitUntil([&] { return ::recv(server, hello, sizeof hello, MSG_DONTWAIT) == 0; }));
            }
        }
        for (const auto& [port, descriptor] : taken) ::close(descriptor);
    }
}

// New connections held back by address: a held key's SYN is dropped by the
// kernel (its sender sends it again, still unanswered) while others'
// connections are made; a key that is exempt goes through when all others
// are held; a share of nearly all lets nearly all through (the kernel's
// random number is compared the right way round); and once the plan is
// lifted, the held peer's next try is answered.
TEST(RemoteListener, HeldAddressesAreAnsweredOnlyByTheirShare) {
    struct Case {
        const char* name;
        ConnectionThrottle::Plan plan;
        const char* host;
        std::vector<const char*> held, through;
    };
    const std::vector<Case> cases = {
        {"one address held",
         {{{"127.0.0.2", 0}}, 1, {}},
         "127.0.0.1",
         {"127.0.0.2"},
         {"127.0.0.3"}},
        {"all others held but the exempt",
         {{}, 0, {"127.0.0.4"}},
         "127.0.0.1",
         {"127.0.0.5"},
         {"127.0.0.4"}},
        {"a share of nearly all, one of nearly none",
         {{{"127.0.0.6", 0.999999}, {"127.0.0.7", 0.000001}}, 1, {}},
         "127.0.0.1",
         {"127.0.0.7"},
         {"127.0.0.6"}},
        {"an IPv6 /64 held", {{{"::/64", 0}}, 1, {}}, "::1", {"::1"}, {}},
        {"another /64 of the same first word", {{{"0:0:1::/64", 0}}, 1, {}}, "::1", {}, {"::1"}},
        {"an IPv6 address exempt", {{}, 0, {"::1"}}, "::1", {}, {"::1"}},
        {"a held /64's exempt address", {{{"::1", 0}}, 1, {"::1"}}, "::1", {}, {"::1"}},
        {"its neighbour exempt, not it", {{}, 0, {"::2"}}, "::1", {"::1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.host) == "::1" && !ipv6LoopbackWorks()) continue;
        RemoteListener listener;
        ASSERT_TRUE(listener.listen(0, 600)) << listener.errorString();
        ASSERT_TRUE(listener.hold(c.plan));
        std::vector<std::unique_ptr<Client>> held, through;
        for (const char* from : c.held) held.push_back(std::make_unique<Client>(c.host, listener.port(), from));
        for (const char* from : c.through) through.push_back(std::make_unique<Client>(c.host, listener.port(), from));
        auto sentAgainUnanswered = [](const Client& client) {
            const tcp_info info = client.info();
            return info.tcpi_state == synSent && info.tcpi_total_retrans >= 1;
        };
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(through.begin(), through.end(), [](const auto& x) { return x->connected(); }) &&
                   std::all_of(held.begin(), held.end(), [&](const auto& x) { return sentAgainUnanswered(*x); });
        }));
        ASSERT_TRUE(listener.hold({}));
        EXPECT_TRUE(test::waitUntil([&] {
            return std::all_of(held.begin(), held.end(), [](const auto& x) { return x->connected(); });
        }));
    }
}

// The longest plan, IPv6 throughout, is taken by the kernel, and again in
// place of itself.
TEST(RemoteListener, TheLongestPlanIsTaken) {
    const ConnectionThrottle::Limits limits;
    ConnectionThrottle::Plan plan;
    plan.others = 0.5;
    for (std::size_t i = 0; i < limits.mostKeys; ++i)
        plan.keys.push_back({"2001:db8:" + std::to_string(i) + ":1::/64", 0.01});
    for (int i = 0; i < 16; ++i)
        plan.exempt.push_back("2001:db8:" + std::to_string(i) + ":1::" + std::to_string(i + 1));
    RemoteListener listener;
    ASSERT_TRUE(listener.listen(0, 600)) << listener.errorString();
    ASSERT_TRUE(listener.filtersSilentPeers());
    // Whole: a plan cut shorter would say so.
    EXPECT_TRUE(listener.hold(plan));
    plan.others = 0.25;
    EXPECT_TRUE(listener.hold(plan));
    EXPECT_TRUE(listener.hold({}));
}

// With no wait asked for, a silent peer is taken as it connects.
TEST(RemoteListener, WithoutAWaitSilentPeersAreTakenAtOnce) {
    RemoteListener listener;
    ASSERT_TRUE(listener.listen(0, 0)) << listener.errorString();
    EXPECT_FALSE(listener.filtersSilentPeers());
    std::set<std::uint16_t> taken;
    listener.onIncoming = [&](int descriptor, const sockaddr* peer, socklen_t) {
        taken.insert(peerPort(peer));
        ::close(descriptor);
    };
    Client client("127.0.0.1", listener.port());
    EXPECT_TRUE(test::waitUntil([&] { return taken.contains(client.port); }));
}

} // namespace
} // namespace tavrick
