#pragma once

#include "Authority.h"
#include "ConnectionBudget.h"
#include "HelperService.h"
#include "PeerCheck.h"
#include "RefusalLog.h"
#include "Fans/HelperProtocol.h"
#include "Support/Allowance.h"
#include "Support/Clock.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace tavrick {

// How many connections the listener serves, and how long one may stay
// without being allowed anything.
struct ConnectionLimits {
    int connections = HelperProtocol::maxConnections;
    int perUser = HelperProtocol::maxConnectionsPerUser;
    // Seconds a connection stays open before polkit allowed it anything.
    double allowedWithin = 30;
    // The connections of one user whose process is looked at: this many at
    // once, then this many a second; the others are turned away unread.
    double checkBurst = 16;
    double checksPerSecond = 4;
    // Connections waiting to be taken that the socket holds; a client that
    // finds it full connects once there is room.
    int queue = 32;
    // Connections turned away unread, of all users together: this many at
    // once, then this many a second, a turn of the event loop that turns any
    // away counting as this many more. Once they are spent the socket is
    // left alone until a full queue may be turned away again. Turning one
    // away (its accept and its close) costs some 20 µs of a loaded machine's
    // core, a turn of the loop about eight times that: a flood, however it
    // comes, costs a few percent of a core.
    double turnAwayBurst = 2000;
    double turnAwaysPerSecond = 2000;
    int turnAwaysATurn = 8;
};

// Serves the helper's listening socket: checks each client before it reads
// a byte from it, asks the authority (polkit) whether the client's process
// may do what each request asks, runs the requests through the connection's
// own HelperService, and takes a connection's demand and request back when
// it closes. Keeps the clock of the last moment the helper had no
// connection.
//
// No client can hold the helper's connections for itself: a connection
// closes when the process that opened it exits (even if another process
// keeps its socket open), one user holds at most 4 connections, a
// connection that polkit has allowed nothing within a while is closed, and
// when all 16 are taken a connection allowed nothing makes room for a new
// client before the new one is refused. When polkit says its answers may no
// longer hold, a connection keeps what it holds under an action (a Fan
// Boost request, a power demand) only if polkit still allows it. Refusals
// are logged at most once a minute for each user and kind.
//
// No user can hold up the helper by connecting again and again either: a
// bounded number of the connections waiting is taken at each turn of the
// event loop, so that every turn also serves the clients, the signals,
// polkit's answers and the machine's sleep; a user's connections beyond its
// budget (or beyond its 4) are turned away on the socket's credentials,
// before anything of its process is read; and those turned away, of all
// users together, are paced by a rate over a window, so that a flood's
// accepts and closes, the one cost it still has, are bounded whatever its
// rate and however it comes. The socket's queue is short, so a client that
// waits in it has at most one turn of a flood ahead of it: it is taken at
// the next turn, not behind thousands of the flood's connections.
//
// A connection's requests are served one at a time, in order. Of each
// client it holds at most one frame of the largest request size unread,
// and it reads no further while a request waits for the authority or for
// its answer, or while more than that many reply bytes wait to be sent, so
// no client can make the helper hold more than a few of its frames.
// Everything here runs on the event loop's thread, so accepting and
// counting never race.
class Listener final : public QObject {
    Q_OBJECT
public:
    using ClientCheck = std::function<PeerCheck::Result(int socket)>;
    using Limits = ConnectionLimits;

    Listener(HelperContext& context, ClientCheck check, Authority& authority, std::shared_ptr<const Clock> clock,
             std::shared_ptr<HelperLog> log, Limits limits = {}, QObject* parent = nullptr);
    ~Listener() override;

    // Starts accepting on a listening socket (never closed or unlinked here:
    // it belongs to the service manager).
    bool listen(int socket);

    int connections() const { return static_cast<int>(connections_.size()); }
    int connectionsOf(uid_t uid) const;
    // The monotonic second the helper last became free of connections;
    // nothing while one is open.
    std::optional<double> idleSince() const { return idleSince_; }
    // Whether the helper may exit: no connection for more than `seconds`,
    // no power demand, no Fan Boost request and no fan being given back.
    bool isIdle(double seconds) const;

private:
    struct Connection;
    // One turn: takes what waits, as far as the turn and the flood's
    // allowance go; pauses a flood past its rate.
    void acceptPending();
    // Takes what waits; how many it turned away unread.
    int takeWaiting(double now);
    // Leaves the socket alone until a full queue may be turned away again.
    void pauseForFlood(double now);
    double turnAwaySeconds() const { return 1 / limits_.turnAwaysPerSecond; }
    void admit(int socket, PeerCheck::Admitted peer);
    void refuse(int socket, const std::string& reply, const std::string& reason, std::optional<uid_t> uid);
    // Says why to a client turned away, and closes its socket.
    static void sendLastWord(int socket, const std::string& reply);
    // Closes a connection allowed nothing so far, of the user with the most
    // connections; false when every connection was allowed something.
    bool makeRoom(const PeerCheck::Admitted& newcomer);
    // Closes a connection at once, with a last word when nothing else is
    // still on its way to the client.
    void drop(std::uint64_t id, const std::string& reply);
    // The process that opened the connection exited.
    void processEnded(std::uint64_t id);
    // The time polkit has to allow a connection something ran out.
    void deadlinePassed(std::uint64_t id);
    // Reads what the connection has room for, then serves.
    void readFrom(std::uint64_t id);
    // Serves the requests that have arrived, as far as it may go on.
    void serve(std::uint64_t id);
    // One request: asks the authority first when it needs an answer not
    // yet known, then has the service handle it.
    void dispatch(Connection& connection, const std::string& message);
    void ask(Connection& connection, const std::string& action);
    void authorised(std::uint64_t id, std::uint64_t generation, const std::string& action, Authority::Answer answer);
    // `why` says why the authority said no; empty when that was said and
    // logged before on this connection.
    void respond(Connection& connection, const Json& request, bool allowed, const std::string& action,
                 const std::string& why);
    // The service's reply; `later` when it came after `respond` returned.
    void finished(std::uint64_t id, const std::string& reply, const std::optional<std::string>& refused, bool later);
    // polkit's answers may no longer hold: what connections hold under an
    // action is asked about again.
    void policyChanged();
    void recheck(std::uint64_t id, const std::string& action);
    void allowedSomething(Connection& connection);
    void send(Connection& connection, const std::string& message);
    // Writes what it can; false when the connection ended.
    bool flush(std::uint64_t id);
    void updateNotifiers(Connection& connection);
    void closed(std::uint64_t id);
    std::string describe(const Connection& connection) const;

    HelperContext& context_;
    ClientCheck check_;
    Authority& authority_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<HelperLog> log_;
    Limits limits_;
    RefusalLog refusals_;
    ConnectionBudget budget_;
    int socket_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // Runs between two turns of a flood, while the listening socket is not
    // watched.
    QTimer* floodPause_ = nullptr;
    // What may still be turned away before the socket is left alone.
    Allowance turnAways_;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextConnection_ = 1;
    std::optional<double> idleSince_;
    // Goes up whenever the authority's answers may no longer hold: an
    // answer asked for before then is asked for again.
    std::uint64_t generation_ = 0;
};

} // namespace tavrick
