/*
 * Runs RemoteServer and RemoteClient against each other over loopback sockets and checks the
 * states, messages and failure classes they report. A test attaches a log to each side before
 * starting it, so that the first state is caught, and learns from the server's log which port the
 * client must use. Results arrive asynchronously, so the tests wait on a condition before they
 * check, and call settle before claiming that nothing more was reported. Plain and raw TLS sockets
 * stand in for peers that close early, stay silent or hold another key. Logs are declared before
 * the objects they listen to, which are therefore destroyed first.
 */
#include "Remote/RemoteClient.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteServer.h"
#include "Remote/RemoteWire.h"
#include "Support/DetachedThreads.h"
#include "TestSupport.h"

#include "LinkTestSupport.h"
#include "RemoteSamples.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using ClientState = RemoteClient::State;
using Failure = RemoteClient::Failure;

// The code both sides share. The wrong codes in these tests differ from it in the last character
// alone, so a near match must fail too.
constexpr const char* linkCode = "7K3M-QX2P-9DTA";

// Advertising is off, so a server made from these options stays on the port it was given and fails
// if that port is taken.
RemoteServer::Options loopbackServer(std::string serverCode = linkCode) {
    RemoteServer::Options options;
    options.name = "Studio";
    options.code = std::move(serverCode);
    options.advertises = false;
    return options;
}

// Returns once the server has reported its port, which clients need for their endpoint. The log is
// attached before start(), or the starting state could be missed.
std::unique_ptr<RemoteServer> startedServer(test::ServerLog& log, RemoteServer::Options options = loopbackServer()) {
    auto server = std::make_unique<RemoteServer>(std::move(options));
    log.attach(*server);
    server->start();
    // EXPECT is used because a GoogleTest ASSERT returns without a value and cannot stand in a
    // function that returns one. After a timeout the caller still gets a server, with the port in
    // the log at 0.
    EXPECT_TRUE(test::waitUntil([&] { return log.port() != 0; }));
    return server;
}

TEST(RemoteLink, WatcherAndSharerExchangeEveryKindOfMessage) {
    test::ServerLog serverLog;
    auto server = startedServer(serverLog);
    ASSERT_FALSE(serverLog.states.empty());
    ASSERT_EQ(serverLog.states.front(), RemoteServer::State::starting());

    // The owner's part: welcome each watcher, answer each request.
    QObject::connect(server.get(), &RemoteServer::watcherReady, [&](std::int64_t id) {
        // The hello goes out before the reading, and the client must receive them in that order,
        // as messages 0 and 1.
        server->send(RemoteMessage::hello(test::sampleHello()), id);
        // The owner thins the process list before sending it. The sample's total of 140 must still
        // arrive unchanged beside the 85 rows or fewer that are left.
        server->send(RemoteMessage::reading(RemoteWire::trimmed(test::sampleReading(100))), id);
    });
    QObject::connect(server.get(), &RemoteServer::historyRequested,
                     [&](std::int64_t id, const RemoteHistoryRequest& request) {
                         // The answer carries the id of the request, 42 below, which is what ties
                         // the two together on the watcher's side.
                         server->send(RemoteMessage::history(request.id, test::sampleDaySlice(2)), id);
                     });

    test::ClientLog clientLog;
    // The code is given in lower case with spaces for dashes and must still match the server's.
    RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), "7k3m qx2p 9dta", test::readySeconds);
    clientLog.attach(client);
    client.start();
    ASSERT_TRUE(test::waitUntil([&] { return clientLog.messages.size() >= 2; }));
    EXPECT_EQ(clientLog.states, (std::vector<ClientState>{ClientState::of(ClientState::Kind::connecting),
                                                          ClientState::of(ClientState::Kind::connected)}));
    ASSERT_EQ(serverLog.watchers().size(), 1u);
    EXPECT_EQ(serverLog.watchers()[0].id, 1);
    EXPECT_EQ(serverLog.watchers()[0].address, "127.0.0.1");

    // No watcher id is given here, and the connected watcher still receives it. It is sent before
    // the history is asked for, so it is expected as message 2 and the history as message 3.
    server->send(RemoteMessage::culprits(test::sampleCulprits(), {{"App 0", "/usr/bin/app0"}}));
    client.request(RemoteHistoryRequest{42, Date{0}, Date{86400}, 60, std::string("UTC")});
    client.demand(SampleParts::all);
    // The demand goes to the server and the messages to the client, so neither proves that the
    // other has arrived; both are waited for.
    ASSERT_TRUE(test::waitUntil([&] { return clientLog.messages.size() >= 4 && !serverLog.demands.empty(); }));

    ASSERT_EQ(clientLog.messages.size(), 4u);
    EXPECT_EQ(*clientLog.messages[0].as<RemoteHello>(), test::sampleHello());
    const auto* reading = clientLog.messages[1].as<RemoteMessage::Reading>();
    ASSERT_TRUE(reading);
    EXPECT_LE(reading->reading.processes->processes.size(), 85u);
    EXPECT_EQ(reading->reading.processes->count, 140);
    EXPECT_EQ(clientLog.messages[2].as<RemoteMessage::Culprits>()->paths.at("App 0"), "/usr/bin/app0");
    const auto* history = clientLog.messages[3].as<RemoteMessage::History>();
    // A history message may come without a slice, so this is checked before the slice is
    // dereferenced below.
    ASSERT_TRUE(history && history->slice);
    EXPECT_EQ(history->id, 42);
    EXPECT_EQ(*history->slice, test::sampleDaySlice(2));

    ASSERT_EQ(serverLog.requests.size(), 1u);
    EXPECT_EQ(serverLog.requests[0].second.timeZone, std::optional<std::string>("UTC"));
    EXPECT_EQ(serverLog.demands[0], std::make_pair(std::int64_t{1}, SampleParts(3760)));

    // The server going away ends the link once.
    bool stopped = false;
    server->stop([&] { stopped = true; });
    // The client's end and the server's callback are reported separately and in no fixed order.
    ASSERT_TRUE(test::waitUntil([&] { return clientLog.ended() && stopped; }));
    EXPECT_EQ(clientLog.states.back(), ClientState::failed(Failure::of(Failure::Kind::closed)));
    EXPECT_TRUE(serverLog.watchers().empty());
    // Time for a second report of the end to show up, if there were one. The three states are
    // connecting, connected and failed.
    test::settle();
    EXPECT_EQ(clientLog.states.size(), 3u);
}

