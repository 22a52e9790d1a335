#include "Remote/RemoteClientWorker.h"

#include "Remote/Avahi.h"
#include "Remote/RemoteSense.h"
#include "Remote/RemoteTransport.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QSslPreSharedKeyAuthenticator>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick {

using State = RemoteClient::State;
using Failure = RemoteClient::Failure;

RemoteClient::Failure RemoteClient::Failure::fromErrno(int error) {
    switch (error) {
    case ENETUNREACH:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH: return of(Kind::unreachable);
    case ECONNREFUSED: return of(Kind::notSharing);
    // A sharer that turns a peer away unheard (full, busy) resets the
    // connection: one the kernel had made may be reset before this side
    // looked at it.
    case ECONNRESET:
    case EPIPE: return of(Kind::closed);
    default: return other(std::strerror(error));
    }
}

RemoteClientWorker::RemoteClientWorker(RemoteEndpoint endpoint, std::string code, double timeout,
                                       RemoteClient::Limits limits, std::shared_ptr<RemoteClientInbox> inbox,
                                       std::shared_ptr<const std::atomic<bool>> stopping)
    : endpoint_(std::move(endpoint)), code_(std::move(code)), timeout_(timeout), limits_(limits),
      inbox_(std::move(inbox)), stopping_(std::move(stopping)),
      clock_(limits_.clock ? limits_.clock : SystemClock::shared()), connectTimer_(this), answerDeadline_(this),
      frameDeadline_(this) {
    connectTimer_.setSingleShot(true);
    answerDeadline_.setSingleShot(true);
    frameDeadline_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { tcpFailed(ETIMEDOUT); });
    connect(&answerDeadline_, &QTimer::timeout, this, [this] {
        if (!connected_ && !ended_) finish(State::failed(Failure::of(Failure::Kind::noAnswer)));
    });
    // A sharer that announces a frame and then trickles it, or falls silent,
    // would keep the link up with stale readings.
    connect(&frameDeadline_, &QTimer::timeout, this, [this] {
        if (ended_) return;
        qCInfo(logRemote, "A frame was not complete in %g s: ending the link", limits_.frameSeconds);
        finish(State::failed(Failure::of(Failure::Kind::noAnswer)));
    });
}

RemoteClientWorker::~RemoteClientWorker() {
    closeSocket();
    forgetCode();
}

void RemoteClientWorker::forgetCode() {
    OPENSSL_cleanse(code_.data(), code_.size());
    code_.clear();
    OPENSSL_cleanse(key_.data(), key_.size());
}

void RemoteClientWorker::start() {
    // A client stopped before it began (a code replaced at once) derives
    // no key.
    if (inbox_->closed()) return;
    inbox_->put(State::of(State::Kind::connecting));
    answerDeadline_.start(static_cast<int>(timeout_ * 1000));
    // The key derivation is slow the first time: it runs here, on the
    // client's own thread.
    key_ = RemoteWire::preSharedKey(code_);
    // The key is all the handshake needs: the code goes from memory.
    OPENSSL_cleanse(code_.data(), code_.size());
    code_.clear();
    if (ended_) return;

    if (endpoint_.kind == RemoteEndpoint::Kind::service) {
        auto resolved = Avahi::resolve(endpoint_.name, endpoint_.type, endpoint_.domain);
        if (ended_) return;
        QHostAddress address;
        if (!resolved || !address.setAddress(QString::fromStdString(resolved->address))) {
            finish(State::failed(Failure::of(Failure::Kind::notFound)));
            return;
        }
        connectTo({address}, resolved->port);
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(endpoint_.host))) {
        connectTo({literal}, endpoint_.port);
        return;
    }
    QHostInfo::lookupHost(QString::fromStdString(endpoint_.host), this, [this](const QHostInfo& info) {
        if (ended_) return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            finish(State::failed(Failure::of(Failure::Kind::notFound)));
            return;
        }
        const QList<QHostAddress> addresses = info.addresses();
        connectTo({addresses.begin(), addresses.end()}, endpoint_.port);
    });
}

void RemoteClientWorker::connectTo(std::vector<QHostAddress> addresses, std::uint16_t port) {
    addresses_ = std::move(addresses);
    nextAddress_ = 0;
    port_ = port;
    tryNextAddress();
}

// Connects without blocking, so that the errno of a failed connect tells
// the failure class exactly; TLS then runs over the connected socket.
void RemoteClientWorker::tryNextAddress() {
    const QHostAddress& address = addresses_[nextAddress_++];
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool isV4 = false;
    quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port_);
        in->sin_addr.s_addr = htonl(v4);
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port_);
        Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    }
    descriptor_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0) {
        tcpFailed(errno);
        return;
    }
    RemoteWire::setKeepAlive(descriptor_);
    if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        tcpConnected();
        return;
    }
    if (errno != EINPROGRESS) {
        tcpFailed(errno);
        return;
    }
    connecting_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Write);
    connect(connecting_.get(), &QSocketNotifier::activated, this, [this] {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error == EINPROGRESS || error == EALREADY) return;
        connecting_.reset();
        if (error != 0) tcpFailed(error);
        else tcpConnected();
    });
    connectTimer_.start(static_cast<int>(limits_.connectSeconds * 1000));
}

