#include "Remote/RemoteClient.h"
#include "Support/Json.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteServer.h"
#include "Remote/RemoteWire.h"

#include "HeapPeak.h"
#include "HostileWatcherProcess.h"
#include "LinkTestSupport.h"
#include "../NetworkDiagnostics/NetworkNamespace.h"
#include "RemoteSamples.h"
#include "ThreadGate.h"

#include "Support/DetachedThreads.h"
#include "Support/Log.h"

#include <QElapsedTimer>
#include <QSslCipher>
#include <QSslEllipticCurve>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace tavrick {
namespace {

using ClientState = RemoteClient::State;
using Failure = RemoteClient::Failure;

constexpr const char* hostileCode = "HQ4T-8WZC-2NRV";

// The items a server read from each watcher, as it reports them from its
// thread.
struct ItemsRead {
    struct Counts {
        std::mutex mutex;
        std::map<std::int64_t, std::int64_t> items;
    };
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    std::function<void(std::int64_t, std::int64_t)> hook() const {
        return [counts = counts](std::int64_t id, std::int64_t items) {
            std::lock_guard lock(counts->mutex);
            counts->items[id] += items;
        };
    }
    std::int64_t of(std::int64_t id) const {
        std::lock_guard lock(counts->mutex);
        return counts->items[id];
    }
};

// A sharing server on loopback, not advertised, with the given limits.
struct Studio {
    test::ServerLog log;
    ItemsRead itemsRead;
    RemoteServer server;
    explicit Studio(RemoteServer::Limits limits = {}) : server(options(limits, itemsRead)) {
        log.attach(server);
        server.start();
    }
    static RemoteServer::Options options(RemoteServer::Limits limits, const ItemsRead& itemsRead) {
        auto options = Studio::options(limits);
        options.itemsRead = itemsRead.hook();
        return options;
    }
    static RemoteServer::Options options(RemoteServer::Limits limits) {
        RemoteServer::Options options;
        options.name = "Studio";
        options.code = hostileCode;
        options.advertises = false;
        options.limits = limits;
        return options;
    }
    bool listens() { return test::waitUntil([&] { return log.port() != 0; }); }
};

Bytes requestHeader(std::uint8_t kind, std::uint32_t length) {
    return {kind, std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
            std::uint8_t(length)};
}

Bytes repeated(const Bytes& piece, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

Bytes messageFrame(const Bytes& payload) {
    auto length = std::uint32_t(payload.size());
    // Reserved whole first: GCC 12 at -O3 misreads a regrowing insert as an
    // overflow of the four-byte start.
    Bytes frame;
    frame.reserve(4 + payload.size());
    for (int shift : {24, 16, 8, 0}) frame.push_back(std::uint8_t(length >> shift));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::string repeatedText(std::string_view piece, int times) {
    std::string text;
    text.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The whole frames a raw watcher has received so far.
std::vector<Bytes> framesReceived(const test::RawTlsSocket& watcher) {
    RemoteWire::Deframer deframer;
    return deframer
        .append(std::span(reinterpret_cast<const std::uint8_t*>(watcher.received.constData()),
                          std::size_t(watcher.received.size())))
        .value_or(std::vector<Bytes>{});
}

Bytes compressedText(std::string_view text) {
    return Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

QSslConfiguration withCiphers(const char* cipher, QSsl::SslProtocol protocol = QSsl::TlsV1_2) {
    auto tls = RemoteWire::tlsConfiguration();
    tls.setProtocol(protocol);
    tls.setCiphers({QSslCipher(QString::fromLatin1(cipher))});
    return tls;
}

// What a hostile watcher does once it is connected (or instead of TLS).
struct WatcherCase {
    const char* name;
    // The peer's TLS configuration; none: plain TCP that never speaks TLS.
    std::optional<QSslConfiguration> tls;
    // Sent once the handshake is done (or at once over plain TCP).
    Bytes send;
    // Whether the server keeps the peer.
    bool kept;
};

class HostileWatchers : public testing::TestWithParam<int> {};

std::vector<WatcherCase> watcherCases() {
    return {
        {"request frame over 4096 bytes", RemoteWire::tlsConfiguration(),
         requestHeader(1, 4097), false},
        {"flood of acknowledgments", RemoteWire::tlsConfiguration(), Bytes(1 << 20, 0x06), true},
        {"flood of requests", RemoteWire::tlsConfiguration(),
         repeated(RemoteWire::encode(RemoteHistoryRequest{1, Date{0}, Date{60}, 60, std::nullopt}), 2000), true},
        {"flood of demands", RemoteWire::tlsConfiguration(), repeated(RemoteWire::encode(RemoteDemand{4095}), 2000),
         true},
        {"peer that connects and says nothing", std::nullopt, {}, false},
        {"plain bytes instead of TLS", std::nullopt, Bytes(5000, 'A'), false},
        {"TLS offering another suite", withCiphers("PSK-AES128-CBC-SHA256"), {}, false},
        {"TLS offering a certificate suite", withCiphers("ECDHE-RSA-AES128-GCM-SHA256"), {}, false},
        {"TLS 1.3 only", withCiphers("TLS_CHACHA20_POLY1305_SHA256", QSsl::TlsV1_3), {}, false},
    };
}

TEST(HostileWatchers, EachIsDroppedOrBoundedAndTheServerServesOthers) {
    for (const auto& c : watcherCases()) {
        SCOPED_TRACE(c.name);
        RemoteServer::Limits limits;
        limits.handshakeSeconds = 1;
        // A silent peer is taken at once, as where the kernel refuses the
        // listening socket's filter (elsewhere it is never taken at all).
        limits.silentSeconds = 0;
        Studio studio(limits);
        ASSERT_TRUE(studio.listens());
        test::ServerLog& serverLog = studio.log;
        RemoteServer& server = studio.server;

        test::ClientLog goodLog;
        RemoteClient good(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), hostileCode, test::readySeconds);
        goodLog.attach(good);
        good.start();
        ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));

        // Declared before the socket: its destructor still signals them.
        bool handshakeDone = false;
        bool closed = false;
        std::unique_ptr<QTcpSocket> peer;
        if (c.tls) {
            auto tls = std::make_unique<test::RawTlsSocket>(hostileCode, *c.tls);
            QObject::connect(tls.get(), &QSslSocket::encrypted, [&] { handshakeDone = true; });
            tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
            peer = std::move(tls);
        } else {
            peer = std::make_unique<QTcpSocket>();
            peer->connectToHost(QHostAddress::LocalHost, serverLog.port());
            ASSERT_TRUE(test::waitUntil([&] { return peer->state() == QAbstractSocket::ConnectedState; }));
        }
        QObject::connect(peer.get(), &QAbstractSocket::disconnected, [&] { closed = true; });
        QObject::connect(peer.get(), &QAbstractSocket::errorOccurred, [&] { closed = true; });
        if (c.kept) {
            ASSERT_TRUE(test::waitUntil([&] { return handshakeDone; }));
            ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 2; }));
        }
        QElapsedTimer sinceFlood;
        sinceFlood.start();
        if (!c.send.empty()) peer->write(reinterpret_cast<const char*>(c.send.data()), qsizetype(c.send.size()));

        std::int64_t flooder = 0;
        if (c.kept) {
            // Each flood is far past what a watcher may send at once: the
            // server reads its allowance, holds the rest unread, and reads
            // on as the allowance comes back, keeping the watcher.
            flooder = serverLog.ready.back();
            ASSERT_TRUE(test::waitUntil(
                [&] { return closed || studio.itemsRead.of(flooder) > limits.inboundItems; }));
            EXPECT_FALSE(closed);
            EXPECT_EQ(serverLog.watchers().size(), 2u);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return closed; }));
            EXPECT_FALSE(handshakeDone && c.send.empty());
            // The peer may see its socket close before the server has
            // finished letting the watcher go.
            EXPECT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1u; }))
                << serverLog.watchers().size() << " watchers";
        }

        // Still served: the good watcher gets a broadcast, a new one connects.
        server.send(RemoteMessage::hello(test::sampleHello()));
        ASSERT_TRUE(test::waitUntil([&] { return goodLog.messages.size() == 1; }));
        test::ClientLog laterLog;
        RemoteClient later(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), hostileCode, test::readySeconds);
        laterLog.attach(later);
        later.start();
        ASSERT_TRUE(test::waitUntil([&] { return laterLog.connected(); }));
        EXPECT_FALSE(goodLog.ended());
        if (c.kept) {
            // However long serving the others took, the flooder was read no
            // faster than its allowance lets.
            const std::int64_t read = studio.itemsRead.of(flooder);
            const double seconds = double(sinceFlood.elapsed()) / 1000;
            EXPECT_LE(double(read), limits.inboundItems + limits.inboundItemsPerSecond * seconds)
                << read << " items in " << seconds << " s";
            EXPECT_FALSE(closed);
        }
    }
}

// A watcher on the test's loopback address, which the hostile ones, on
// addresses of their own, must not keep out.
struct LoopbackWatcher {
    test::ClientLog log;
    RemoteClient client;
    explicit LoopbackWatcher(std::uint16_t port)
        : client(RemoteEndpoint::hostPort("127.0.0.1", port), hostileCode, test::readySeconds) {
        log.attach(client);
        client.start();
    }
    bool settled() { return test::waitUntil([&] { return log.connected() || log.ended(); }); }
    bool in() const { return log.connected() && !log.ended(); }
};

