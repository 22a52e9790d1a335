#include "Remote/RemoteServerWorker.h"

#include "Remote/RemoteTransport.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QHostAddress>
#include <QSslPreSharedKeyAuthenticator>

#include <sys/socket.h>

namespace tavrick {

namespace {

// A peer's address as text: IPv4 peers of the dual-stack socket without
// their IPv6 mapping, and no zone.
std::string peerAddressText(const QHostAddress& peer) {
    bool isV4 = false;
    quint32 v4 = peer.toIPv4Address(&isV4);
    QString text = isV4 ? QHostAddress(v4).toString() : peer.toString();
    auto zone = text.indexOf(QLatin1Char('%'));
    if (zone >= 0) text.truncate(zone);
    return text.toStdString();
}

// A handshake that fails here (a peer with another key fails at its
// Finished message) leaves the TLS library's fatal alert in the socket's
// outgoing buffer, which the socket drops as it closes: the peer would see a
// bare close. The alert is sent here instead, as the record the library
// wrote: the server has not yet changed its cipher at that point of the
// handshake, so the record is in the clear (type 21, TLS 1.2, two bytes:
// fatal, then the alert's number). Only when nothing else waits to go out
// before it.
void sendFatalAlert(QSslSocket* socket, QSsl::AlertType type) {
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0 || socket->encryptedBytesToWrite() > 0) return;
    const auto number = static_cast<int>(type);
    if (number < 0 || number > 255) return;
    const char record[] = {21, 3, 3, 0, 2, 2, static_cast<char>(number)};
    (void)::send(int(descriptor), record, sizeof record, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

RemoteServerWorker::RemoteServerWorker(RemoteServer::Options options, RemoteServer* owner)
    : options_(std::move(options)), owner_(owner) {}

RemoteServerWorker::~RemoteServerWorker() { closeAll(); }

void RemoteServerWorker::start() {
    // The key derivation is slow the first time: it runs here, on the
    // server's own thread.
    auto parameters = RemoteWire::parameters(options_.code);
    key_ = parameters.key;
    tls_ = parameters.tls;
    listen(options_.port);
}

void RemoteServerWorker::listen(std::optional<std::uint16_t> port) {
    report([owner = owner_] { emit owner->stateChanged(RemoteServer::State::starting()); });
    listener_ = std::make_unique<RemoteListener>();
    listener_->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
    // The any-address listens on IPv6 and IPv4 alike.
    if (!listener_->listen(QHostAddress::Any, port.value_or(0))) {
        std::string why = listener_->errorString().toStdString();
        listener_.reset();
        if (port && options_.advertises) {
            // Watchers learn the new port through DNS-SD.
            qCInfo(logRemote, "Port %u is not free (%s); listening on another", unsigned(*port), why.c_str());
            listen(std::nullopt);
            return;
        }
        qCWarning(logRemote, "Cannot listen: %s", why.c_str());
        report([owner = owner_, why] { emit owner->stateChanged(RemoteServer::State::failed(why)); });
        return;
    }
    auto actual = static_cast<std::uint16_t>(listener_->serverPort());
    qCInfo(logRemote, "Sharing on port %hu", actual);
    if (options_.advertises) {
        publisher_ = std::make_unique<Avahi::Publisher>();
        publisher_->publish(QString::fromStdString(options_.name), QString::fromLatin1(RemoteWire::serviceType.data()),
                            actual);
    }
    report([owner = owner_, actual] { emit owner->stateChanged(RemoteServer::State::ready(actual)); });
}

void RemoteServerWorker::accept(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    std::string address = peerAddressText(socket->peerAddress());
    int handshaking = 0;
    for (const auto& [id, connection] : connections_)
        if (!connection.ready) ++handshaking;
    if (options_.scopeOf(address) == AddressScope::internet ||
        int(connections_.size()) >= options_.limits.connections || handshaking >= options_.limits.handshaking) {
        qCDebug(logRemote, "Refused a connection from %s", address.c_str());
        socket->abort();
        socket->deleteLater();
        return;
    }
    std::int64_t id = ++nextID_;
    Connection connection;
    connection.socket = socket;
    connection.watcher = RemoteServer::Watcher{id, address, options_.clock->now()};
    connection.deadline = new QTimer(socket);
    connection.deadline->setSingleShot(true);
    connect(connection.deadline, &QTimer::timeout, this, [this, id] {
        auto it = connections_.find(id);
        if (it != connections_.end() && !it->second.ready) {
            qCDebug(logRemote, "Watcher %lld did not finish its handshake in time", static_cast<long long>(id));
            drop(id);
        }
    });
    connection.deadline->start(static_cast<int>(options_.limits.handshakeSeconds * 1000));
    connections_.emplace(id, std::move(connection));
    publishConnections();

    RemoteWire::setKeepAlive(static_cast<int>(descriptor));
    socket->setReadBufferSize(std::max<qint64>(options_.limits.receiveBytes, 4096) * 4);
    socket->setSslConfiguration(tls_);
    connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
            [this](QSslPreSharedKeyAuthenticator* authenticator) {
                RemoteWire::answerPreSharedKey(authenticator, key_, true);
            });
    connect(socket, &QSslSocket::encrypted, this, [this, id] { becameReady(id); });
    connect(socket, &QSslSocket::readyRead, this, [this, id] { received(id); });
    connect(socket, &QSslSocket::bytesWritten, this, [this, id] { written(id); });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, id] { written(id); });
    connect(socket, &QSslSocket::disconnected, this, [this, id] { drop(id); });
    connect(socket, &QSslSocket::alertSent, this,
            [this, id, socket](QSsl::AlertLevel level, QSsl::AlertType type, const QString&) {
                auto it = connections_.find(id);
                if (level == QSsl::AlertLevel::Fatal && it != connections_.end() && !it->second.ready)
                    sendFatalAlert(socket, type);
            });
    connect(socket, &QSslSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) { drop(id); });
    socket->startServerEncryption();
}