TEST(RemoteLink, AWrongCodeIsRefusedWhileOthersAreServed) {
    test::ServerLog serverLog;
    auto server = startedServer(serverLog);

    test::ClientLog wrongLog, rightLog;
    // The clients also differ in how they reach the server, by IPv6 loopback address and by host
    // name, so the listener has to take both.
    RemoteClient wrong(RemoteEndpoint::hostPort("::1", serverLog.port()), "7K3M-QX2P-9DTB", test::readySeconds);
    RemoteClient right(RemoteEndpoint::hostPort("localhost", serverLog.port()), linkCode, test::readySeconds);
    wrongLog.attach(wrong);
    rightLog.attach(right);
    wrong.start();
    right.start();
    ASSERT_TRUE(test::waitUntil([&] { return wrongLog.ended() && rightLog.connected(); }));
    // A refusal is a state of its own rather than a kind of failure, and comparing the whole list
    // shows that the client was never reported as connected before it.
    EXPECT_EQ(wrongLog.states, (std::vector<ClientState>{ClientState::of(ClientState::Kind::connecting),
                                                         ClientState::of(ClientState::Kind::refused)}));
    test::settle();
    EXPECT_EQ(wrongLog.states.size(), 2u);
    ASSERT_EQ(serverLog.watchers().size(), 1u);
    // The refused peer never became a watcher the owner heard of.
    EXPECT_EQ(serverLog.ready.size(), 1u);

    server->send(RemoteMessage::day(test::sampleDayPayload(3)));
    ASSERT_TRUE(test::waitUntil([&] { return !rightLog.messages.empty(); }));
    // The client hands on the day decoded.
    const auto& day = *rightLog.messages[0].as<RemoteMessage::Day>();
    ASSERT_TRUE(day.content);
    EXPECT_EQ(day.content->minutes.size(), 3u);
    // Once the day is decoded, content holds it and data is left empty.
    EXPECT_TRUE(day.data.empty());
}