// A peer that connects and says nothing is not taken at all (a watcher's
// hello comes with its connection): however many are open, the server
// holds only the watcher that spoke after them.
TEST(HostileWatchers, SilentConnectionsAreNotTakenWhileTheKernelHoldsThem) {
    RemoteServer::Limits limits;
    // Where the kernel refused the listening socket's filter, the wait
    // before they are taken: longer than the test takes on a slow machine.
    // Once taken, a silent one would stay, to be counted.
    limits.silentSeconds = 60;
    limits.helloSeconds = 600;
    limits.handshakeSeconds = 600;
    Studio studio(limits);
    ASSERT_TRUE(studio.listens());
    constexpr int count = 20;
    int reached = 0;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QAbstractSocket::connected, [&reached] { ++reached; });
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        socket->connectToHost(QHostAddress::LocalHost, studio.log.port());
        silent.push_back(std::move(socket));
    }
    ASSERT_TRUE(test::waitUntil([&] { return reached == count; }));
    // Taken, they would come out of the kernel's queue before the watcher.
    LoopbackWatcher watcher(studio.log.port());
    ASSERT_TRUE(watcher.settled());
    EXPECT_TRUE(watcher.in());
    EXPECT_TRUE(test::waitUntil([&] { return studio.log.connections == 1; })) << studio.log.connections;
    for (const auto& socket : silent) EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
}

// An address opening connections that carry data (a part of a hello) as
// fast as it can is held back in the kernel: soon a new connection from it
// is left unanswered (its SYN sent again), while a watcher of another
// address gets in. The address of a watcher that proved the code is never
// held back, even while someone behind it floods too (a NAT, another user
// of its computer). Once the flood stops, the address is answered again.
TEST(HostileWatchers, AnAddressChurningConnectionsIsHeldBackInTheKernel) {
    Studio studio;
    ASSERT_TRUE(studio.listens());
    const QString flooder = QStringLiteral("127.0.0.2"), proven = QStringLiteral("127.0.0.1");
    {
        LoopbackWatcher first(studio.log.port());
        ASSERT_TRUE(first.settled());
        ASSERT_TRUE(first.in());
    }
    std::vector<std::unique_ptr<test::HostileWatcherProcess>> attackers;
    // As fast as it can; and from the proven address, several times what
    // one address may have.
    attackers.push_back(std::make_unique<test::HostileWatcherProcess>(
        studio.log.port(), hostileCode, "stalls", QStringList{"--from", flooder, "--interval", "0.0001"}));
    attackers.push_back(std::make_unique<test::HostileWatcherProcess>(
        studio.log.port(), hostileCode, "stalls", QStringList{"--from", proven, "--interval", "0.005"}));
    for (auto& attacker : attackers) ASSERT_TRUE(attacker->started());
    // Probes, one at a time from each address: each is answered (then
    // another goes) or held.
    std::vector<std::unique_ptr<QTcpSocket>> probes;
    auto probe = [&](const QString& from) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(from), 0);
        socket->connectToHost(QHostAddress::LocalHost, studio.log.port());
        probes.push_back(std::move(socket));
        return probes.back().get();
    };
    auto heldBack = [](const QTcpSocket& socket) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
        // Still sending its SYN, which went unanswered at least once.
        return info.tcpi_state == TCP_SYN_SENT && info.tcpi_total_retrans >= 1;
    };
    auto connected = [](const QTcpSocket& socket) { return socket.state() == QAbstractSocket::ConnectedState; };
    QTcpSocket* last = probe(flooder);
    ASSERT_TRUE(test::waitUntil([&] {
        if (heldBack(*last)) return true;
        if (connected(*last)) last = probe(flooder);
        return false;
    }));
    LoopbackWatcher watcher(studio.log.port());
    ASSERT_TRUE(watcher.settled());
    EXPECT_TRUE(watcher.in());
    QTcpSocket* fromProven = probe(proven);
    EXPECT_TRUE(test::waitUntil([&] { return connected(*fromProven); }));
    // A stranger of a third address is not held back with the flooder
    // (once the flood's own address is held, all others are let through).
    last = probe(QStringLiteral("127.0.0.3"));
    EXPECT_TRUE(test::waitUntil([&] {
        if (connected(*last)) return true;
        if (heldBack(*last)) last = probe(QStringLiteral("127.0.0.3"));
        return false;
    }));

    attackers.clear();
    // New connections from the flooder's address are answered again
    // within seconds: a new probe whenever the last one is held.
    last = probe(flooder);
    EXPECT_TRUE(test::waitUntil([&] {
        if (connected(*last)) return true;
        if (heldBack(*last)) last = probe(flooder);
        return false;
    }));
}

// Connections that say nothing (once the kernel's wait for them is over)
// wait in a room of their own; once it is full, more from the address
// holding it are mostly turned away at once (else the oldest gives way),
// while a newcomer of another address takes the place of the oldest; those
// that speak go on to the places, and once every place is taken by watchers
// of one address, another from it is turned away.
TEST(HostileWatchers, SilentConnectionsWaitInARoomOfTheirOwnAndTotalsAreCapped) {
    RemoteServer::Limits limits;
    // Silent peers are taken at once: the room meets those that outlast
    // the kernel's wait, or come when its table is full.
    limits.silentSeconds = 0;
    // Only room decides here: nobody runs out of time or allowance.
    limits.helloSeconds = 600;
    limits.handshakeSeconds = 600;
    limits.connectionsPerAddress = 16;
    limits.handshakesPerAddress = 100;
    limits.allHandshakes = 100;
    limits.waitingRoom = 4;
    Studio studio(limits);
    ASSERT_TRUE(studio.listens());
    test::ServerLog& serverLog = studio.log;

    // Declared first: the sockets still report as they are destroyed.
    std::vector<bool> closed(6, false);
    std::vector<bool> reached(6, false);
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    const auto closedCount = [&] { return std::count(closed.begin(), closed.end(), true); };
    for (int i = 0; i < 6; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // One turned away at once may be connected and closed again
        // between two looks at its state: the signals tell both.
        QObject::connect(socket.get(), &QAbstractSocket::connected, [&reached, i] { reached[i] = true; });
        QObject::connect(socket.get(), &QAbstractSocket::disconnected, [&closed, i] { closed[i] = true; });
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        socket->connectToHost(QHostAddress::LocalHost, serverLog.port());
        ASSERT_TRUE(test::waitUntil([&] { return reached[i] || closed[i]; }));
        silent.push_back(std::move(socket));
        // Four wait in the room: each one more goes, or makes the oldest go.
        ASSERT_TRUE(test::waitUntil(
            [&] { return serverLog.connections == std::min(i + 1, 4) && closedCount() == std::max(0, i - 3); }));
    }
    EXPECT_FALSE(closed[2] || closed[3]);

    // A watcher of another address takes the oldest silent one's place in
    // the room, and leaves the room for a place of its own.
    const auto oldest = std::size_t(std::find(closed.begin(), closed.end(), false) - closed.begin());
    std::vector<std::unique_ptr<LoopbackWatcher>> watchers;
    watchers.push_back(std::make_unique<LoopbackWatcher>(serverLog.port()));
    ASSERT_TRUE(watchers.back()->settled());
    EXPECT_TRUE(watchers.back()->in());
    ASSERT_TRUE(test::waitUntil([&] { return closedCount() == 3; }));
    EXPECT_TRUE(closed[oldest]);

    // Fifteen more fill the places; the three silent ones still wait.
    for (int i = 0; i < 15; ++i) {
        watchers.push_back(std::make_unique<LoopbackWatcher>(serverLog.port()));
        ASSERT_TRUE(watchers.back()->settled()) << i;
        EXPECT_TRUE(watchers.back()->in()) << i;
    }
    EXPECT_EQ(closedCount(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.connections == 19; }));
    // Every place is a watcher of this address: the next one from it is
    // turned away before any answer, a failure to connect, not a wrong code.
    LoopbackWatcher extra(serverLog.port());
    ASSERT_TRUE(extra.settled());
    EXPECT_FALSE(extra.in());
    EXPECT_EQ(extra.log.states.back(), ClientState::failed(Failure::of(Failure::Kind::closed)));
    EXPECT_EQ(serverLog.watchers().size(), 16u);
}

// Anyone on the network, with no code, opening a connection every so often
// and saying nothing, or starting a hello and stalling, or sending a whole
// hello and stalling before its key: from one address or from several,
// they cannot keep a watcher out.
TEST(HostileWatchers, PeersThatStallElsewhereCannotKeepAWatcherOut) {
    struct Case {
        const char* name;
        const char* mode;
        // What the attacker prints for each connection it holds.
        const char* held;
        int addresses;
    };
    const Case cases[] = {
        {"silent, from one address", "silent", "silent", 1},
        {"silent, from four addresses", "silent", "silent", 4},
        {"a record header, from two addresses", "stalls", "stalled", 2},
        {"a whole hello, from two addresses", "hello-stalls", "stalled", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteServer::Limits limits;
        // Silent ones are taken at once, as those that outlast the kernel's
        // wait are.
        limits.silentSeconds = 0;
        // The stalling peers stay until others need their room: no slot
        // comes free by a deadline while the watcher tries.
        limits.helloSeconds = 600;
        limits.handshakeSeconds = 600;
        Studio studio(limits);
        ASSERT_TRUE(studio.listens());
        std::vector<std::unique_ptr<test::HostileWatcherProcess>> attackers;
        for (int i = 0; i < c.addresses; ++i) {
            attackers.push_back(std::make_unique<test::HostileWatcherProcess>(
                studio.log.port(), hostileCode, c.mode,
                QStringList{"--from", QStringLiteral("127.0.0.%1").arg(i + 2), "--interval", "0.25"}));
            ASSERT_TRUE(attackers.back()->started());
        }
        // Each has opened more than the server takes from it.
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(attackers.begin(), attackers.end(), [&](auto& a) { return a->count(c.held) >= 4; }) &&
                   studio.log.connections >= std::min(4, 2 * c.addresses);
        }));
        LoopbackWatcher watcher(studio.log.port());
        ASSERT_TRUE(watcher.settled());
        EXPECT_TRUE(watcher.in());
        EXPECT_EQ(studio.log.watchers().size(), 1u);
    }
}

