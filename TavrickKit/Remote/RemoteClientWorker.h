#pragma once

// The inside of RemoteClient: everything here runs on the client's thread.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteFraming.h"
#endif

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace tavrick {

class RemoteClientWorker : public QObject {
    Q_OBJECT
public:
    RemoteClientWorker(RemoteEndpoint endpoint, std::string code, double timeout, RemoteClient::Limits limits,
                       RemoteClient* owner);
    ~RemoteClientWorker() override;

    void start();
    void stop();
    void send(const Bytes& frame);

private:
    void connectTo(std::vector<QHostAddress> addresses, std::uint16_t port);
    void tryNextAddress();
    void tcpConnected();
    void tcpFailed(int error);
    void received();
    void socketError(QAbstractSocket::SocketError error);
    void disconnected();
    RemoteClient::State handshakeEnded(QAbstractSocket::SocketError error) const;
    void finish(const RemoteClient::State& state);
    void closeSocket();

    template <typename F>
    void report(F&& function) {
        if (owner_) QMetaObject::invokeMethod(owner_, std::forward<F>(function), Qt::QueuedConnection);
    }

    RemoteEndpoint endpoint_;
    std::string code_;
    double timeout_;
    RemoteClient::Limits limits_;
    QPointer<RemoteClient> owner_;
    RemoteWire::PreSharedKeyBytes key_{};

    std::vector<QHostAddress> addresses_;
    std::size_t nextAddress_ = 0;
    std::uint16_t port_ = 0;
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> connecting_;
    QTimer connectTimer_;
    QTimer answerDeadline_;
    QSslSocket* socket_ = nullptr;
    RemoteWire::Deframer deframer_;
    // Requests and demands made before the connection was ready.
    std::vector<Bytes> waiting_;
    bool connected_ = false;
    // The server's first handshake flight arrived.
    bool serverAnswered_ = false;
    bool ended_ = false;
};

} // namespace tavrick
