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
#include "Remote/ConnectionThrottle.h"
#include "Remote/RemoteHistoryRequest.h"
#include "Remote/RemoteMessage.h"
#include "Support/Clock.h"
#endif

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
        // Watchers at once, and of them from one address (the whole
        // address, IPv6 too: every watcher of an IPv6 network shares its
        // /64). When every place is taken, a newcomer from an
        // address holding at least two fewer than the address holding the
        // most takes the place of that address's newest watcher; else it is
        // turned away.
        int connections = 16;
        int connectionsPerAddress = 4;
        // Connections not yet handshaking: bare sockets whose TLS hello has
        // not come whole, and those whose hello has come and that wait for a
        // handshake. They cost a descriptor each and no TLS work. When the
        // room is full a newcomer takes the place of the oldest bare one of
        // the address holding the most of it (of whole hellos, one at
        // random).
        int waitingRoom = 256;
        // The open lane, where every hello goes whose address has not
        // proven the code: handshakes under way at once, and of them from
        // one address. A handshake younger than `handshakeGraceSeconds` is
        // never let go for a newcomer, which waits for a place instead.
        // Waiting hellos are taken at random, each address with an equal
        // chance, whatever their number and age.
        // Places: what the lane starts in a grace period, so that stalled
        // handshakes let go at the earliest for newcomers turn over no
        // faster than the lane's rate (20 a second x 2 s = 40). The places
        // of one address are its share while another address's hello
        // waits: alone, an address may take more.
        int handshaking = 40;
        int handshakingPerAddress = 2;
        double handshakeGraceSeconds = 2;
        // What the open lane may start: this many at once, then one every
        // `openRefillSeconds`, whether they then finish, fail or stall, so
        // that strangers together hold at most a twentieth of one core. A
        // handshake costs this side's server threads about 2.1 ms of CPU
        // with the code and 1.9 ms with a wrong one (bench/
        // SharerUnderAttack, HandshakeCost, optimised build): 0.05 core /
        // 2.1 ms = 24 a second at most; 20 a second is 42 ms of CPU a
        // second, 4.2% of one core, and the burst of 20 is 42 ms once.
        int openHandshakes = 20;
        double openRefillSeconds = 0.05;
        // The proven lane: an address (the whole address, IPv6 too) from
        // which a handshake with the code finished within `provenSeconds`
        // has places of its own, and its hellos never wait behind
        // strangers'. Handshakes of the lane that fail (someone else behind
        // the same address) are bounded by an allowance of the address's
        // own: this many at once, then one every
        // `provenFailureRefillSeconds`; one that finishes gives its share
        // back. Past it its hellos still have the open lane's chance. An
        // address has `handshakingPerAddress` of the lane's places; at them,
        // a hello of its own may take the place of its handshake past
        // `handshakeGraceSeconds` (a stalled one from someone else behind
        // the address holds a place no longer).
        int provenHandshaking = 4;
        int provenFailures = 16;
        double provenFailureRefillSeconds = 0.125;
        double provenSeconds = 30 * 86400.0;
        // A peer that connects and sends nothing, or hangs up before it
        // speaks, is never taken (a watcher's hello comes with its
        // connection): the kernel keeps it out, so silent churn costs no
        // accept, no close and no wake, at any rate (see RemoteListener).
        // Where the kernel can't filter, it waits this long in the kernel
        // before it is taken. 0: taken at once, into the waiting room.
        int silentSeconds = 5;
        // Where silent peers are kept out, an address (an IPv6 peer's /64)
        // that connects faster than watchers do has only a share of its new
        // connections let through by the kernel, at random, so that what
        // this side takes, looks at and closes stays near these rates
        // however fast they come; all other addresses are held back
        // together. Addresses that proved the code lately are never
        // counted, and the most lately proven are let through even where
        // their key is held.
        ConnectionThrottle::Limits newConnections;
        // Seconds from acceptance to the whole of the peer's TLS hello (its
        // first record), and to a finished handshake.
        double helloSeconds = 2;
        double handshakeSeconds = 10;
        // Handshakes that finish from one address: this many at once, then
        // one every `handshakeRefillSeconds`. A hello from an address with
        // none left is turned away before any TLS work, so a paired watcher
        // that reconnects in a loop costs a few welcomes a minute. Only
        // handshakes that finish are counted (one may start while the
        // address has one left over those under way and younger than
        // `handshakeGraceSeconds`, which may yet finish; at a proven address,
        // over those of its proven lane only, so that strangers' behind it
        // don't hold its watcher back): a peer without the
        // code spends the open lane's allowance, never what a watcher of its
        // address needs.
        int handshakesPerAddress = 8;
        double handshakeRefillSeconds = 7.5;
        // Handshakes that finish from all addresses together: this many at
        // once, then one every `allHandshakeRefillSeconds`, so that a paired
        // peer with many addresses costs no more.
        int allHandshakes = 16;
        double allHandshakeRefillSeconds = 0.25;
        // A watcher's changes of what it wants reach the owner at once, then
        // at most one every this many seconds (the last one wins).
        double demandSeconds = 1;
        // Bytes read from a watcher at a time.
        std::int64_t receiveBytes = 4096;
        // What one watcher may send: this many items (acknowledgments and
        // request frames) at once, then `inboundItemsPerSecond`; and this
        // many bytes at once, then `inboundBytesPerSecond`. Past either its
        // socket is not read until the allowance refills: what it sends
        // waits in the kernel, and TCP holds the sender back at no cost
        // here. The application's client sends a few items a second (an
        // acknowledgment per reading and per answer, a demand when a view
        // opens or closes, a look-back's requests as the range moves),
        // each request of a few hundred bytes: some 20 a second and 3 KB
        // when busiest, a burst of acknowledgments when a watcher arrives.
        // Each watcher's allowance is its own: a peer's other connections,
        // or someone else behind its address, never spend it, and the
        // server's work is bounded by the places times this.
        int inboundItems = 256;
        double inboundItemsPerSecond = 64;
        std::int64_t inboundBytes = 64 * 1024;
        double inboundBytesPerSecond = 32 * 1024;
        // Bytes waiting to go to one watcher past the largest frame still
        // waiting: a watcher that reads nothing is let go past them. A frame
        // still goes, whatever its size, while less than `receiveBytes` × 16
        // waits before it (a large machine's day to a watcher that reads).
        std::int64_t unsentBytes = std::int64_t(4) << 20;
        // History requests of one watcher (see HistoryRequestPacer): the
        // owner gets them one at a time, the next once the answer to the
        // last has left for the watcher; only the newest waits its turn, and
        // each it replaces is answered at once without a slice. The owner
        // gets this many in a row, then one every `requestRefillSeconds`.
        int requestBurst = 8;
        double requestRefillSeconds = 1;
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
        // Called on the server's thread with the items just read from a
        // watcher, each time some are (for tests).
        std::function<void(std::int64_t id, std::int64_t items)> itemsRead;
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
    // A frame made by RemoteWire::encode, sent as it is to one watcher: a
    // message encoded once for the watchers that come over a while (the
    // day for each new one), or encoded off this thread and the server's (a
    // large history answer: give the id of the request it answers). The
    // bytes are shared, not copied.
    void sendEncoded(QByteArray frame, std::int64_t to, std::optional<std::int64_t> answers = std::nullopt);
    // Whether a watcher is connected and ready now (any thread): a report
    // of it queued for the owner may be stale by the time it is read.
    bool hasWatcher(std::int64_t id) const;
    // Connections whose TLS hello has come whole and that wait for a
    // handshake place or allowance (any thread).
    int waitingHellos() const;

signals:
    void stateChanged(const tavrick::RemoteServer::State& state);
    // The full list of ready watchers, by id, after every change.
    void watchersChanged(const std::vector<tavrick::RemoteServer::Watcher>& watchers);
    // One watcher has just become ready (after watchersChanged).
    void watcherReady(std::int64_t id);
    // The connections the server holds, in the waiting room, handshaking or
    // ready, a moment after they change (a few times a second at most).
    void connectionsChanged(int connections);
    void historyRequested(std::int64_t id, const tavrick::RemoteHistoryRequest& request);
    // The parts a watcher wants, already masked to what may be asked for:
    // its first word at once, then a change at most once a `demandSeconds`.
    void demanded(std::int64_t id, tavrick::SampleParts parts);

private:
    friend class RemoteServerWorker;

    // The ready watchers' ids, kept by the worker for `hasWatcher`.
    struct ReadyWatchers {
        mutable std::mutex mutex;
        std::set<std::int64_t> ids;
        std::atomic<int> waitingHellos{0};
    };

    QThread thread_;
    std::shared_ptr<ReadyWatchers> ready_ = std::make_shared<ReadyWatchers>();
    RemoteServerWorker* worker_ = nullptr;
};

} // namespace tavrick