// Anyone on the network churning connections as fast as this machine lets
// it, with the sharer's own limits and deadlines: silent from the watcher's
// own address (any other user of its machine), silent from other addresses,
// or whole hellos that then stall. However many it opens, and whether it
// is fast or slow, a watcher that speaks still gets in.
TEST(HostileWatchers, ChurningPeersCannotKeepAWatcherOut) {
    struct Case {
        const char* name;
        const char* mode;
        // What the attacker prints for each connection it opens.
        const char* opened;
        std::vector<const char*> from;
        // Seconds between two connections of one attacker.
        const char* interval;
    };
    const Case cases[] = {
        {"silent, 1,000 a second from the watcher's own address", "silent", "silent", {"127.0.0.1"}, "0.001"},
        {"silent, 500 a second from each of three other addresses", "silent", "silent",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "0.002"},
        {"whole hellos that stall, from four other addresses", "hello-stalls", "stalled",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, "0.002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Studio studio;
        ASSERT_TRUE(studio.listens());
        std::vector<std::unique_ptr<test::HostileWatcherProcess>> attackers;
        for (const char* from : c.from) {
            attackers.push_back(std::make_unique<test::HostileWatcherProcess>(
                studio.log.port(), hostileCode, c.mode, QStringList{"--from", from, "--interval", c.interval}));
            ASSERT_TRUE(attackers.back()->started());
        }
        // The churn is under way: each has opened more than the sharer has
        // places for a handshake.
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(attackers.begin(), attackers.end(), [&](auto& a) { return a->count(c.opened) >= 50; });
        }));
        LoopbackWatcher watcher(studio.log.port());
        ASSERT_TRUE(watcher.settled());
        EXPECT_TRUE(watcher.in());
        EXPECT_EQ(studio.log.watchers().size(), 1u);
    }
}

// A genuine watcher's tries, one after another, as the application makes
// them: the try that connected, or 0 when none of `most` did.
int triesToConnect(std::uint16_t port, int most) {
    for (int i = 1; i <= most; ++i) {
        LoopbackWatcher watcher(port);
        if (watcher.settled() && watcher.in()) return i;
    }
    return 0;
}

// Strangers' hellos of every kind, at their rate, from one address or
// hundreds, with the sharer's own limits: a watcher that proved the code
// from its address before gets in at its first try through its own lane,
// and a first-time watcher within a few, each address's hellos having an
// equal chance at the open lane whatever the backlog. A peer that hung up
// spends nothing, nor does a failing handshake spend what a watcher of its
// address needs. (Many addresses are taken from 127.0.0.0/8.)
TEST(HostileWatchers, StrangersCannotSpendAWatchersWayIn) {
    constexpr const char* wrongCode = "7KXD-4MPQ-9RTW";
    struct Case {
        const char* name;
        const char* mode;
        const char* code;
        // The attacker's events counted, and how many show it under way.
        std::vector<const char*> counted;
        int underWay;
        const char* from;
        int addresses;
        // Seconds between two of its connections, from all its addresses.
        const char* interval;
        // The watcher connected once from its address before the attack.
        bool provenBefore;
        int tries;
    };
    const Case cases[] = {
        {"whole hellos that hang up, 32 a second from 64 addresses", "hello-hangs-up", hostileCode, {"hung up"}, 96,
         "127.0.1.1", 64, "0.03125", false, 3},
        {"wrong-code handshakes from the watcher's own address, 4 a second, after it connected once", "tries",
         wrongCode, {"failed", "closed"}, 12, "127.0.0.1", 1, "0.25", true, 1},
        {"wrong-code handshakes from the watcher's own address, 4 a second, before it ever connected", "tries",
         wrongCode, {"failed", "closed"}, 12, "127.0.0.1", 1, "0.25", false, 3},
        // A full room of strangers' addresses: a try's hello is drawn with
        // each start of the open lane (20 a second) among some 250
        // addresses while it waits, about one try in two (less on a busy
        // machine), so twelve tries: all of them fail about once in 4,000.
        {"300 addresses each holding a whole hello that stalls, 30 a second", "hello-stalls", hostileCode,
         {"stalled"}, 150, "127.0.1.1", 300, "0.0333", false, 12},
        {"whole hellos, nothing past them, that then hang up, 32 a second from 64 addresses", "hello-then-hangs-up",
         hostileCode, {"hung up"}, 96, "127.0.1.1", 64, "0.03125", false, 3},
        // Stalled hellos are as good as a watcher's until a handshake is
        // tried: those of its address are drawn from at random, most tries
        // get in (five of six in the bench), so six tries.
        {"whole hellos that stall from the watcher's own address, 4 a second, after it connected once",
         "hello-stalls", hostileCode, {"stalled"}, 12, "127.0.0.1", 1, "0.25", true, 6},
        {"whole hellos that stall from the watcher's own address, 4 a second, before it ever connected",
         "hello-stalls", hostileCode, {"stalled"}, 12, "127.0.0.1", 1, "0.25", false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Studio studio;
        ASSERT_TRUE(studio.listens());
        if (c.provenBefore) {
            LoopbackWatcher once(studio.log.port());
            ASSERT_TRUE(once.settled());
            ASSERT_TRUE(once.in());
        }
        ASSERT_TRUE(test::waitUntil([&] { return studio.log.watchers().empty(); }));
        test::HostileWatcherProcess attacker(studio.log.port(), c.code, c.mode,
                                             QStringList{"--from", c.from, "--addresses", QString::number(c.addresses),
                                                         "--interval", c.interval});
        ASSERT_TRUE(attacker.started());
        ASSERT_TRUE(test::waitUntil([&] {
            int events = 0;
            for (const char* kind : c.counted) events += attacker.count(kind);
            return events >= c.underWay;
        }));
        const int tries = triesToConnect(studio.log.port(), c.tries);
        EXPECT_GE(tries, 1) << "none of " << c.tries << " tries connected";
    }
}

// A paired peer with four addresses, four connections from each, holds
// every place with ready connections: a watcher from an address holding
// nothing takes the place of the newest connection of an address holding
// the most, and the peer cannot take it back from an address that still
// holds more than the watcher's.
TEST(HostileWatchers, ANewcomerTakesAPlaceFromAPeerHoldingEveryOne) {
    Studio studio;
    ASSERT_TRUE(studio.listens());
    std::vector<std::unique_ptr<test::RawTlsSocket>> held;
    auto holdFrom = [&](const QString& from) {
        auto socket = std::make_unique<test::RawTlsSocket>(hostileCode);
        socket->bind(QHostAddress(from), 0);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), studio.log.port());
        held.push_back(std::move(socket));
    };
    for (int address = 2; address <= 5; ++address)
        for (int i = 0; i < 4; ++i) {
            holdFrom(QStringLiteral("127.0.0.%1").arg(address));
            const std::size_t count = held.size();
            ASSERT_TRUE(test::waitUntil([&] { return studio.log.watchers().size() == count; }));
        }
    auto heldFrom = [&](const std::string& address) {
        int count = 0;
        for (const auto& watcher : studio.log.watchers()) count += watcher.address == address;
        return count;
    };

    auto idsFrom = [&](const std::string& address) {
        std::vector<std::int64_t> ids;
        for (const auto& w : studio.log.watchers())
            if (w.address == address) ids.push_back(w.id);
        return ids;
    };
    std::map<std::string, std::vector<std::int64_t>> before;
    for (int address = 2; address <= 5; ++address)
        before["127.0.0." + std::to_string(address)] = idsFrom("127.0.0." + std::to_string(address));

    LoopbackWatcher watcher(studio.log.port());
    ASSERT_TRUE(watcher.settled());
    EXPECT_TRUE(watcher.in());
    ASSERT_TRUE(test::waitUntil([&] { return heldFrom("127.0.0.1") == 1; }));
    EXPECT_EQ(studio.log.watchers().size(), 16u);
    // The newest of one address went, and its older three stay.
    std::string gaveWay;
    for (const auto& [address, ids] : before)
        if (heldFrom(address) == 3) gaveWay = address;
    ASSERT_FALSE(gaveWay.empty());
    EXPECT_EQ(idsFrom(gaveWay), std::vector<std::int64_t>(before[gaveWay].begin(), before[gaveWay].end() - 1));

    // The peer, back from the address that gave way, holds three already:
    // it is turned away while the others hold four.
    holdFrom(QString::fromStdString(gaveWay));
    bool closed = false;
    QObject::connect(held.back().get(), &QAbstractSocket::disconnected, [&] { closed = true; });
    QObject::connect(held.back().get(), &QAbstractSocket::errorOccurred, [&] { closed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return closed; }));
    EXPECT_EQ(heldFrom(gaveWay), 3);
    EXPECT_EQ(heldFrom("127.0.0.1"), 1);
    EXPECT_FALSE(watcher.log.ended());
}