TEST(RemoteLink, ClientFailuresHaveTheirClasses) {
    // A port nothing listens on: take one and free it.
    std::uint16_t closedPort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe stops listening at the end of this
        // block, so a connection to that port is then turned down, unless another program takes it
        // in between.
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    test::RawServer silent;  // accepts TCP, never speaks TLS
    struct Case {
        const char* name;
        RemoteEndpoint endpoint;
        double timeout;
        ClientState expected;
    };
    // The top-level domain invalid is reserved and never resolves, so the second case does not
    // depend on the network. The third has to run its timeout out and gets 0.5 for that; the
    // others should fail by their own error well within 20.
    const Case cases[] = {
        {"nothing listens", RemoteEndpoint::hostPort("127.0.0.1", closedPort), 20,
         ClientState::failed(Failure::of(Failure::Kind::notSharing))},
        {"the name does not resolve", RemoteEndpoint::hostPort("no-such-host.invalid", 51987), 20,
         ClientState::failed(Failure::of(Failure::Kind::notFound))},
        {"no answer to the handshake", RemoteEndpoint::hostPort("127.0.0.1", silent.serverPort()), 0.5,
         ClientState::failed(Failure::of(Failure::Kind::noAnswer))},
    };
    for (const auto& c : cases) {
        test::ClientLog log;
        RemoteClient client(c.endpoint, linkCode, c.timeout);
        log.attach(client);
        client.start();
        ASSERT_TRUE(test::waitUntil([&] { return log.ended(); })) << c.name;
        EXPECT_EQ(log.states.back(), c.expected) << c.name;
        EXPECT_EQ(log.states.front(), ClientState::of(ClientState::Kind::connecting)) << c.name;
        // Waits for any further report: a failed attempt yields connecting and one failure, and no
        // more.
        test::settle(2);
        EXPECT_EQ(log.states.size(), 2u) << c.name;
    }
}

// A listener that takes TCP connections and closes them before any TLS
// answer: at once, or once the client's hello has arrived.
class ClosingServer : public QTcpServer {
public:
    // Listening starts in the constructor on a port the system picks, so serverPort() can be read
    // as soon as the object exists.
    explicit ClosingServer(bool readsHello) : readsHello_(readsHello) { listen(QHostAddress::LocalHost, 0); }
    int helloes = 0;

protected:
    // Overriding this hands the raw descriptor to the class itself, so the socket is not queued as
    // a pending connection. As a child of the server, it is deleted with it at the latest.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (!readsHello_) {
            // Drops the connection without waiting and before this side has read a byte.
            socket->abort();
            return;
        }
        // The socket is also the context of the connection, so the lambda cannot run after the
        // socket is gone.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            ++helloes;
            // Reading first matters: closing a TCP socket that still holds unread data makes Linux
            // send a reset instead of an orderly end.
            socket->readAll();
            socket->close();
        });
    }

private:
    bool readsHello_;
};

// Only a peer that answered the client's hello and then failed the
// handshake turned its key down; one that closes before answering is a
// failure to connect, tried again on the usual back-off.
TEST(RemoteLink, AClosedConnectionBeforeTheSharerAnswersIsAFailureNotARefusal) {
    ClosingServer atOnce(false);
    ClosingServer afterHello(true);
    struct Case {
        const char* name;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"closed as soon as accepted", atOnce.serverPort()},
        {"closed once the client's hello came", afterHello.serverPort()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ClientLog log;
        RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", c.port), linkCode, test::readySeconds);
        log.attach(client);
        client.start();
        ASSERT_TRUE(test::waitUntil([&] { return log.ended(); }));
        // Both ways of closing must give the same failure, and refused must not appear, since
        // neither peer ever answered the hello.
        EXPECT_EQ(log.states, (std::vector<ClientState>{ClientState::of(ClientState::Kind::connecting),
                                                        ClientState::failed(Failure::of(Failure::Kind::closed))}));
    }
    // Proves that the second case did get as far as a received hello; otherwise it would merely
    // repeat the first.
    EXPECT_GE(afterHello.helloes, 1);
}

TEST(RemoteLink, ASharerAtItsConnectionLimitIsAFailureToConnectAndAWrongCodeStillRefused) {
    auto options = loopbackServer();
    // With one place, the first client fills the server and the next one finds it full.
    options.limits.connections = 1;
    test::ServerLog serverLog;
    auto server = startedServer(serverLog, options);
    test::ClientLog firstLog;
    RemoteClient first(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), linkCode, test::readySeconds);
    firstLog.attach(first);
    first.start();
    // The first client must hold the place before the second starts, or either of them could be
    // the one turned away.
    ASSERT_TRUE(test::waitUntil([&] { return firstLog.connected(); }));

    test::ClientLog fullLog;
    RemoteClient turnedAway(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), linkCode, test::readySeconds);
    fullLog.attach(turnedAway);
    turnedAway.start();
    ASSERT_TRUE(test::waitUntil([&] { return fullLog.ended(); }));
    // A full server looks like any early close. Refused would tell the user that the code is
    // wrong, though it is right here.
    EXPECT_EQ(fullLog.states.back(), ClientState::failed(Failure::of(Failure::Kind::closed)));

    // Room again: a wrong code is still told for what it is.
    first.stop();
    // The place is free once the server has noticed that the first client left. Starting the next
    // client sooner could get it turned away for lack of room, with closed instead of refused.
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().empty(); }));
    test::ClientLog wrongLog;
    RemoteClient wrong(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), "7K3M-QX2P-9DTB", test::readySeconds);
    wrongLog.attach(wrong);
    wrong.start();
    ASSERT_TRUE(test::waitUntil([&] { return wrongLog.ended(); }));
    EXPECT_EQ(wrongLog.states.back(), ClientState::of(ClientState::Kind::refused));
}