void RemoteClientWorker::tcpFailed(int error) {
    connectTimer_.stop();
    connecting_.reset();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (ended_) return;
    if (error != ETIMEDOUT && nextAddress_ < addresses_.size()) {
        tryNextAddress();
        return;
    }
    finish(State::failed(Failure::fromErrno(error)));
}

void RemoteClientWorker::tcpConnected() {
    connectTimer_.stop();
    connecting_.reset();
    if (ended_) return;
    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(limits_.receiveBytes);
    if (!socket_->setSocketDescriptor(descriptor_)) {
        ::close(descriptor_);
        descriptor_ = -1;
        finish(State::failed(Failure::other(socket_->errorString().toStdString())));
        return;
    }
    descriptor_ = -1;  // the socket owns it now
    socket_->setSslConfiguration(RemoteWire::tlsConfiguration());
    connect(socket_, &QSslSocket::preSharedKeyAuthenticationRequired, this,
            [this](QSslPreSharedKeyAuthenticator* authenticator) {
                // Asked once the server's first flight (its hello up to its
                // hello-done) has arrived: from here on a failed handshake
                // is the server turning down this key.
                serverAnswered_ = true;
                RemoteWire::answerPreSharedKey(authenticator, key_, false);
            });
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        if (ended_) return;
        connected_ = true;
        answerDeadline_.stop();
        inbox_->put(State::of(State::Kind::connected));
        for (const auto& frame : std::exchange(waiting_, {}))
            write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
        received();
    });
    connect(socket_, &QSslSocket::readyRead, this, &RemoteClientWorker::received);
    connect(socket_, &QSslSocket::errorOccurred, this, &RemoteClientWorker::socketError);
    connect(socket_, &QSslSocket::disconnected, this, &RemoteClientWorker::disconnected);
    socket_->startClientEncryption();
}

void RemoteClientWorker::received() {
    receiving_ = false;
    if (!socket_ || !connected_ || stopping()) return;
    const qint64 available = std::min<qint64>(socket_->bytesAvailable(), limits_.receiveBytes);
    if (available <= 0) return;
    // Read into the deframer's own buffer: a frame is held once, in the
    // buffer it is decoded from.
    const std::span<std::uint8_t> room = deframer_.room(std::size_t(available));
    const qint64 read = socket_->read(reinterpret_cast<char*>(room.data()), qint64(room.size()));
    auto frames = deframer_.took(read > 0 ? std::size_t(read) : 0);
    if (!frames) {
        if (!ended_) finish(State::failed(Failure::of(Failure::Kind::notTavrick)));
        return;
    }
    if (deframer_.buffered() == 0) frameDeadline_.stop();
    else if (!frames->empty() || !frameDeadline_.isActive())
        frameDeadline_.start(static_cast<int>(limits_.frameSeconds * 1000));
    if (!frames->empty()) {
        // Every frame is acknowledged before it is decoded, so the server's
        // count follows what arrived, not what was understood.
        const std::string acknowledgments(frames->size(), char(RemoteWire::acknowledgment));
        write(acknowledgments.data(), qint64(acknowledgments.size()));
        for (auto& payload : *frames) {
            if (!socket_ || stopping()) return;
            // An empty frame holds no message.
            if (!payload.empty()) decode(std::exchange(payload, Bytes()));
        }
    }
    // The rest waits its turn behind whatever else the thread has to do.
    if (socket_ && !stopping() && socket_->bytesAvailable() > 0) receiveLater();
}

void RemoteClientWorker::receiveLater() {
    if (receiving_) return;
    receiving_ = true;
    QMetaObject::invokeMethod(this, &RemoteClientWorker::received, Qt::QueuedConnection);
}

std::optional<RemoteWire::MessageBudget> RemoteClientWorker::budgetFor(const RemoteWire::MessageHead& head) {
    if (head.kind == RemoteMessage::Case::day) {
        if (!takeDay()) return std::nullopt;
    } else if (head.kind == RemoteMessage::Case::history) {
        std::erase_if(awaited_, [](const auto& request) { return request.second.hasExpired(); });
        // One attempt per request: its id is no longer awaited from the
        // first frame that names it, whatever comes of reading that frame,
        // so a sharer cannot have the large budget spent again and again.
        if (!head.id || !awaited_.erase(*head.id)) return std::nullopt;
        answering_ = head.id;
    }
    return RemoteWire::budgetOf(head);
}

bool RemoteClientWorker::takeDay() { return days_->take(clock_->monotonic(), limits_.daySeconds); }

