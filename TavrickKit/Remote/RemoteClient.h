#pragma once

// The watching end of the remote link: one connection attempt to a sharing
// machine, protected by the pre-shared key of the code the user typed. It
// acknowledges every message frame it receives (before decoding it), hands
// on each message that decodes, and sends history requests and demands.
// Everything that can go wrong ends in one state, so the user can be told
// in a sentence why a machine is not connected.
//
// It reports, in order: possibly `connecting`, then `connected` on success,
// then exactly once one final state, `refused` or `failed`, after which it
// reports nothing; after `stop()` it reports nothing at all. A client is
// started once: make a new one for every attempt.
//
// Its work runs on a thread of its own, one message at a time, each held to
// the link's budget and to sense there; its signals arrive on the thread
// that made it, at most one batch per turn of that thread's event loop (see
// RemoteClientInbox), so a sharer that floods costs the watcher the newest
// reading, not every one. Deleting a client never waits for its thread.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Readings/SampleParts.h"
#include "Remote/RemoteEndpoint.h"
#include "Remote/RemoteHistoryRequest.h"
#include "Remote/RemoteMessage.h"
#include "Support/Clock.h"
#endif

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>

namespace tavrick {

class RemoteClientInbox;
class RemoteDayAllowance;
class RemoteClientWorker;

class RemoteClient : public QObject {
    Q_OBJECT
public:
    struct Failure {
        enum class Kind {
            other,        // any other error; `description` says which
            noAnswer,     // no ready connection within the timeout; or, once connected, a frame
                          // not complete in time, or what this client sends left unread
            notTavrick,   // a frame announced more than 64 MiB
            closed,       // the peer closed the connection: after it was ready, or before
                          // it answered the handshake (full, busy, turning this peer away)
            notSharing,   // the connection was refused: nothing listens there
            unreachable,  // network or host unreachable or down, TCP timeout
            notFound,     // the name did not resolve
        };
        Kind kind = Kind::other;
        std::string description;

        static Failure of(Kind kind) { return {kind, {}}; }
        static Failure other(std::string description) { return {Kind::other, std::move(description)}; }
        // The failure of a system error number from connecting.
        static Failure fromErrno(int error);
        bool operator==(const Failure&) const = default;
    };

    struct State {
        enum class Kind {
            failed,
            connecting,
            connected,
            // The TLS handshake failed after the peer answered this client's
            // hello and before the connection was ready, as it does when the
            // peer holds another pairing code. A peer that closes before it
            // answers is a failure to connect (`closed`), not a refusal.
            refused,
        };
        Kind kind = Kind::connecting;
        // With `failed`.
        Failure failure;

        static State of(Kind kind) { return {kind, {}}; }
        static State failed(Failure failure) { return {Kind::failed, std::move(failure)}; }
        bool isFinal() const { return kind == Kind::failed || kind == Kind::refused; }
        bool operator==(const State&) const = default;
    };

    // Bytes asked for per receive, and the TCP connect limit.
    struct Limits {
        std::int64_t receiveBytes = 1048576;
        double connectSeconds = 10;
        // A sharer that reads nothing of what this client sends (its
        // acknowledgments, above all) is let go once this much waits to go
        // out; a frame still incomplete this many seconds after its first
        // byte ends the link.
        std::int64_t unsentBytes = 1048576;
        double frameSeconds = 60;
        // A sharer sends a day as a watcher arrives. Two days are read in a
        // row (one that does not decode, and the next), then one more every
        // this many seconds: a stream of days, each up to 32 MiB, is skipped
        // unread. Measured on `clock`'s monotonic time (the system's when
        // none is given).
        double daySeconds = 60;
        std::shared_ptr<const Clock> clock;
    };

    // `timeout`: seconds to wait for a ready connection.
    RemoteClient(RemoteEndpoint endpoint, std::string code, double timeout, QObject* parent = nullptr);
    RemoteClient(RemoteEndpoint endpoint, std::string code, double timeout, Limits limits,
                 QObject* parent = nullptr);
    ~RemoteClient() override;

    // Connects: resolves the endpoint, derives the code's key (off the
    // caller's thread), then opens TCP and TLS.
    void start();
    // Nothing is reported after this returns.
    void stop();
    // A history request; dropped without a report when it cannot be encoded.
    // Only the answers to requests made are handed on, the first frame
    // answering each: one that does not read is handed on as an answer
    // without a slice, and any later one is skipped unread.
    void request(const RemoteHistoryRequest& request);
    // What this watcher wants read at each tick, masked to what may be asked.
    void demand(SampleParts parts);
    // The days read count against `days` (a watched machine's link shares
    // one among its clients, across its reconnections) rather than against
    // an allowance of this client's own. Before start().
    void shareDays(std::shared_ptr<RemoteDayAllowance> days);

    const RemoteEndpoint& endpoint() const { return endpoint_; }

signals:
    void stateChanged(const tavrick::RemoteClient::State& state);
    void messageReceived(const tavrick::RemoteMessage& message);

private:
    // Hands on what the worker left in the inbox.
    void takeInbox();
    void deliverState(const State& state);
    void deliverMessage(const RemoteMessage& message);

    RemoteEndpoint endpoint_;
    std::unique_ptr<QThread> thread_;
    RemoteClientWorker* worker_ = nullptr;
    std::shared_ptr<RemoteClientInbox> inbox_;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    bool stopped_ = false;
    bool ended_ = false;
};

} // namespace tavrick