// A peer has a short while to send its hello whole, however it starts.
TEST(HostileWatchers, APeerWhoseHelloIsNotWholeIsLetGoAfterItsHelloTime) {
    struct Case {
        const char* name;
        QByteArray sent;
    };
    const Case cases[] = {
        {"says nothing", {}},
        {"sends one byte", QByteArray("\x16", 1)},
        {"sends a record header", QByteArray("\x16\x03\x01\x00\xc8", 5)},
        {"sends part of a record", QByteArray("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteServer::Limits limits;
        limits.helloSeconds = 0.5;
        limits.handshakeSeconds = 600;
        // Taken at once, as where the kernel refuses the listening socket's
        // filter: a peer that says nothing is otherwise never taken.
        limits.silentSeconds = 0;
        Studio studio(limits);
        ASSERT_TRUE(studio.listens());
        bool closed = false;
        QTcpSocket peer;
        QObject::connect(&peer, &QAbstractSocket::disconnected, [&] { closed = true; });
        QObject::connect(&peer, &QAbstractSocket::connected, [&] { peer.write(c.sent); });
        peer.connectToHost(QHostAddress::LocalHost, studio.log.port());
        ASSERT_TRUE(test::waitUntil([&] { return closed; }));
        EXPECT_TRUE(test::waitUntil([&] { return studio.log.connections == 0; }));
    }
}

// A paired watcher that hangs up and reconnects in a loop finishes a few
// handshakes from its address, then one per refill; the rest are turned
// away before any TLS work.
TEST(HostileWatchers, AnAddressFinishesAFewHandshakesAndThenOneAtATime) {
    RemoteServer::Limits limits;
    limits.handshakesPerAddress = 3;
    limits.handshakeRefillSeconds = 10;
    auto clock = std::make_shared<ManualClock>();
    auto options = Studio::options(limits);
    options.clock = clock;
    test::ServerLog serverLog;
    RemoteServer server(options);
    serverLog.attach(server);
    server.start();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

    test::HostileWatcherProcess attacker(serverLog.port(), hostileCode, "reconnect");
    ASSERT_TRUE(attacker.started());
    ASSERT_TRUE(test::waitUntil([&] { return attacker.count("closed") >= 20 || attacker.count("handshake") > 3; }));
    EXPECT_EQ(attacker.count("handshake"), 3);
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.ready.size() == 3; }));
    clock->advance(10);
    ASSERT_TRUE(test::waitUntil([&] { return attacker.count("handshake") == 4; }));
    const int closedBefore = attacker.count("closed");
    ASSERT_TRUE(test::waitUntil([&] { return attacker.count("closed") >= closedBefore + 20; }));
    EXPECT_EQ(attacker.count("handshake"), 4);
}

// A paired peer reconnecting in a loop from several addresses: together
// they finish only the handshakes all addresses may finish (and those under
// way as the last ran out), then one per refill; a watcher from another
// address then gets in as the allowance refills.
TEST(HostileWatchers, AllAddressesTogetherFinishAFewHandshakes) {
    RemoteServer::Limits limits;
    limits.handshakesPerAddress = 5;
    limits.allHandshakes = 16;
    // A hello waiting for the allowance, with the clock standing still, goes
    // at its time, and the next comes.
    limits.handshakeSeconds = 1;
    auto clock = std::make_shared<ManualClock>();
    auto options = Studio::options(limits);
    options.clock = clock;
    test::ServerLog serverLog;
    RemoteServer server(options);
    serverLog.attach(server);
    server.start();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

    // Four addresses may finish twenty, more than all may together.
    std::vector<std::unique_ptr<test::HostileWatcherProcess>> attackers;
    auto handshakes = [&] {
        int all = 0;
        for (auto& attacker : attackers) all += attacker->count("handshake");
        return all;
    };
    for (int address = 2; address <= 5; ++address) {
        attackers.push_back(std::make_unique<test::HostileWatcherProcess>(
            serverLog.port(), hostileCode, "reconnect", QStringList{"--from", QStringLiteral("127.0.0.%1").arg(address)}));
        ASSERT_TRUE(attackers.back()->started());
    }
    // Every address turned away, or let go unanswered, a few times over:
    // all that may finish has.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(attackers.begin(), attackers.end(), [](auto& a) { return a->count("closed") >= 3; });
    }));
    const int finished = handshakes();
    EXPECT_GE(finished, limits.allHandshakes);
    EXPECT_LE(finished, limits.allHandshakes + int(attackers.size()));
    attackers.clear();
    ASSERT_TRUE(test::waitUntil([&] { return server.waitingHellos() == 0; }));

    clock->advance(limits.allHandshakeRefillSeconds * (finished - limits.allHandshakes + 1));
    LoopbackWatcher watcher(serverLog.port());
    ASSERT_TRUE(watcher.settled());
    EXPECT_TRUE(watcher.in());
}

// The watchers of one IPv6 network share its /64 (link-local ones all of
// fe80::/64): each address has places and welcomes of its own. Five
// watchers of one /64 watch at once (one address holds four at most), and
// a paired peer reconnecting in a loop from one address spends that
// address's welcomes, not its neighbours'. (Each watcher dials its own
// address, which the kernel then gives its connection as the source.)
TEST(HostileWatchers, EachIPv6AddressHasItsOwnPlacesAndWelcomes) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    for (int host = 1; host <= 6; ++host)
        ASSERT_TRUE(ns.ip({"-6", "address", "add", QStringLiteral("fd00:66::%1/64").arg(host).toStdString(), "dev",
                           "lo", "nodad"}))
            << ns.reason();
    RemoteServer::Limits limits;
    limits.handshakesPerAddress = 2;
    auto clock = std::make_shared<ManualClock>();
    auto options = Studio::options(limits);
    options.clock = clock;
    test::ServerLog serverLog;
    RemoteServer server(options);
    serverLog.attach(server);
    server.start();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

    std::vector<std::unique_ptr<RemoteClient>> watchers;
    std::vector<std::unique_ptr<test::ClientLog>> logs;
    for (int host = 1; host <= 5; ++host) {
        const std::string address = QStringLiteral("fd00:66::%1").arg(host).toStdString();
        watchers.push_back(std::make_unique<RemoteClient>(RemoteEndpoint::hostPort(address, serverLog.port()),
                                                          hostileCode, test::readySeconds));
        logs.push_back(std::make_unique<test::ClientLog>());
        logs.back()->attach(*watchers.back());
        watchers.back()->start();
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(logs.begin(), logs.end(), [](auto& log) { return log->connected() || log->ended(); });
    }));
    for (const auto& log : logs) EXPECT_TRUE(log->connected() && !log->ended());
    std::set<std::string> seen;
    for (const auto& watcher : serverLog.watchers()) seen.insert(watcher.address);
    EXPECT_EQ(seen.size(), 5u);
    watchers.clear();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().empty(); }));

    test::HostileWatcherProcess peer(serverLog.port(), hostileCode, "reconnect", QStringList{"--from", "fd00:66::6"},
                                     QStringLiteral("fd00:66::1"));
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(test::waitUntil([&] { return peer.count("closed") >= 20; }));
    EXPECT_EQ(peer.count("handshake"), limits.handshakesPerAddress);

    // Its neighbour's second welcome is still there.
    test::ClientLog log;
    RemoteClient watcher(RemoteEndpoint::hostPort("fd00:66::1", serverLog.port()), hostileCode, test::readySeconds);
    log.attach(watcher);
    watcher.start();
    ASSERT_TRUE(test::waitUntil([&] { return log.connected() || log.ended(); }));
    EXPECT_TRUE(log.connected());
    ASSERT_FALSE(serverLog.watchers().empty());
    EXPECT_EQ(serverLog.watchers().back().address, "fd00:66::1");
}

QSslConfiguration withCurve(const char* curve) {
    auto tls = RemoteWire::tlsConfiguration();
    tls.setEllipticCurves({QSslEllipticCurve::fromShortName(QString::fromLatin1(curve))});
    return tls;
}

// How one TLS peer's handshake with the sharer ended.
enum class Handshake { done, failed, closedUnanswered };

Handshake handshakeWith(std::uint16_t port, const std::string& code, const QSslConfiguration& tls) {
    test::RawTlsSocket peer(code, tls);
    std::optional<Handshake> ended;
    QObject::connect(&peer, &QSslSocket::encrypted, [&] { ended = Handshake::done; });
    QObject::connect(&peer, &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        if (!ended)
            ended = error == QAbstractSocket::SslHandshakeFailedError ? Handshake::failed : Handshake::closedUnanswered;
    });
    peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!test::waitUntil([&] { return ended.has_value(); })) return Handshake::closedUnanswered;
    return *ended;
}

// The key is exchanged on X25519 or P-256: a peer that offers only a
// costlier curve fails at once, before any key is computed.
TEST(HostileWatchers, TheKeyIsExchangedOnX25519OrP256Only) {
    struct Case {
        const char* curve;
        Handshake ends;
    };
    const Case cases[] = {
        {"X25519", Handshake::done},
        {"prime256v1", Handshake::done},
        {"secp384r1", Handshake::failed},
        {"secp521r1", Handshake::failed},
    };
    Studio studio;
    ASSERT_TRUE(studio.listens());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        EXPECT_EQ(handshakeWith(studio.log.port(), hostileCode, withCurve(c.curve)), c.ends);
    }
}