void RemoteClientWorker::shareDays(std::shared_ptr<RemoteDayAllowance> days) {
    if (days) days_ = std::move(days);
}

// Held to the link's budget and to sense here, on the client's thread, one
// message at a time, so an oversized or absurd message never reaches the
// watcher's models whole and never costs more than its kind's budget.
void RemoteClientWorker::decode(Bytes payload) {
    answering_.reset();
    try {
        RemoteMessage message = RemoteWire::decode(
            payload, [this](const RemoteWire::MessageHead& head) { return budgetFor(head); }, stopping_.get());
        Bytes().swap(payload);
        if (const auto* answer = message.as<RemoteMessage::History>(); answer && answer->id != answering_) {
            // Its head named no awaited id, or another than the answer's
            // own (a key written twice).
            skipped("a history answer nobody asked for");
            endAnswer();
            return;
        }
        answering_.reset();
        if (auto kept = RemoteWire::received(std::move(message))) inbox_->put(std::move(*kept));
    } catch (const std::exception& error) {
        if (stopping()) return;
        skipped(error.what());
        endAnswer();
    }
}

void RemoteClientWorker::endAnswer() {
    // The awaited answer did not read: its wait ends now, as no later frame
    // may answer it.
    if (const auto id = std::exchange(answering_, std::nullopt))
        inbox_->put(RemoteMessage::history(*id, std::nullopt));
}

void RemoteClientWorker::skipped(const char* why) {
    ++skippedFrames_;
    lastSkip_ = why;
    if (!skipReport_ || skipReport_->hasExpired()) reportSkipped();
}

void RemoteClientWorker::reportSkipped() {
    if (skippedFrames_ == 0) return;
    qCInfo(logRemote, "Skipped %lld frames from the sharer that did not decode or were not asked for (the last: %s)",
           static_cast<long long>(skippedFrames_), lastSkip_.c_str());
    skippedFrames_ = 0;
    skipReport_ = QDeadlineTimer(std::chrono::minutes(1));
}

void RemoteClientWorker::write(const char* bytes, qint64 size) {
    if (!socket_) return;
    socket_->write(bytes, size);
    // A sharer that reads nothing of what it is sent would grow this end's
    // buffers without end.
    if (socket_->bytesToWrite() + socket_->encryptedBytesToWrite() > limits_.unsentBytes && !ended_) {
        qCInfo(logRemote, "The sharer reads nothing of what is sent: ending the link");
        finish(State::failed(Failure::of(Failure::Kind::noAnswer)));
    }
}

void RemoteClientWorker::socketError(QAbstractSocket::SocketError error) {
    if (ended_ || !socket_) return;
    if (!connected_) {
        finish(handshakeEnded(error));
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        finish(State::failed(Failure::of(Failure::Kind::closed)));
        return;
    }
    finish(State::failed(Failure::other(socket_->errorString().toStdString())));
}

// A handshake that fails after the server answered this client's hello is
// the server refusing the key, as one holding another code does (by an
// alert, or by closing). A sharer that closes before it answers is full,
// busy or turning this peer away: a failure to connect, tried again like
// any other.
RemoteClient::State RemoteClientWorker::handshakeEnded(QAbstractSocket::SocketError error) const {
    if (serverAnswered_) {
        switch (error) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
        case QAbstractSocket::RemoteHostClosedError: return State::of(State::Kind::refused);
        default: break;
        }
    } else if (error == QAbstractSocket::RemoteHostClosedError) {
        return State::failed(Failure::of(Failure::Kind::closed));
    }
    return State::failed(Failure::other(socket_ ? socket_->errorString().toStdString() : std::string()));
}

void RemoteClientWorker::disconnected() {
    if (ended_) return;
    if (connected_) finish(State::failed(Failure::of(Failure::Kind::closed)));
    else finish(handshakeEnded(QAbstractSocket::RemoteHostClosedError));
}

void RemoteClientWorker::finish(const RemoteClient::State& state) {
    ended_ = true;
    reportSkipped();
    answerDeadline_.stop();
    frameDeadline_.stop();
    inbox_->put(state);
    closeSocket();
}

void RemoteClientWorker::closeSocket() {
    connectTimer_.stop();
    connecting_.reset();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
}

void RemoteClientWorker::stop() {
    ended_ = true;
    reportSkipped();
    answerDeadline_.stop();
    frameDeadline_.stop();
    closeSocket();
}

void RemoteClientWorker::send(const Bytes& frame) {
    if (ended_) return;
    if (!socket_ || !connected_) {
        // Sent once the connection is ready, as a connection queues them.
        waiting_.push_back(frame);
        return;
    }
    write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
}

void RemoteClientWorker::request(const Bytes& frame, std::int64_t id) {
    if (ended_) return;
    awaited_[id] = QDeadlineTimer(std::chrono::minutes(1));
    send(frame);
}

} // namespace tavrick