// Any TLS client with another key learns why from the sharer's alert rather
// than from a bare close.
TEST(RemoteLink, TheSharerSendsItsAlertToAPeerWithAnotherKey) {
    test::ServerLog serverLog;
    auto server = startedServer(serverLog);
    test::RawTlsSocket peer("7K3M-QX2P-9DTB");
    std::vector<QAbstractSocket::SocketError> errors;
    std::vector<std::pair<QSsl::AlertLevel, QSsl::AlertType>> alerts;
    // Both handlers are connected before the connection starts, so that neither the alert nor the
    // error can be missed.
    QObject::connect(&peer, &QSslSocket::errorOccurred, [&](QAbstractSocket::SocketError error) { errors.push_back(error); });
    QObject::connect(&peer, &QSslSocket::alertReceived,
                     [&](QSsl::AlertLevel level, QSsl::AlertType type, const QString&) { alerts.emplace_back(level, type); });
    peer.connectToHostEncrypted("127.0.0.1", serverLog.port());
    ASSERT_TRUE(test::waitUntil([&] { return !errors.empty(); }));
    // A bare close by the server would show as another socket error, such as
    // RemoteHostClosedError.
    EXPECT_EQ(errors.front(), QAbstractSocket::SslHandshakeFailedError) << peer.errorString().toStdString();
    // A key mismatch shows when the peer's sealed Finished does not open.
    ASSERT_EQ(alerts.size(), 1u) << peer.errorString().toStdString();
    EXPECT_EQ(alerts[0].first, QSsl::AlertLevel::Fatal);
    // Either alert will do: one says that a record could not be opened, the other that a
    // cryptographic check in the handshake failed, and a wrong key can show as either.
    EXPECT_TRUE(alerts[0].second == QSsl::AlertType::BadRecordMac || alerts[0].second == QSsl::AlertType::DecryptError)
        << int(alerts[0].second);
}

TEST(RemoteLink, ErrnoClassesFollowTheirNames) {
    EXPECT_EQ(Failure::fromErrno(ECONNREFUSED), Failure::of(Failure::Kind::notSharing));
    // Both errors mean that the other side has ended the connection, so they share the class used
    // for a server that goes away.
    for (int error : {ECONNRESET, EPIPE})
        EXPECT_EQ(Failure::fromErrno(error), Failure::of(Failure::Kind::closed)) << error;
    for (int error : {ENETUNREACH, ETIMEDOUT, EHOSTDOWN, EHOSTUNREACH})
        EXPECT_EQ(Failure::fromErrno(error), Failure::of(Failure::Kind::unreachable)) << error;
    // The kind alone is compared, because other comes with a description whose wording is not
    // fixed here.
    EXPECT_EQ(Failure::fromErrno(EACCES).kind, Failure::Kind::other);
    EXPECT_FALSE(Failure::fromErrno(EACCES).description.empty());
}

TEST(RemoteLink, AStoppedClientReportsNothing) {
    test::ServerLog serverLog;
    auto server = startedServer(serverLog);
    test::ClientLog log;
    RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), linkCode, test::readySeconds);
    log.attach(client);
    client.start();
    // Nothing is waited for between start() and stop(), so even the connecting state must be held
    // back rather than delivered late.
    client.stop();
    test::settle(10);
    EXPECT_TRUE(log.states.empty());
}