// A failing handshake (a peer without the code, or one offering a curve it
// may not use) spends the open lane's allowance, never what a watcher of
// its address needs: however many fail from an address, a watcher from it
// gets in. From then on the address is proven, and what fails from it spends
// its allowance of failures first, then what is left of the open lane's;
// once both are spent, the next hello waits for them, unanswered.
TEST(HostileWatchers, FailingHandshakesSpendTheOpenLaneNotTheirAddress) {
    struct Case {
        const char* name;
        std::string code;
        QSslConfiguration tls;
    };
    const Case cases[] = {
        {"the wrong code", "7KXD-4MPQ-9RTW", RemoteWire::tlsConfiguration()},
        {"only P-384 offered", hostileCode, withCurve("secp384r1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteServer::Limits limits;
        limits.openHandshakes = 3 * limits.handshakesPerAddress;
        limits.handshakeSeconds = 1;
        auto clock = std::make_shared<ManualClock>();
        auto options = Studio::options(limits);
        options.clock = clock;
        test::ServerLog serverLog;
        RemoteServer server(options);
        serverLog.attach(server);
        server.start();
        ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

        for (int i = 0; i < 2 * limits.handshakesPerAddress; ++i)
            ASSERT_EQ(handshakeWith(serverLog.port(), c.code, c.tls), Handshake::failed) << i;
        LoopbackWatcher meanwhile(serverLog.port());
        ASSERT_TRUE(meanwhile.settled());
        EXPECT_TRUE(meanwhile.in());

        const int left = limits.provenFailures + limits.openHandshakes - 2 * limits.handshakesPerAddress - 1;
        for (int i = 0; i < left; ++i)
            ASSERT_EQ(handshakeWith(serverLog.port(), c.code, c.tls), Handshake::failed) << i;
        EXPECT_EQ(handshakeWith(serverLog.port(), c.code, c.tls), Handshake::closedUnanswered);
    }
}

// The owner hears of one history request of a watcher at a time, the next
// once the answer to the last has left and the watcher has acknowledged it.
// Only the newest of those that come meanwhile waits: each it replaces is
// answered at once without a slice, so every request is answered. Past the
// watcher's allowance the newest waits for it, and is still replaced by a
// newer one.
TEST(HostileWatchers, HistoryRequestsReachTheOwnerOneAtATime) {
    RemoteServer::Limits limits;
    limits.requestBurst = 8;
    limits.requestRefillSeconds = 1;
    auto clock = std::make_shared<ManualClock>();
    auto options = Studio::options(limits);
    options.clock = clock;
    test::ServerLog serverLog;
    RemoteServer server(options);
    serverLog.attach(server);
    server.start();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

    test::RawTlsSocket watcher(hostileCode);
    watcher.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));
    const std::int64_t id = serverLog.watchers()[0].id;
    std::uint64_t marker = 0;
    auto ask = [&](std::int64_t first, std::int64_t last) {
        Bytes requests;
        for (std::int64_t i = first; i <= last; ++i) {
            const Bytes frame = RemoteWire::encode(RemoteHistoryRequest{i, Date{0}, Date{3600}, 60, std::nullopt});
            requests.insert(requests.end(), frame.begin(), frame.end());
        }
        // A demand after them: once it is reported, they have all been read,
        // and the owner has heard of every request it will hear of now.
        marker = marker == 16 ? 32 : 16;
        const Bytes demand = RemoteWire::encode(RemoteDemand{std::int64_t(marker)});
        requests.insert(requests.end(), demand.begin(), demand.end());
        watcher.send(requests);
        return test::waitUntil(
            [&] { return !serverLog.demands.empty() && serverLog.demands.back().second == SampleParts(marker); });
    };
    auto frames = [&] { return framesReceived(watcher); };
    // As a watcher does, it acknowledges every frame it receives, while
    // `acknowledges`.
    bool acknowledges = true;
    std::size_t acknowledged = 0;
    auto acknowledge = [&] {
        const std::size_t received = frames().size();
        if (received > acknowledged) watcher.send(Bytes(received - acknowledged, 0x06));
        acknowledged = received;
    };
    QObject::connect(&watcher, &QSslSocket::readyRead, [&] {
        if (acknowledges) acknowledge();
    });
    auto answers = [&] {
        std::vector<std::pair<std::int64_t, bool>> found;
        for (const Bytes& frame : frames()) {
            const RemoteMessage message = RemoteWire::decode(frame);
            if (const auto* history = message.as<RemoteMessage::History>())
                found.emplace_back(history->id, history->slice.has_value());
        }
        return found;
    };
    auto requested = [&] {
        std::vector<std::int64_t> ids;
        for (const auto& [watcherID, request] : serverLog.requests) ids.push_back(request.id);
        return ids;
    };
    auto answer = [&](std::int64_t request) {
        server.send(RemoteMessage::history(request, HistorySlice(Date{0}, Date{3600}, 60)), id);
    };

    // One, then eleven at once: the first goes to the owner, the twelfth
    // waits, and each between is answered at once as the next replaces it
    // (of requests read together, only the newest is ever let through).
    ASSERT_TRUE(ask(1, 1));
    EXPECT_EQ(requested(), std::vector<std::int64_t>{1});
    ASSERT_TRUE(ask(2, 12));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 10; }))
        << answers().size() << " answers, " << frames().size() << " frames, " << watcher.received.size() << " bytes";
    for (std::int64_t i = 2; i <= 11; ++i)
        EXPECT_EQ(answers()[std::size_t(i - 2)], std::make_pair(i, false));
    EXPECT_EQ(requested(), std::vector<std::int64_t>{1});

    // Another message, even a history answer to another id, lets nothing
    // through; the answer that leaves lets the newest through.
    server.send(RemoteMessage::history(99, std::nullopt), id);
    server.send(RemoteMessage::hello(test::sampleHello()), id);
    ASSERT_TRUE(test::waitUntil([&] { return frames().size() == 12; }));
    // No request, only the marker: the acknowledgments before it are read.
    ASSERT_TRUE(ask(1, 0));
    EXPECT_EQ(requested(), std::vector<std::int64_t>{1});
    answer(1);
    ASSERT_TRUE(test::waitUntil([&] { return requested().size() == 2; }));
    EXPECT_EQ(requested().back(), 12);

    // One after another, each asked once the last is answered: six more
    // use up the allowance of eight, with the clock standing still.
    for (std::int64_t next = 13; next <= 18; ++next) {
        answer(next - 1);
        ASSERT_TRUE(ask(next, next));
        ASSERT_TRUE(test::waitUntil([&] { return requested().size() == std::size_t(next - 10); }));
        EXPECT_EQ(requested().back(), next);
    }
    answer(18);
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 19; }));
    // The next waits for the allowance; a newer one replaces it and is
    // answered once a second has passed.
    ASSERT_TRUE(ask(19, 19));
    EXPECT_EQ(requested().size(), 8u);
    ASSERT_TRUE(ask(20, 20));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 20; }));
    EXPECT_EQ(answers().back(), std::make_pair(std::int64_t(19), false));
    EXPECT_EQ(requested().size(), 8u);
    clock->advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return requested().size() == 9; }));
    EXPECT_EQ(requested().back(), 20);

    // An answer that has left but is not acknowledged keeps the next waiting.
    acknowledges = false;
    clock->advance(2);
    answer(20);
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 21; }));
    ASSERT_TRUE(ask(21, 21));
    EXPECT_EQ(requested().size(), 9u);
    acknowledge();
    ASSERT_TRUE(test::waitUntil([&] { return requested().size() == 10; }));
    EXPECT_EQ(requested().back(), 21);
}

// A watcher that changes its mind back and forth as fast as it can send:
// the owner hears its first demand at once, then at most one a second, the
// last one said winning, however many it sends.
TEST(HostileWatchers, ADemandChangingInALoopReachesTheOwnerOnceASecond) {
    // Every frame read at once, whatever the watcher's allowance: what is
    // passed on is the point here.
    RemoteServer::Limits limits;
    limits.inboundItems = 1 << 20;
    limits.inboundBytes = std::int64_t(1) << 30;
    Studio studio(limits);
    ASSERT_TRUE(studio.listens());
    test::ServerLog& serverLog = studio.log;
    test::RawTlsSocket watcher(hostileCode);
    watcher.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));

    QElapsedTimer elapsed;
    elapsed.start();
    Bytes burst;
    for (int i = 0; i < 2000; ++i) {
        const Bytes frame = RemoteWire::encode(RemoteDemand{i % 2 == 0 ? 32 : 16});
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    const Bytes last = RemoteWire::encode(RemoteDemand{1024});
    burst.insert(burst.end(), last.begin(), last.end());
    watcher.send(burst);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !serverLog.demands.empty() && serverLog.demands.back().second == SampleParts(1024); }));
    const double seconds = double(elapsed.elapsed()) / 1000;
    EXPECT_LE(double(serverLog.demands.size()), 2 + seconds / RemoteServer::Limits{}.demandSeconds)
        << serverLog.demands.size() << " demands in " << seconds << " s";
}