void RemoteServerWorker::becameReady(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    auto& connection = it->second;
    connection.ready = true;
    connection.deadline->stop();
    connection.watcher.since = options_.clock->now();
    qCInfo(logRemote, "Watcher %lld connected from %s", static_cast<long long>(id),
           connection.watcher.address.c_str());
    publishWatchers();
    report([owner = owner_, id] { emit owner->watcherReady(id); });
    // Requests may have arrived with the last handshake bytes.
    received(id);
}

void RemoteServerWorker::received(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.ready) return;
    auto* socket = it->second.socket;
    while (socket->bytesAvailable() > 0) {
        QByteArray chunk = socket->read(options_.limits.receiveBytes);
        if (chunk.isEmpty()) break;
        it = connections_.find(id);
        if (it == connections_.end()) return;
        auto batch = it->second.inbound.append(
            std::span(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size())));
        if (!batch) {
            qCDebug(logRemote, "Watcher %lld sent a request over the size limit", static_cast<long long>(id));
            drop(id);
            return;
        }
        it->second.flow.acknowledge(batch->acknowledgments);
        for (auto& request : batch->requests)
            report([owner = owner_, id, request] { emit owner->historyRequested(id, request); });
        if (batch->demand) {
            SampleParts parts = batch->demand->sampleParts();
            report([owner = owner_, id, parts] { emit owner->demanded(id, parts); });
        }
    }
}

void RemoteServerWorker::written(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    auto& connection = it->second;
    // What still waits in the socket, clear text and sealed records alike;
    // the sealed form is a little larger, so a frame counts as pending a
    // little longer, never shorter.
    qint64 outstanding = connection.socket->bytesToWrite() + connection.socket->encryptedBytesToWrite();
    while (!connection.frames.empty() && connection.framed - connection.frames.front() >= outstanding) {
        connection.framed -= connection.frames.front();
        connection.frames.pop_front();
    }
    connection.flow.pending = static_cast<std::int64_t>(connection.frames.size());
}

void RemoteServerWorker::drop(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    bool wasReady = it->second.ready;
    QSslSocket* socket = it->second.socket;
    connections_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (wasReady) {
        qCInfo(logRemote, "Watcher %lld left", static_cast<long long>(id));
        publishWatchers();
    }
    publishConnections();
}

void RemoteServerWorker::publishWatchers() {
    std::vector<RemoteServer::Watcher> watchers;
    for (const auto& [id, connection] : connections_)
        if (connection.ready) watchers.push_back(connection.watcher);
    report([owner = owner_, watchers] { emit owner->watchersChanged(watchers); });
}

void RemoteServerWorker::publishConnections() {
    report([owner = owner_, count = int(connections_.size())] { emit owner->connectionsChanged(count); });
}

void RemoteServerWorker::deliver(const std::shared_ptr<const RemoteMessage>& message,
                                 std::optional<std::int64_t> to, bool broadcastReading) {
    std::vector<std::int64_t> targets;
    for (const auto& [id, connection] : connections_)
        if (connection.ready && (!to || *to == id)) targets.push_back(id);
    if (targets.empty()) return;
    Bytes frame;
    try {
        frame = RemoteWire::encode(*message);
    } catch (const std::exception& error) {
        qCWarning(logRemote, "A %s message could not be encoded: %s",
                  std::string(RemoteMessage::caseName(message->messageCase())).c_str(), error.what());
        return;
    }
    QByteArray bytes(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
    for (auto id : targets) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        auto& connection = it->second;
        if (broadcastReading && connection.flow.isSlow()) continue;
        const qint64 unsent = connection.socket->bytesToWrite() + connection.socket->encryptedBytesToWrite();
        if (unsent + bytes.size() > options_.limits.unsentBytes) {
            qCWarning(logRemote, "Watcher %lld reads nothing of what is sent: letting it go",
                      static_cast<long long>(id));
            drop(id);
            continue;
        }
        connection.flow.sending();
        connection.frames.push_back(bytes.size());
        connection.framed += bytes.size();
        connection.socket->write(bytes);
        // The write may have failed the connection at once.
        if (connections_.count(id)) written(id);
    }
}

void RemoteServerWorker::closeAll() {
    publisher_.reset();
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    for (auto& [id, connection] : connections_) {
        connection.socket->disconnect(this);
        connection.socket->abort();
        connection.socket->deleteLater();
    }
    connections_.clear();
}

void RemoteServerWorker::stop(std::function<void()> then) {
    closeAll();
    report([owner = owner_] { emit owner->watchersChanged({}); });
    publishConnections();
    if (then) report(std::move(then));
}

} // namespace tavrick