// Deleting a client returns at once, even while its thread is held up:
// here in resolving a name, on a bus that takes the connection and never
// answers. The thread ends on its own once it is free.
TEST(RemoteLink, DeletingAClientNeverWaitsForItsThread) {
    test::TempDir folder;
    QLocalServer bus;
    const QString path = QString::fromStdString((folder.path() / "bus").string());
    ASSERT_TRUE(bus.listen(path));
    // The bus this process had, back for the tests after this one.
    struct BusRestored {
        // The old address is read when the struct is made, before the variable is overwritten.
        // Restoring it in the destructor also covers an ASSERT that leaves the test early.
        QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        ~BusRestored() {
            // qgetenv gives a null array for an unset variable and an empty one for a variable set
            // to nothing, so the two are restored differently.
            if (address.isNull()) qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            else qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        }
    } restored;
    // Must be set before the client starts, so that its lookup goes to the silent bus. A service
    // endpoint is used because a host and port would need no such lookup.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path.toUtf8());
    auto client = std::make_unique<RemoteClient>(RemoteEndpoint::service("Nobody"), linkCode, test::readySeconds);
    client->start();
    // A pending connection shows that the client's thread has reached the bus. Deleting the client
    // sooner might not catch the thread while it is held up.
    ASSERT_TRUE(test::waitUntil([&] { return bus.hasPendingConnections(); }));
    // The count has to start at 0 for the 1 below to mean this client's thread.
    ASSERT_EQ(DetachedThreads::running(), 0u);
    client.reset();
    EXPECT_EQ(DetachedThreads::running(), 1u);

    // Dropping the connection frees the thread from its wait, and closing the bus keeps another
    // attempt from being held up in the same way.
    bus.nextPendingConnection()->abort();
    bus.close();
    ASSERT_TRUE(test::waitUntil([&] { return DetachedThreads::running() == 0; }));
}

TEST(RemoteLink, StopWithoutListenerCompletesAtOnceWithNoWatchers) {
    test::ServerLog log;
    RemoteServer server(loopbackServer());
    log.attach(server);
    bool stopped = false;
    // start() was never called, yet the callback must still run, and one watcher list, an empty
    // one, is reported.
    server.stop([&] { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }));
    ASSERT_EQ(log.watcherLists.size(), 1u);
    EXPECT_TRUE(log.watcherLists[0].empty());
}

TEST(RemoteLink, ATakenPortFallsBackOnlyWhenAdvertised) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    // Just advertises differs between the two servers below, so it alone decides whether a taken
    // port ends in failure or in another port.
    auto options = loopbackServer();
    options.port = holder.serverPort();
    test::ServerLog fixedLog;
    RemoteServer fixed(options);
    fixedLog.attach(fixed);
    fixed.start();
    // The first state is starting and the second is the outcome, so index 1 tells how the attempt
    // to listen ended.
    ASSERT_TRUE(test::waitUntil([&] { return fixedLog.states.size() >= 2; }));
    EXPECT_EQ(fixedLog.states[1].kind, RemoteServer::State::Kind::failed);
    EXPECT_FALSE(fixedLog.states[1].message.empty());

    // Advertised, it listens elsewhere (publishing without a daemon only logs).
    options.advertises = true;
    test::ServerLog movedLog;
    RemoteServer moved(options);
    movedLog.attach(moved);
    moved.start();
    ASSERT_TRUE(test::waitUntil([&] { return movedLog.port() != 0; }));
    EXPECT_NE(movedLog.port(), holder.serverPort());
}

TEST(RemoteLink, InternetPeersAreRefusedBeforeTheHandshake) {
    test::ServerLog serverLog;
    auto options = loopbackServer();
    // A loopback test cannot have a real internet peer, so the scope lookup is replaced by one
    // that calls any address internet.
    options.scopeOf = [](std::string_view) { return AddressScope::internet; };
    auto server = startedServer(serverLog, options);
    test::ClientLog log;
    RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), linkCode, test::readySeconds);
    log.attach(client);
    client.start();
    ASSERT_TRUE(test::waitUntil([&] { return log.ended(); }));
    // The client holds the right code, so its failure to connect comes from the scope alone, and
    // the owner is never told of a watcher.
    EXPECT_FALSE(log.connected());
    EXPECT_TRUE(serverLog.ready.empty());
}

TEST(RemoteLink, IdsStartAtOneAndAreNeverReused) {
    test::ServerLog serverLog;
    auto server = startedServer(serverLog);
    for (int round = 0; round < 3; ++round) {
        test::ClientLog log;
        RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", serverLog.port()), linkCode, test::readySeconds);
        log.attach(client);
        client.start();
        ASSERT_TRUE(test::waitUntil([&] { return log.connected(); }));
        ASSERT_TRUE(test::waitUntil([&] { return serverLog.ready.size() == std::size_t(round + 1); }));
        client.stop();
        // The server must have dropped the watcher before the next round. By then no id is in use,
        // so getting 2 and 3 shows that ids are counted on rather than taken from the free ones.
        ASSERT_TRUE(test::waitUntil([&] { return serverLog.watchers().empty(); }));
    }
    EXPECT_EQ(serverLog.ready, (std::vector<std::int64_t>{1, 2, 3}));
}

} // namespace
} // namespace tavrick