// A paired watcher writing demands as fast as the sharer takes them is read
// no faster than its allowance lets, with the clock standing still its
// first allowance and not an item more, then what a second brings back;
// meanwhile another watcher's look-backs reach the owner and are answered.
TEST(HostileWatchers, AWatcherStreamingFramesIsReadNoFasterThanItsAllowance) {
    const RemoteServer::Limits limits;
    auto clock = std::make_shared<ManualClock>();
    auto options = Studio::options(limits);
    options.clock = clock;
    struct Counts {
        std::mutex mutex;
        std::map<std::int64_t, std::int64_t> items;
    };
    auto counts = std::make_shared<Counts>();
    options.itemsRead = [counts](std::int64_t id, std::int64_t items) {
        std::lock_guard lock(counts->mutex);
        counts->items[id] += items;
    };
    auto itemsOf = [counts](std::int64_t id) {
        std::lock_guard lock(counts->mutex);
        return counts->items[id];
    };
    test::ServerLog serverLog;
    RemoteServer server(options);
    serverLog.attach(server);
    server.start();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

    test::HostileWatcherProcess streamer(serverLog.port(), hostileCode, "demands");
    ASSERT_TRUE(streamer.started());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.ready.size() == 1; }));
    const std::int64_t streaming = serverLog.ready[0];
    // Far more than its allowance is on its way.
    ASSERT_TRUE(test::waitUntil([&] { return streamer.count("sent") >= 8; }));
    ASSERT_TRUE(test::waitUntil([&] { return itemsOf(streaming) >= limits.inboundItems; }));

    RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), hostileCode, test::readySeconds);
    test::ClientLog clientLog;
    clientLog.attach(client);
    client.start();
    ASSERT_TRUE(test::waitUntil([&] { return clientLog.connected() || clientLog.ended(); }));
    ASSERT_TRUE(clientLog.connected());
    ASSERT_EQ(serverLog.ready.size(), 2u);
    const std::int64_t genuine = serverLog.ready[1];
    auto lookBack = [&](std::int64_t id) {
        client.request(RemoteHistoryRequest{id, Date{799900000.0}, Date{800000000.0}, 60, std::nullopt});
        if (!test::waitUntil([&] { return !serverLog.requests.empty() && serverLog.requests.back().second.id == id; }))
            return false;
        EXPECT_EQ(serverLog.requests.back().first, genuine);
        server.send(RemoteMessage::history(id, std::nullopt), genuine);
        return test::waitUntil([&] {
            return std::any_of(clientLog.messages.begin(), clientLog.messages.end(), [&](const RemoteMessage& message) {
                const auto* history = message.as<RemoteMessage::History>();
                return history && history->id == id;
            });
        });
    };
    ASSERT_TRUE(lookBack(1));
    EXPECT_EQ(itemsOf(streaming), limits.inboundItems);

    clock->advance(1);
    const auto allowed = limits.inboundItems + std::int64_t(limits.inboundItemsPerSecond);
    ASSERT_TRUE(test::waitUntil([&] { return itemsOf(streaming) >= allowed; }));
    ASSERT_TRUE(lookBack(2));
    EXPECT_EQ(itemsOf(streaming), allowed);
    // Still connected: held back, not let go.
    EXPECT_EQ(streamer.count("let go"), 0);
    client.stop();
}

TEST(HostileWatchers, ABehindWatcherSkipsBroadcastReadingsButGetsTheRest) {
    Studio studio;
    ASSERT_TRUE(studio.listens());
    test::ServerLog& serverLog = studio.log;
    RemoteServer& server = studio.server;

    test::RawTlsSocket watcher(hostileCode);
    watcher.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));
    server.send(RemoteMessage::hello(test::sampleHello()), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !watcher.received.isEmpty(); }));
    // One acknowledgment, made sure to be counted by the demand behind it.
    watcher.send(Bytes{0x06});
    watcher.send(RemoteWire::encode(RemoteDemand{16}));
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.demands.size() == 1; }));

    auto frames = [&] { return framesReceived(watcher); };
    auto frameCount = [&] { return frames().size(); };
    for (int i = 0; i < 10; ++i) server.send(RemoteMessage::reading(test::sampleReading(3)));
    server.send(RemoteMessage::hello(test::sampleHello()), 1);
    // Acknowledged 1 of 1: readings go while 2 or fewer are unacknowledged.
    ASSERT_TRUE(test::waitUntil([&] { return frameCount() == 5; }));
    // A day goes out whatever the flow: once it is in, nothing sent before it
    // is still on its way.
    server.send(RemoteMessage::day({4}), 1);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto all = frames();
        return !all.empty() && RemoteWire::decode(all.back()).messageCase() == RemoteMessage::Case::day;
    }));
    EXPECT_EQ(frameCount(), 6u);
}

TEST(HostileWatchers, AWatcherThatReadsNothingIsLetGoOnceItsUnsentBytesPassTheLimit) {
    RemoteServer::Limits limits;
    limits.unsentBytes = 1 << 20;
    Studio studio(limits);
    ASSERT_TRUE(studio.listens());
    test::ServerLog& serverLog = studio.log;
    RemoteServer& server = studio.server;

    test::RawTlsSocket watcher(hostileCode);
    watcher.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));
    // From here on the watcher takes nothing from its socket, so what is
    // sent fills the kernel's buffers, then the sharer's.
    watcher.setReadBufferSize(1);
    watcher.disconnect(&watcher, &QSslSocket::readyRead, nullptr, nullptr);

    // Frames that do not compress: random bytes as a day's contents.
    std::mt19937 random(5);
    Bytes day(512 * 1024);
    for (int i = 0; i < 200 && !serverLog.watchers().empty(); ++i) {
        for (auto& byte : day) byte = std::uint8_t(random());
        server.send(RemoteMessage::day(day), 1);
        test::settle(1);
    }
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().empty(); }));

    // The server serves the next watcher.
    test::RawTlsSocket next(hostileCode);
    next.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));
}

// A large machine's day is larger than the limit: it goes whole, and what
// follows it at once is measured past it, so a watcher that reads keeps
// its link.
TEST(HostileWatchers, AWatcherThatReadsKeepsItsLinkPastAFrameLargerThanTheLimit) {
    RemoteServer::Limits limits;
    limits.unsentBytes = 1 << 20;
    Studio studio(limits);
    ASSERT_TRUE(studio.listens());
    test::ServerLog& serverLog = studio.log;
    RemoteServer& server = studio.server;

    test::RawTlsSocket watcher(hostileCode);
    watcher.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().size() == 1; }));
    auto frames = [&] { return framesReceived(watcher); };
    const auto arrived = [&](RemoteMessage::Case which) {
        for (const Bytes& frame : frames())
            if (RemoteWire::decode(frame).messageCase() == which) return true;
        return false;
    };

    // Random bytes do not compress: a frame of 3 MiB, then a hello at once.
    std::mt19937 random(7);
    Bytes day(3 << 20);
    for (auto& byte : day) byte = std::uint8_t(random());
    server.send(RemoteMessage::day(day), 1);
    server.send(RemoteMessage::hello(test::sampleHello()), 1);
    ASSERT_TRUE(test::waitUntil([&] {
        return arrived(RemoteMessage::Case::hello) || serverLog.watchers().empty() ||
               watcher.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(arrived(RemoteMessage::Case::day));
    EXPECT_TRUE(arrived(RemoteMessage::Case::hello));
    EXPECT_EQ(serverLog.watchers().size(), 1u);
}

TEST(HostileSharers, EachFrameIsSkippedOrEndsTheLink) {
    const std::string good = json::write(RemoteMessage::hello(test::sampleHello()).toJson());
    Bytes zeros(std::size_t(RemoteWire::maxMessageContent) + 1, '0');
    std::mt19937 random(3);
    Bytes noise(4096);
    for (auto& byte : noise) byte = std::uint8_t(random());
    struct Case {
        const char* name;
        Bytes frame;
        bool ends;
    };
    const Case cases[] = {
        {"inflates past 32 MiB", messageFrame(Compression::compress(zeros)), false},
        {"corrupt LZFSE", messageFrame(noise), false},
        {"two case keys", messageFrame(compressedText(R"({"day":{"_0":""},"history":{"id":1}})")), false},
        {"no case key", messageFrame(compressedText(R"({"goodbye":{}})")), false},
        {"empty frame", messageFrame({}), false},
        {"frame over 64 MiB", Bytes{0x04, 0x00, 0x00, 0x01}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawServer sharer(std::string{hostileCode});
        test::ClientLog log;
        RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", sharer.serverPort()), hostileCode, test::readySeconds);
        log.attach(client);
        client.start();
        ASSERT_TRUE(test::waitUntil([&] { return log.connected(); }));
        ASSERT_EQ(sharer.accepted.size(), 1u);
        auto* peer = static_cast<test::RawTlsSocket*>(sharer.accepted[0]);
        peer->send(c.frame);
        peer->send(messageFrame(compressedText(good)));
        if (c.ends) {
            ASSERT_TRUE(test::waitUntil([&] { return log.ended(); }));
            EXPECT_EQ(log.states.back(), ClientState::failed(Failure::of(Failure::Kind::notTavrick)));
            EXPECT_TRUE(log.messages.empty());
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return log.messages.size() == 1 && peer->received.size() == 2; }));
        // Both frames acknowledged, the bad one before it was understood.
        EXPECT_EQ(peer->received, QByteArray("\x06\x06"));
        EXPECT_EQ(json::write(log.messages[0].toJson()), good);
        EXPECT_FALSE(log.ended());
    }
}

// A client connected to a sharer of the test's own making, which says what
// the test makes it say.
struct SharerRig {
    test::RawServer sharer{std::string{hostileCode}};
    test::ClientLog log;
    RemoteClient client;

    explicit SharerRig(RemoteClient::Limits limits = {})
        : client(RemoteEndpoint::hostPort("127.0.0.1", sharer.serverPort()), hostileCode, test::readySeconds, limits) {
        log.attach(client);
        client.start();
    }
    bool connected() { return test::waitUntil([&] { return log.connected() && sharer.accepted.size() == 1; }); }
    test::RawTlsSocket& peer() { return *static_cast<test::RawTlsSocket*>(sharer.accepted.at(0)); }
    void say(const RemoteMessage& message) { peer().send(RemoteWire::encode(message)); }
    std::size_t countOf(RemoteMessage::Case messageCase) const {
        return std::size_t(std::count_if(log.messages.begin(), log.messages.end(),
                                         [&](const RemoteMessage& m) { return m.messageCase() == messageCase; }));
    }
};

TEST(HostileSharers, OnlyTheHistoryAnswersAskedForAreHandedOn) {
    SharerRig rig;
    ASSERT_TRUE(rig.connected());
    const HistorySlice slice(Date{800000000.0}, Date{800003600.0}, 60);
    rig.say(RemoteMessage::history(1, slice));
    rig.client.request(RemoteHistoryRequest{5, Date{800000000.0}, Date{800003600.0}, 60, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] {
        RemoteWire::Inbound inbound;
        const QByteArray& bytes = rig.peer().received;
        auto batch = inbound.append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())));
        return batch && batch->requests.size() == 1;
    }));
    // Answered once; the same answer again, or one to another id, is nobody's.
    rig.say(RemoteMessage::history(5, slice));
    rig.say(RemoteMessage::history(5, slice));
    rig.say(RemoteMessage::history(6, slice));
    rig.say(RemoteMessage::hello(test::sampleHello()));
    ASSERT_TRUE(test::waitUntil([&] { return rig.countOf(RemoteMessage::Case::hello) == 1; }));
    ASSERT_EQ(rig.countOf(RemoteMessage::Case::history), 1u);
    EXPECT_EQ(rig.log.messages[0].as<RemoteMessage::History>()->id, 5);
}

