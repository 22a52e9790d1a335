#pragma once

// The inside of RemoteServer: everything here runs on the server's thread.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Remote/Avahi.h"
#include "Remote/HistoryRequestPacer.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteServer.h"
#include "Remote/WatcherFlow.h"
#include "Remote/WatcherVisitLog.h"
#endif

#include <QPointer>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace tavrick {

// A TCP listener that hands each accepted socket over undecided, so that the
// server judges the peer before any TLS work is done.
class RemoteListener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (onIncoming) onIncoming(descriptor);
    }
};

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
    // An allowance that refills at a steady rate up to its size.
    struct Allowance {
        double left = 0;
        double at = 0;
        // What is left at `now`, refilled.
        double available(double now, double size, double refillSeconds) const;
        // Takes one when there is one.
        bool take(double now, double size, double refillSeconds);
    };

    struct Frame {
        qint64 size = 0;
        // The answer the watcher's next request waits for.
        bool answer = false;
    };

    struct Connection {
        // Until the peer's hello is whole, the bare descriptor, watched for
        // it: a peer that stalls before then costs no TLS state. From then
        // on the socket owns it.
        qintptr descriptor = -1;
        QSocketNotifier* silence = nullptr;
        // The size of the peer's first record once its header has come.
        std::size_t helloBytes = 0;
        QSslSocket* socket = nullptr;
        RemoteServer::Watcher watcher;
        bool ready = false;
        WatcherFlow flow;
        RemoteWire::Inbound inbound;
        // The frames not yet written out, oldest first, and their sum.
        std::deque<Frame> frames;
        qint64 framed = 0;
        QTimer* deadline = nullptr;
        // Its history requests on their way to the owner.
        std::optional<HistoryRequestPacer> requests;
        // The last demand handed to the owner.
        std::optional<SampleParts> demand;

        // Its hello came whole: the TLS handshake is under way or done.
        bool heard() const { return socket != nullptr; }
    };

    void listen(std::optional<std::uint16_t> port);
    void accept(qintptr descriptor);
    // Room for one more from `address`, made by letting unfinished
    // handshakes go where a limit is reached; false when the newcomer is
    // refused.
    bool makeRoom(const std::string& address);
    // The unfinished handshake to let go first: from `address` only, or
    // from any address, the one holding the most first.
    std::optional<std::int64_t> firstToGo(const std::string* address) const;
    // The peer sent bytes: looks for its hello whole.
    void heard(std::int64_t id);
    void startHandshake(std::int64_t id);
    void becameReady(std::int64_t id);
    void received(std::int64_t id);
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
    void drop(std::int64_t id);
    // Closes a connection taken out of the table.
    void release(Connection& connection);
    void publishWatchers();
    void publishConnections();
    void closeAll();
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
    // Handshakes each address may still finish.
    std::map<std::string, Allowance> handshakes_;
    // Where a peer's first record is looked at before any TLS work.
    std::vector<char> helloPeek_;
    WatcherVisitLog visits_;
    // A child, so that it moves to the server's thread with the worker.
    QTimer visitsDue_;
    // When a history request that waits for its watcher's allowance may go.
    QTimer requestsDue_;
};

} // namespace tavrick
