#pragma once

// The inside of RemoteServer: everything here runs on the server's thread.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Remote/Avahi.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteServer.h"
#include "Remote/WatcherFlow.h"
#endif

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>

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
    RemoteServerWorker(RemoteServer::Options options, RemoteServer* owner);
    ~RemoteServerWorker() override;

    void start();
    void stop(std::function<void()> then);
    void deliver(const std::shared_ptr<const RemoteMessage>& message, std::optional<std::int64_t> to,
                 bool broadcastReading);

private:
    struct Connection {
        QSslSocket* socket = nullptr;
        RemoteServer::Watcher watcher;
        bool ready = false;
        WatcherFlow flow;
        RemoteWire::Inbound inbound;
        // Sizes of the frames not yet written out, oldest first, and their sum.
        std::deque<qint64> frames;
        qint64 framed = 0;
        QTimer* deadline = nullptr;
    };

    void listen(std::optional<std::uint16_t> port);
    void accept(qintptr descriptor);
    void becameReady(std::int64_t id);
    void received(std::int64_t id);
    void written(std::int64_t id);
    void drop(std::int64_t id);
    void publishWatchers();
    void publishConnections();
    void closeAll();

    template <typename F>
    void report(F&& function) {
        if (owner_) QMetaObject::invokeMethod(owner_, std::forward<F>(function), Qt::QueuedConnection);
    }

    RemoteServer::Options options_;
    QPointer<RemoteServer> owner_;
    RemoteWire::PreSharedKeyBytes key_{};
    QSslConfiguration tls_;
    std::unique_ptr<RemoteListener> listener_;
    std::unique_ptr<Avahi::Publisher> publisher_;
    std::map<std::int64_t, Connection> connections_;
    std::int64_t nextID_ = 0;
};

} // namespace tavrick
