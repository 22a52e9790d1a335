#pragma once

// The listening end of the remote link on a sharing machine. It listens on
// a dual-stack TCP socket protected by the TLS pre-shared key of one pairing
// code, optionally publishes itself over DNS-SD, serves only loopback and
// local-network peers, and keeps a table of watchers. It sends messages to
// one watcher or to all (broadcast readings skip a watcher that falls
// behind) and reads what watchers send back: acknowledgments, history
// requests and demands. It knows nothing of readings or history.
//
// All its work runs on a thread of its own; its signals arrive on the thread
// that made it. A stopped server is not started again: make a new one.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "NetworkDiagnostics/AddressScope.h"
#include "Readings/SampleParts.h"
#include "Remote/RemoteHistoryRequest.h"
#include "Remote/RemoteMessage.h"
#include "Support/Clock.h"
#endif

#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class RemoteServerWorker;

class RemoteServer : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { starting, ready, failed };
        Kind kind = Kind::starting;
        // With `ready`: the port actually listened on.
        std::uint16_t port = 0;
        // With `failed`: a sentence for the user.
        std::string message;

        static State starting() { return {}; }
        static State ready(std::uint16_t port) { return {Kind::ready, port, {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        bool operator==(const State&) const = default;
    };

    struct Watcher {
        // Unique within one server, from 1, never reused.
        std::int64_t id = 0;
        // The peer's address without a zone.
        std::string address;
        // When its connection became ready.
        Date since;
        bool operator==(const Watcher&) const = default;
    };

    struct Limits {
        // Connections at once, ready or not; and still handshaking.
        int connections = 16;
        int handshaking = 4;
        // Seconds from acceptance to a finished TLS handshake.
        double handshakeSeconds = 10;
        // Bytes read from a watcher at a time.
        std::int64_t receiveBytes = 4096;
        // Bytes waiting to go to one watcher: a watcher that reads nothing
        // is let go past them (room for two of the largest frames).
        std::int64_t unsentBytes = std::int64_t(128) << 20;
    };

    struct Options {
        // The DNS-SD service name (the owner passes the computer name).
        std::string name;
        std::string code;
        // The port tried first; none: any free port.
        std::optional<std::uint16_t> port;
        bool advertises = true;
        Limits limits;
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // Where a peer's address lives; internet peers are refused.
        std::function<AddressScope(std::string_view)> scopeOf = addressScopeOf;
    };

    RemoteServer(std::string name, std::string code, std::optional<std::uint16_t> port, bool advertises,
                 QObject* parent = nullptr);
    explicit RemoteServer(Options options, QObject* parent = nullptr);
    // Stops the server if the owner did not, and waits for its thread.
    ~RemoteServer() override;

    // Listens (derives the code's key first, off the caller's thread).
    void start();
    // Cancels the listener and every connection, reports an empty watcher
    // list, then calls `then` (on this object's thread) once the listener is
    // gone, at once when there was none.
    void stop(std::function<void()> then = {});
    // To one watcher, or with no id to every ready watcher. Encoded and
    // compressed once however many watchers get it. A broadcast reading skips
    // a watcher that is behind; every other message is always sent.
    void send(RemoteMessage message, std::optional<std::int64_t> to = std::nullopt);

signals:
    void stateChanged(const tavrick::RemoteServer::State& state);
    // The full list of ready watchers, by id, after every change.
    void watchersChanged(const std::vector<tavrick::RemoteServer::Watcher>& watchers);
    // One watcher has just become ready (after watchersChanged).
    void watcherReady(std::int64_t id);
    // The connections the server holds, ready or still handshaking, after
    // each one it takes or lets go (the limits count these).
    void connectionsChanged(int connections);
    void historyRequested(std::int64_t id, const tavrick::RemoteHistoryRequest& request);
    // The parts a watcher wants, already masked to what may be asked for.
    void demanded(std::int64_t id, tavrick::SampleParts parts);

private:
    friend class RemoteServerWorker;

    QThread thread_;
    RemoteServerWorker* worker_ = nullptr;
};

} // namespace tavrick
