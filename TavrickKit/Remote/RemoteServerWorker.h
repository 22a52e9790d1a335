#pragma once

// The inside of RemoteServer: everything here runs on the server's thread.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Remote/Avahi.h"
#include "Remote/HistoryRequestPacer.h"
#include "Remote/PreSharedKey.h"
#include "Remote/ReadinessSet.h"
#include "Remote/RemoteAdmission.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteListener.h"
#include "Remote/RemoteServer.h"
#include "Remote/WatcherFlow.h"
#include "Remote/WatcherVisitLog.h"
#include "Support/Allowance.h"
#endif

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tavrick {

class RemoteServerWorker : public QObject {
    Q_OBJECT
public:
    RemoteServerWorker(RemoteServer::Options options, RemoteServer* owner,
                       std::shared_ptr<RemoteServer::ReadyWatchers> ready);
    ~RemoteServerWorker() override;

    void start();
    void stop(std::function<void()> then);
    void deliver(const std::shared_ptr<const RemoteMessage>& message, std::optional<std::int64_t> to,
                 bool broadcastReading);
    void deliverEncoded(const QByteArray& frame, std::int64_t to, std::optional<std::int64_t> answers);

private:
    struct Frame {
        qint64 size = 0;
        // The answer the watcher's next request waits for.
        bool answer = false;
    };

    struct Connection {
        // Until the peer's hello is whole, the bare descriptor, watched for
        // it: a peer that stalls before then costs no TLS state. From then
        // on, and while it waits for a handshake place, the hello waits in
        // the kernel's buffer; once its handshake starts the socket owns
        // the descriptor.
        qintptr descriptor = -1;
        // In `room_`, watched for its hello (then for its end).
        bool watched = false;
        // The size of the peer's first record once its header has come.
        std::size_t helloBytes = 0;
        QSslSocket* socket = nullptr;
        RemoteServer::Watcher watcher;
        // What the per-address limits count it under.
        std::string key;
        bool ready = false;
        WatcherFlow flow;
        RemoteWire::Inbound inbound;
        // The frames not yet written out, oldest first, and their sum.
        std::deque<Frame> frames;
        qint64 framed = 0;
        // Its history requests on their way to the owner.
        std::optional<HistoryRequestPacer> requests;
        // The last demand handed to the owner, when (the boot clock), and a
        // newer one held back until its time comes.
        std::optional<SampleParts> demand;
        double demandAt = 0;
        std::optional<SampleParts> demandHeld;
        // What it may still send (see Limits::inboundItems).
        Allowance inboundItems;
        Allowance inboundBytes;
    };

    void listen(std::optional<std::uint16_t> port);
    void accept(int descriptor, const sockaddr* address, socklen_t length);
    // Whether a bare connection's hello has come whole (looking at the
    // kernel's buffer, without taking it); one that is not TLS is let go.
    enum class Hello { notYet, whole, notTls };
    Hello lookForHello(std::int64_t id);
    // Whether the whole TLS record that `header` (its first five bytes,
    // peeked) begins waits on a socket just taken.
    static bool wholeRecordQueued(int descriptor, const unsigned char* header);
    // The peer of a bare connection sent bytes, or a waiting one hung up.
    void heard(std::int64_t id);
    // Whether a waiting peer sent more than its hello before it was
    // answered.
    static bool sentMoreThanItsHello(const Connection& connection);
    // The hello is whole: no more waking for its bytes, only for its end.
    void quiet(Connection& connection);
    // Tells the owner's side how many hellos wait.
    void noteWaiting();
    void unwatch(Connection& connection);
    // Starts the handshakes that may start now.
    void admit();
    void admitSoon();
    void startHandshake(std::int64_t id);
    void becameReady(std::int64_t id);
    // Lets go of what is past its time.
    void sweep();
    // Holds back, in the kernel, new connections of addresses that connect
    // faster than watchers do, as their rates say: once a second while
    // any connect.
    void throttle();
    // With the deadline of a connection just taken, when it is the only
    // one that may be due sooner.
    void armSweep(std::optional<double> newDue = std::nullopt);
    // Reads what a ready watcher sent, as far as its allowance lets.
    void received(std::int64_t id);
    // Its allowance is spent: its socket is read again once enough has
    // come back.
    void holdInbound(std::int64_t id, double now);
    void readHeld();
    void passDemand(std::int64_t id, SampleParts parts);
    void passHeldDemands();
    void takeRequest(std::int64_t id, const RemoteHistoryRequest& request);
    // Hands the owner the next request waiting, once the last is answered
    // and the watcher's allowance lets it go; else wakes when it may.
    void nextRequest(std::int64_t id);
    // Requests that waited for their watcher's allowance.
    void pacedRequests();
    // The next request goes once the answer has left and the watcher has
    // acknowledged it.
    void answered(std::int64_t id);
    void written(std::int64_t id);
    void queueFrame(std::int64_t id, const QByteArray& bytes, bool answer);
    // Lets a connection go; `why` is counted for the log when it was not
    // ready (a ready one is counted as a watcher that left).
    enum class Why { peer, letGo };
    void drop(std::int64_t id, Why why = Why::peer);
    // Closes a connection taken out of the table.
    void release(Connection& connection);
    void publishWatchers();
    void publishConnections();
    void reportConnections();
    void closeAll();
    // Notes when the visit log has a summary due.
    void visitsDue(std::optional<double> at);
    void logVisits();

    template <typename F>
    void report(F&& function) {
        if (owner_) QMetaObject::invokeMethod(owner_, std::forward<F>(function), Qt::QueuedConnection);
    }

    RemoteServer::Options options_;
    QPointer<RemoteServer> owner_;
    std::shared_ptr<RemoteServer::ReadyWatchers> ready_;
    RemoteWire::PreSharedKeyBytes key_{};
    QSslConfiguration tls_;
    std::unique_ptr<RemoteListener> listener_;
    std::unique_ptr<Avahi::Publisher> publisher_;
    std::map<std::int64_t, Connection> connections_;
    std::int64_t nextID_ = 0;
    RemoteAdmission admission_;
    // The sockets not yet handshaking, watched together.
    ReadinessSet room_;
    // Where a peer's first record is looked at before any TLS work.
    std::vector<char> helloPeek_;
    WatcherVisitLog visits_;
    // Children, so that they move to the server's thread with the worker.
    QTimer visitsDue_;
    // When a history request that waits for its watcher's allowance may go.
    QTimer requestsDue_;
    // Lets go of connections past their time.
    QTimer sweepDue_;
    // Waiting hellos look again for a place or an allowance.
    QTimer admitDue_;
    bool admitQueued_ = false;
    // Watchers past their allowance, read again when `inboundDue_` fires.
    std::set<std::int64_t> held_;
    QTimer inboundDue_;
    // Held demands are passed on.
    QTimer demandsDue_;
    // The owner hears of the count of connections.
    QTimer connectionsDue_;
    ConnectionThrottle throttle_;
    QTimer throttleDue_;
    // Said once in the log, not at each plan.
    bool throttleRefused_ = false;
};

} // namespace tavrick