// However fast a sharer sends, the owner's thread gets at most one batch a
// turn of its event loop, and of a flood of readings the newest.
TEST(HostileSharers, AFloodOfReadingsReachesTheOwnerAtMostOneATurn) {
    SharerRig rig;
    ASSERT_TRUE(rig.connected());
    test::TurnCounter turns;
    std::vector<int> turnsOfReadings;
    QObject::connect(&rig.client, &RemoteClient::messageReceived, [&](const RemoteMessage& message) {
        if (message.as<RemoteMessage::Reading>()) turnsOfReadings.push_back(turns.turns());
    });
    constexpr int flood = 500;
    Bytes frames;
    for (int i = 0; i <= flood; ++i) {
        const Bytes frame = RemoteWire::encode(RemoteMessage::reading(test::sampleReading(3, Date{800000000.0 + i})));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    rig.peer().send(frames);
    ASSERT_TRUE(test::waitUntil([&] {
        return !rig.log.messages.empty() && rig.log.messages.back().as<RemoteMessage::Reading>() &&
               rig.log.messages.back().as<RemoteMessage::Reading>()->reading.date == Date{800000000.0 + flood};
    }));
    EXPECT_LE(turnsOfReadings.size(), std::size_t(flood) + 1);
    EXPECT_TRUE(std::adjacent_find(turnsOfReadings.begin(), turnsOfReadings.end(), std::greater_equal<int>()) ==
                turnsOfReadings.end())
        << "two readings were handed on in one turn";
    EXPECT_FALSE(rig.log.ended());
}

// A sharer that reads nothing of what it is sent would grow the watcher's
// buffers of acknowledgments without end: the link ends past the limit.
TEST(HostileSharers, ASharerThatReadsNothingIsLetGo) {
    RemoteClient::Limits limits;
    limits.unsentBytes = 64 << 10;
    SharerRig rig(limits);
    ASSERT_TRUE(rig.connected());
    rig.peer().setReadBufferSize(1);
    rig.peer().disconnect(&rig.peer(), &QSslSocket::readyRead, nullptr, nullptr);
    // Empty frames, each acknowledged, as many as it takes.
    for (int i = 0; i < 1000 && !rig.log.ended(); ++i) {
        if (rig.peer().bytesToWrite() < (256 << 10)) rig.peer().send(Bytes(64 << 10, 0));
        test::settle(1);
    }
    ASSERT_TRUE(test::waitUntil([&] { return rig.log.ended(); }));
    EXPECT_EQ(rig.log.states.back(), ClientState::failed(Failure::of(Failure::Kind::noAnswer)));
}

// A sharer that announces a frame and then trickles it, or falls silent,
// would keep the link up with stale readings.
TEST(HostileSharers, AFrameNotCompleteInTimeEndsTheLink) {
    RemoteClient::Limits limits;
    limits.frameSeconds = 1;
    SharerRig rig(limits);
    ASSERT_TRUE(rig.connected());
    rig.say(RemoteMessage::hello(test::sampleHello()));
    ASSERT_TRUE(test::waitUntil([&] { return rig.log.messages.size() == 1; }));
    rig.peer().send(Bytes{0, 0, 1, 0, 1, 2, 3});
    ASSERT_TRUE(test::waitUntil([&] { return rig.log.ended(); }));
    EXPECT_EQ(rig.log.states.back(), ClientState::failed(Failure::of(Failure::Kind::noAnswer)));
}

// Log lines of the link's category, from any thread, while it lives.
class RemoteLogLines {
public:
    RemoteLogLines() {
        counted_ = 0;
        previous_ = qInstallMessageHandler(&RemoteLogLines::handle);
    }
    ~RemoteLogLines() { qInstallMessageHandler(previous_); }
    int count() const { return counted_; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString&) {
        if (context.category && std::string_view(context.category) == logRemote().categoryName()) ++counted_;
    }
    static inline std::atomic<int> counted_{0};
    QtMessageHandler previous_ = nullptr;
};

// Frames of some kilobytes that inflate past 32 MiB, and a flood of tiny
// ones that do not decode: each is given up at its first step, the message
// behind them comes through, and the log says so in one line, not one a
// frame.
TEST(HostileSharers, BombsAndBadFramesCostAStepEachAndALogLineInAll) {
    SharerRig rig;
    ASSERT_TRUE(rig.connected());
    constexpr int bombs = 40;
    constexpr int badFrames = 2000;
    const Bytes bomb = messageFrame(compressedText(repeatedText("[],", (33 << 20) / 3)));
    const Bytes bad = messageFrame(compressedText("?"));
    Bytes frames;
    for (int i = 0; i < bombs; ++i) frames.insert(frames.end(), bomb.begin(), bomb.end());
    for (int i = 0; i < badFrames; ++i) frames.insert(frames.end(), bad.begin(), bad.end());

    RemoteLogLines lines;
    const std::uint64_t before = Compression::inflatedBytes();
    rig.peer().send(frames);
    rig.say(RemoteMessage::hello(test::sampleHello()));
    ASSERT_TRUE(test::waitUntil([&] { return rig.countOf(RemoteMessage::Case::hello) == 1; }));
    EXPECT_LE(Compression::inflatedBytes() - before, std::uint64_t(bombs + badFrames + 1) * Compression::inflateChunkSize);
    EXPECT_LE(lines.count(), 1);
    EXPECT_FALSE(rig.log.ended());
}

// A watcher deleted while frames wait to be decoded leaves them: its thread
// stops between two frames (or two steps of one), not once it has decoded
// all it had.
TEST(HostileSharers, AClientDeletedMidChunkDecodesNoFurther) {
    test::RawServer sharer(std::string{hostileCode});
    auto client = std::make_unique<RemoteClient>(RemoteEndpoint::hostPort("127.0.0.1", sharer.serverPort()),
                                                 hostileCode, test::readySeconds);
    test::ClientLog log;
    log.attach(*client);
    client->start();
    ASSERT_TRUE(test::waitUntil([&] { return log.connected() && sharer.accepted.size() == 1; }));
    auto& peer = *static_cast<test::RawTlsSocket*>(sharer.accepted[0]);
    // Answers awaited, each of 16 MiB that reads to its end, all in one
    // chunk.
    constexpr int answers = 8;
    constexpr std::size_t answerBytes = std::size_t(16) << 20;
    for (int id = 1; id <= answers; ++id)
        client->request(RemoteHistoryRequest{id, Date{800000000.0}, Date{800003600.0}, 60, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] {
        RemoteWire::Inbound inbound;
        auto batch = inbound.append(std::span(reinterpret_cast<const std::uint8_t*>(peer.received.data()),
                                              std::size_t(peer.received.size())));
        return batch && batch->requests.size() == std::size_t(answers);
    }));
    Bytes frames;
    for (int id = 1; id <= answers; ++id) {
        // Values a kilobyte apart: no run of white space is long enough to
        // be refused as one text, so each answer reads to its end.
        constexpr std::size_t apart = 1024;
        std::string text = R"({"history":{"id":)" + std::to_string(id) + R"(,"pad":[0)";
        text.reserve(answerBytes + apart);
        while (text.size() < answerBytes) text += std::string(apart - 2, ' ') + ",0";
        text += "]}}";
        const Bytes frame = messageFrame(compressedText(text));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    ASSERT_LT(frames.size(), std::size_t(1) << 20);
    const std::uint64_t before = Compression::inflatedBytes();
    peer.send(frames);
    // A megabyte out: the chunk is in, and its first frame being decoded
    // (the acknowledgments leave only once the thread is back in its loop).
    ASSERT_TRUE(test::waitUntil([&] { return Compression::inflatedBytes() - before >= (std::size_t(1) << 20); }));
    client.reset();
    ASSERT_TRUE(test::waitUntil([] { return DetachedThreads::running() == 0; }));
    EXPECT_LT(Compression::inflatedBytes() - before, std::uint64_t(3) * answerBytes);
}

// While an answer is awaited only that answer may be large: a hello padded
// with two million `{}` is refused at its kind's budget, and an answer
// nobody asked for is skipped at its first step, however large.
TEST(HostileSharers, OnlyTheAwaitedAnswerIsLetInLarge) {
    SharerRig rig;
    ASSERT_TRUE(rig.connected());
    rig.client.request(RemoteHistoryRequest{5, Date{800000000.0}, Date{800003600.0}, 60, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return !rig.peer().received.isEmpty(); }));
    std::string padded = json::write(RemoteMessage::hello(test::sampleHello()).toJson());
    padded.insert(padded.size() - 3, R"(,"pad":[)" + repeatedText("{},", 2000000) + "{}]");
    const std::string stray = R"({"history":{"id":6,"pad":[)" + repeatedText("{},", 2000000) + "{}]}}";
    const std::uint64_t before = Compression::inflatedBytes();
    rig.peer().send(messageFrame(compressedText(padded)));
    rig.peer().send(messageFrame(compressedText(stray)));
    rig.say(RemoteMessage::history(5, std::nullopt));
    rig.say(RemoteMessage::hello(test::sampleHello()));
    ASSERT_TRUE(test::waitUntil([&] { return rig.countOf(RemoteMessage::Case::hello) == 1; }));
    ASSERT_EQ(rig.log.messages.size(), 2u);
    EXPECT_EQ(rig.log.messages[0].as<RemoteMessage::History>()->id, 5);
    EXPECT_LE(Compression::inflatedBytes() - before, RemoteWire::helloBytes * 2 + 4 * Compression::inflateChunkSize);
}

