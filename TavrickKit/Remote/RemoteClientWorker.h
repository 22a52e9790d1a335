#pragma once

// The inside of RemoteClient: everything here runs on the client's thread.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteClientInbox.h"
#include "Remote/RemoteDayAllowance.h"
#include "Remote/RemoteFraming.h"
#endif

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <memory>
#include <vector>

namespace tavrick {

class RemoteClientWorker : public QObject {
    Q_OBJECT
public:
    // `stopping` is set by the owner's thread to stop the work under way
    // between two frames (or two steps of one), before a queued `stop`
    // could run.
    RemoteClientWorker(RemoteEndpoint endpoint, std::string code, double timeout, RemoteClient::Limits limits,
                       std::shared_ptr<RemoteClientInbox> inbox, std::shared_ptr<const std::atomic<bool>> stopping);
    ~RemoteClientWorker() override;

    void start();
    void stop();
    void send(const Bytes& frame);
    // A history request's frame and its id, whose answer is then awaited.
    void request(const Bytes& frame, std::int64_t id);
    void shareDays(std::shared_ptr<RemoteDayAllowance> days);

private:
    void connectTo(std::vector<QHostAddress> addresses, std::uint16_t port);
    void tryNextAddress();
    void tcpConnected();
    void tcpFailed(int error);
    // Takes one chunk of what the socket holds and handles its frames, then
    // lets the thread's event loop run (a stop, the timers) before the next.
    void received();
    void receiveLater();
    bool stopping() const { return ended_ || stopping_->load(std::memory_order_relaxed); }
    void socketError(QAbstractSocket::SocketError error);
    void disconnected();
    RemoteClient::State handshakeEnded(QAbstractSocket::SocketError error) const;
    // Decodes one frame and hands on what is kept of it.
    void decode(Bytes payload);
    // Hands on an answer without a slice for the awaited request whose
    // answer frame did not read, if one did not.
    void endAnswer();
    // The budget of a message by its head: a day only within the days'
    // allowance, a history answer only when awaited.
    std::optional<RemoteWire::MessageBudget> budgetFor(const RemoteWire::MessageHead& head);
    // Takes a day from the allowance: false when none is left.
    bool takeDay();
    // Counts a frame that was skipped; says so in the log at most once a
    // minute, with how many since it last did.
    void skipped(const char* why);
    void reportSkipped();
    // Wipes the code and its key from this worker's memory.
    void forgetCode();
    void write(const char* bytes, qint64 size);
    void finish(const RemoteClient::State& state);
    void closeSocket();

    RemoteEndpoint endpoint_;
    std::string code_;
    double timeout_;
    RemoteClient::Limits limits_;
    std::shared_ptr<RemoteClientInbox> inbox_;
    std::shared_ptr<const std::atomic<bool>> stopping_;
    std::shared_ptr<const Clock> clock_;
    RemoteWire::PreSharedKeyBytes key_{};

    std::vector<QHostAddress> addresses_;
    std::size_t nextAddress_ = 0;
    std::uint16_t port_ = 0;
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> connecting_;
    QTimer connectTimer_;
    QTimer answerDeadline_;
    // Runs while a frame is incomplete.
    QTimer frameDeadline_;
    QSslSocket* socket_ = nullptr;
    RemoteWire::Deframer deframer_;
    // Requests and demands made before the connection was ready.
    std::vector<Bytes> waiting_;
    // The history requests sent and not answered yet, by id, each until its
    // answer is no longer awaited: a minute (the watcher waits half of it).
    std::map<std::int64_t, QDeadlineTimer> awaited_;
    // The awaited request whose answer the frame being read claims to be.
    std::optional<std::int64_t> answering_;
    // Days that may still be read, reckoned on the clock's monotonic time:
    // this client's own, or its link's.
    std::shared_ptr<RemoteDayAllowance> days_ = std::make_shared<RemoteDayAllowance>();
    // A receive waits in the event loop.
    bool receiving_ = false;
    // Frames skipped since the log last said so, and when it did.
    std::int64_t skippedFrames_ = 0;
    std::string lastSkip_;
    std::optional<QDeadlineTimer> skipReport_;
    bool connected_ = false;
    // The server's first handshake flight arrived.
    bool serverAnswered_ = false;
    bool ended_ = false;
};

} // namespace tavrick
