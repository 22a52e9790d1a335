#pragma once

// Helpers for tests that run a real server and real clients over loopback.

#include "Remote/PreSharedKey.h"
#include "EventLoopWait.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteServer.h"
#include "Remote/RemoteTransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace tavrick::test {

// Seconds a test's client waits for a ready link: the first key derivation
// and the handshake are slow under the sanitizers on a loaded machine. Kept
// under the event-loop waits' deadline, so a link that fails says why.
constexpr double readySeconds = 50;

// Makes such a client, for a watched machine's link under test.
inline std::unique_ptr<RemoteClient> patientClient(const RemoteEndpoint& endpoint, const std::string& code) {
    return std::make_unique<RemoteClient>(endpoint, code, readySeconds);
}

// Lets the event loop run a few rounds, for checks that nothing happens.
inline void settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// Everything a server reported.
struct ServerLog {
    std::vector<RemoteServer::State> states;
    std::vector<std::vector<RemoteServer::Watcher>> watcherLists;
    std::vector<std::int64_t> ready;
    std::vector<std::pair<std::int64_t, RemoteHistoryRequest>> requests;
    std::vector<std::pair<std::int64_t, SampleParts>> demands;
    // The server's own count of its connections, ready or handshaking.
    int connections = 0;

    void attach(RemoteServer& server) {
        QObject::connect(&server, &RemoteServer::stateChanged, [this](const auto& s) { states.push_back(s); });
        QObject::connect(&server, &RemoteServer::watchersChanged, [this](const auto& w) { watcherLists.push_back(w); });
        QObject::connect(&server, &RemoteServer::watcherReady, [this](auto id) { ready.push_back(id); });
        QObject::connect(&server, &RemoteServer::historyRequested,
                         [this](auto id, const auto& r) { requests.emplace_back(id, r); });
        QObject::connect(&server, &RemoteServer::demanded, [this](auto id, auto p) { demands.emplace_back(id, p); });
        QObject::connect(&server, &RemoteServer::connectionsChanged, [this](int count) { connections = count; });
    }
    std::uint16_t port() const {
        for (const auto& s : states)
            if (s.kind == RemoteServer::State::Kind::ready) return s.port;
        return 0;
    }
    std::vector<RemoteServer::Watcher> watchers() const { return watcherLists.empty() ? std::vector<RemoteServer::Watcher>{} : watcherLists.back(); }
};

// Everything a client reported.
struct ClientLog {
    std::vector<RemoteClient::State> states;
    std::vector<RemoteMessage> messages;

    void attach(RemoteClient& client) {
        QObject::connect(&client, &RemoteClient::stateChanged, [this](const auto& s) { states.push_back(s); });
        QObject::connect(&client, &RemoteClient::messageReceived, [this](const auto& m) { messages.push_back(m); });
    }
    bool ended() const { return !states.empty() && states.back().isFinal(); }
    bool connected() const {
        for (const auto& s : states)
            if (s.kind == RemoteClient::State::Kind::connected) return true;
        return false;
    }
};

// A TLS peer of our own making over a plain socket: it speaks the link's TLS
// with a chosen key and configuration and then sends whatever the test says.
class RawTlsSocket : public QSslSocket {
public:
    explicit RawTlsSocket(std::string_view code, QSslConfiguration tls = RemoteWire::tlsConfiguration(),
                          bool serverSide = false)
        : key_(RemoteWire::preSharedKey(code)) {
        setSslConfiguration(tls);
        QObject::connect(this, &QSslSocket::preSharedKeyAuthenticationRequired,
                         [this, serverSide](QSslPreSharedKeyAuthenticator* authenticator) {
                             RemoteWire::answerPreSharedKey(authenticator, key_, serverSide);
                         });
        QObject::connect(this, &QSslSocket::readyRead, [this] { received.append(readAll()); });
    }
    QByteArray received;

    void send(const Bytes& bytes) { write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())); }

private:
    RemoteWire::PreSharedKeyBytes key_;
};

// A loopback TCP listener whose accepted sockets the test drives: plain, or
// TLS with a code (a stand-in sharing machine).
class RawServer : public QTcpServer {
public:
    explicit RawServer(std::optional<std::string> code = std::nullopt) : code_(std::move(code)) {
        listen(QHostAddress::LocalHost, 0);
    }
    std::vector<QTcpSocket*> accepted;

protected:
    void incomingConnection(qintptr descriptor) override {
        QTcpSocket* socket = nullptr;
        if (code_) {
            auto* tls = new RawTlsSocket(*code_, RemoteWire::tlsConfiguration(), true);
            tls->setParent(this);
            tls->setSocketDescriptor(descriptor);
            tls->startServerEncryption();
            socket = tls;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        accepted.push_back(socket);
    }

private:
    std::optional<std::string> code_;
};

} // namespace tavrick::test