// The first frame that answers a request is its one attempt, whatever comes
// of reading it. A sharer that sends a bomb as the answer the watcher awaits
// (1.2 MB of `{}` that never ends well: two million would cost a sanitized
// build long) has it read within the answers' budget once: the same bomb
// again, as the same answer, is skipped at its first step, and so is a good
// answer after it. The wait ends with the first, without a slice.
TEST(HostileSharers, AnAwaitedAnswerIsReadOnceWhateverComesOfIt) {
    SharerRig rig;
    ASSERT_TRUE(rig.connected());
    rig.client.request(RemoteHistoryRequest{5, Date{800000000.0}, Date{800003600.0}, 60, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return !rig.peer().received.isEmpty(); }));
    const Bytes bomb =
        messageFrame(compressedText(R"({"history":{"id":5,"pad":[)" + repeatedText("{},", 400000) + "{}]}"));
    // Once a hello after them is handed on, every frame before it was read.
    auto readUpTo = [&](std::size_t hellos) {
        rig.say(RemoteMessage::hello(test::sampleHello()));
        return test::waitUntil([&] { return rig.countOf(RemoteMessage::Case::hello) == hellos; });
    };

    rig.peer().send(bomb);
    ASSERT_TRUE(readUpTo(1));
    ASSERT_EQ(rig.countOf(RemoteMessage::Case::history), 1u);
    EXPECT_EQ(rig.log.messages[0].as<RemoteMessage::History>()->id, 5);
    EXPECT_FALSE(rig.log.messages[0].as<RemoteMessage::History>()->slice.has_value());

    const std::uint64_t before = Compression::inflatedBytes();
    rig.peer().send(bomb);
    rig.say(RemoteMessage::history(5, HistorySlice(Date{800000000.0}, Date{800003600.0}, 60)));
    ASSERT_TRUE(readUpTo(2));
    EXPECT_LE(Compression::inflatedBytes() - before, RemoteWire::helloBytes + 4 * Compression::inflateChunkSize);
    EXPECT_EQ(rig.countOf(RemoteMessage::Case::history), 1u);
}

// Culprit minutes whose tables name a hundred thousand apps, arriving while
// the thread that owns the client is busy: they wait for it in the client's
// inbox, and what waits there is held to a few megabytes, however many come.
TEST(HostileSharers, PathLadenCulpritMinutesWaitingForABusyOwnerHoldLittle) {
    test::RawServer sharer{std::string{hostileCode}};
    // The owner's thread: the client lives there, and the test holds it.
    QThread ownerThread;
    ownerThread.start();
    QObject onOwner;
    onOwner.moveToThread(&ownerThread);
    std::atomic<bool> connected{false};
    std::atomic<int> hellos{0};
    std::atomic<int> minutes{0};
    RemoteClient* client = nullptr;
    QMetaObject::invokeMethod(
        &onOwner,
        [&] {
            client = new RemoteClient(RemoteEndpoint::hostPort("127.0.0.1", sharer.serverPort()), hostileCode,
                                      test::readySeconds);
            QObject::connect(client, &RemoteClient::stateChanged, [&](const RemoteClient::State& state) {
                if (state.kind == RemoteClient::State::Kind::connected) connected = true;
            });
            QObject::connect(client, &RemoteClient::messageReceived, [&](const RemoteMessage& message) {
                if (message.as<RemoteHello>()) ++hellos;
                if (message.as<RemoteMessage::Culprits>()) ++minutes;
            });
            client->start();
        },
        Qt::BlockingQueuedConnection);
    const bool up = test::waitUntil([&] { return connected.load() && sharer.accepted.size() == 1; });

    std::map<std::string, std::string> paths;
    for (int i = 0; i < 100000; ++i) {
        const std::string number = std::to_string(1000000 + i);
        paths.emplace_hint(paths.end(), "App " + number, "/usr/share/applications/app-" + number + ".desktop");
    }
    const Bytes minute = RemoteWire::encode(RemoteMessage::culprits(test::sampleCulprits(), std::move(paths)));
    test::HeapPeak::start();
    const std::int64_t atRest = test::HeapPeak::current();
    std::int64_t peak = 0;
    // The minutes sent while the owner is held; false when the sharer's
    // side got stuck.
    auto attack = [&] {
        test::Gate busy;
        QMetaObject::invokeMethod(&onOwner, busy.waiter(), Qt::QueuedConnection);
        auto& peer = *static_cast<test::RawTlsSocket*>(sharer.accepted[0]);
        const qsizetype before = peer.received.size();
        // One at a time: a minute is sent once the one before it is
        // acknowledged, so only one is ever on its way.
        constexpr int count = 16;
        for (int i = 1; i <= count; ++i) {
            peer.send(minute);
            if (!test::waitUntil([&] { return peer.received.size() >= before + i; })) return false;
        }
        // A hello read after them: once it is acknowledged, every minute has
        // been decoded and waits, or was dropped.
        peer.send(RemoteWire::encode(RemoteMessage::hello(test::sampleHello())));
        if (!test::waitUntil([&] { return peer.received.size() >= before + count + 1; })) return false;
        peak = test::HeapPeak::peak() - atRest;
        return true;
    };
    const bool attacked = up && attack();
    const bool handedOn = test::waitUntil([&] { return hellos.load() == 1; });
    QMetaObject::invokeMethod(&onOwner, [&] { delete client; }, Qt::BlockingQueuedConnection);
    ownerThread.quit();
    ownerThread.wait();
    ASSERT_TRUE(up);
    ASSERT_TRUE(attacked);
    EXPECT_TRUE(handedOn);
    if (test::HeapPeak::available()) {
        EXPECT_LT(peak, std::int64_t(32) << 20) << "the watcher's heap grew by " << peak / 1048576 << " MiB";
    }
}

// A sharer sends a day as a watcher arrives, and may send another later
// on: two days are read in a row (one that does not decode, then a good
// one), then one a minute; a stream of them in between, each up to 32 MiB,
// is skipped at its first step.
TEST(HostileSharers, DaysAreReadTwoInARowThenOneAMinute) {
    auto clock = std::make_shared<ManualClock>();
    RemoteClient::Limits limits;
    limits.clock = clock;
    SharerRig rig(limits);
    ASSERT_TRUE(rig.connected());
    // A hello after the frames: once it is handed on, so is every frame
    // before it that was kept.
    std::size_t hellos = 0;
    auto handled = [&] {
        rig.say(RemoteMessage::hello(test::sampleHello()));
        ++hellos;
        return test::waitUntil([&] { return rig.countOf(RemoteMessage::Case::hello) == hellos; });
    };
    auto dayFrom = [](const std::string& path) {
        const std::string payload = R"({"series":[],"culprits":[],"paths":{"App":")" + path + R"("}})";
        return RemoteMessage::day(Bytes(payload.begin(), payload.end()));
    };
    auto daysRead = [&] {
        std::vector<std::string> paths;
        for (const auto& message : rig.log.messages)
            if (const auto* day = message.as<RemoteMessage::Day>()) paths.push_back(day->content->paths.at("App"));
        return paths;
    };

    const std::string junk = R"({"series":)";
    rig.say(RemoteMessage::day(Bytes(junk.begin(), junk.end())));
    rig.say(dayFrom("/first"));
    ASSERT_TRUE(handled());
    EXPECT_EQ(daysRead(), std::vector<std::string>{"/first"});

    constexpr int stream = 10;
    const Bytes large = RemoteWire::encode(RemoteMessage::day(Bytes(std::size_t(4) << 20, 7)));
    const std::uint64_t before = Compression::inflatedBytes();
    for (int i = 0; i < stream; ++i) rig.peer().send(large);
    rig.say(dayFrom("/streamed"));
    ASSERT_TRUE(handled());
    EXPECT_LE(Compression::inflatedBytes() - before, std::uint64_t(stream + 2) * Compression::inflateChunkSize);

    // A minute on, one more is read, and only one.
    clock->advance(limits.daySeconds);
    rig.say(dayFrom("/later"));
    rig.say(dayFrom("/too soon"));
    ASSERT_TRUE(handled());
    EXPECT_EQ(daysRead(), (std::vector<std::string>{"/first", "/later"}));
    EXPECT_FALSE(rig.log.ended());
}

} // namespace
} // namespace tavrick
