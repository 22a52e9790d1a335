#include "Remote/RemoteServerWorker.h"

#include "Remote/RemoteTransport.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QHostAddress>
#include <QSslPreSharedKeyAuthenticator>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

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

// The address of the peer of an accepted descriptor; empty when the
// connection is already gone.
std::string peerOfDescriptor(qintptr descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    if (address.isNull()) return {};
    return peerAddressText(address);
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

// The first record of a TLS peer: a handshake record (type 22, version
// 3.x, then its length in two bytes) holding a ClientHello (type 1). A
// hello longer than a plain record may be is no watcher's.
constexpr std::size_t recordHeaderBytes = 5;
constexpr unsigned char handshakeRecord = 22;
constexpr unsigned char clientHello = 1;
constexpr std::size_t longestHelloRecord = 16384;

// The bytes a socket's readers are woken for (the peer's end and errors
// wake them whatever the count).
void setLowWater(qintptr descriptor, std::size_t bytes) {
    const int value = static_cast<int>(bytes);
    (void)::setsockopt(int(descriptor), SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value);
}

// Whether the peer has closed its side, or the connection has failed.
bool peerClosed(int descriptor) {
    pollfd state{descriptor, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int timerMilliseconds(double seconds) { return static_cast<int>(std::clamp(seconds * 1000, 0.0, 2.0e9)); }

} // namespace

double RemoteServerWorker::Allowance::available(double now, double size, double refillSeconds) const {
    const double refilled = refillSeconds > 0 ? std::max(0.0, now - at) / refillSeconds : size;
    return std::min(size, left + refilled);
}

bool RemoteServerWorker::Allowance::take(double now, double size, double refillSeconds) {
    left = available(now, size, refillSeconds);
    at = now;
    if (left < 1) return false;
    left -= 1;
    return true;
}

RemoteServerWorker::RemoteServerWorker(RemoteServer::Options options, RemoteServer* owner,
                                       std::shared_ptr<RemoteServer::ReadyWatchers> ready)
    : options_(std::move(options)), owner_(owner), ready_(std::move(ready)), visits_(options_.clock), visitsDue_(this),
      requestsDue_(this) {
    visitsDue_.setSingleShot(true);
    connect(&visitsDue_, &QTimer::timeout, this, [this] { logVisits(); });
    requestsDue_.setSingleShot(true);
    connect(&requestsDue_, &QTimer::timeout, this, [this] { pacedRequests(); });
}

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

// ---- taking connections ----------------------------------------------------------------

std::optional<std::int64_t> RemoteServerWorker::firstToGo(const std::string* address) const {
    std::map<std::string, int> unfinished;
    for (const auto& [id, connection] : connections_)
        if (!connection.ready) ++unfinished[connection.watcher.address];
    // The address holding the most, then a hello not yet whole, then the
    // oldest (ids grow with acceptance).
    std::optional<std::int64_t> first;
    auto rank = [&](const Connection& connection) {
        return std::tuple(-unfinished[connection.watcher.address], connection.heard(), connection.watcher.id);
    };
    for (const auto& [id, connection] : connections_) {
        if (connection.ready || (address && connection.watcher.address != *address)) continue;
        if (!first || rank(connection) < rank(connections_.at(*first))) first = id;
    }
    return first;
}

bool RemoteServerWorker::makeRoom(const std::string& address) {
    const auto& limits = options_.limits;
    for (;;) {
        int all = 0, fromAddress = 0, handshaking = 0, handshakingFromAddress = 0;
        for (const auto& [id, connection] : connections_) {
            const bool same = connection.watcher.address == address;
            ++all;
            fromAddress += same;
            if (!connection.ready) {
                ++handshaking;
                handshakingFromAddress += same;
            }
        }
        std::optional<std::int64_t> victim;
        if (fromAddress >= limits.connectionsPerAddress || handshakingFromAddress >= limits.handshakingPerAddress)
            victim = firstToGo(&address);
        else if (all >= limits.connections || handshaking >= limits.handshaking)
            victim = firstToGo(nullptr);
        else
            return true;
        if (!victim) return false;
        qCDebug(logRemote, "Letting an unfinished handshake from %s go for a newcomer",
                connections_.at(*victim).watcher.address.c_str());
        drop(*victim);
    }
}

void RemoteServerWorker::accept(qintptr descriptor) {
    const std::string address = peerOfDescriptor(descriptor);
    const double now = options_.clock->monotonic();
    const auto& limits = options_.limits;
    bool refused = address.empty() || options_.scopeOf(address) == AddressScope::internet;
    if (!refused) {
        // Handshakes under way from the address count against what it may
        // still finish.
        int handshakingFromAddress = 0;
        for (const auto& [id, connection] : connections_)
            if (!connection.ready && connection.watcher.address == address) ++handshakingFromAddress;
        auto budget = handshakes_.find(address);
        const double left = budget == handshakes_.end() ? limits.handshakesPerAddress
                                                        : budget->second.available(now, limits.handshakesPerAddress,
                                                                                   limits.handshakeRefillSeconds);
        refused = left < 1 + handshakingFromAddress || !makeRoom(address);
    }
    if (refused) {
        qCDebug(logRemote, "Refused a connection from %s", address.c_str());
        ::close(int(descriptor));
        return;
    }
    std::int64_t id = ++nextID_;
    Connection connection;
    connection.descriptor = descriptor;
    connection.watcher = RemoteServer::Watcher{id, address, options_.clock->now()};
    connection.silence = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(connection.silence, &QSocketNotifier::activated, this, [this, id] { heard(id); });
    connection.deadline = new QTimer(this);
    connection.deadline->setSingleShot(true);
    connect(connection.deadline, &QTimer::timeout, this, [this, id] {
        auto it = connections_.find(id);
        if (it == connections_.end() || it->second.ready) return;
        qCDebug(logRemote, "Connection %lld from %s did not %s in time", static_cast<long long>(id),
                it->second.watcher.address.c_str(), it->second.heard() ? "finish its handshake" : "send its hello");
        drop(id);
    });
    connection.deadline->start(timerMilliseconds(std::min(limits.helloSeconds, limits.handshakeSeconds)));
    RemoteWire::setKeepAlive(static_cast<int>(descriptor));
    // The notifier wakes once a record header is there, not at each byte.
    setLowWater(descriptor, recordHeaderBytes);
    connections_.emplace(id, std::move(connection));
    publishConnections();
}

void RemoteServerWorker::heard(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.heard()) return;
    Connection& connection = it->second;
    const int descriptor = int(connection.descriptor);
    // First the header of the peer's first record, then the whole record:
    // the TLS work starts only on a whole hello.
    for (;;) {
        const std::size_t wanted = connection.helloBytes > 0 ? connection.helloBytes : recordHeaderBytes;
        helloPeek_.resize(wanted);
        const auto peeked = ::recv(descriptor, helloPeek_.data(), wanted, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (peeked < 0 || std::size_t(peeked) < wanted) {
            // Woken with less than asked for: the peer closed or failed
            // before its hello was whole, or the kernel woke the notifier
            // early (it may, short of memory).
            if (peeked <= 0 || peerClosed(descriptor)) drop(id);
            return;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(helloPeek_.data());
        if (connection.helloBytes == 0) {
            const std::size_t length = (std::size_t(bytes[3]) << 8) | bytes[4];
            if (bytes[0] != handshakeRecord || bytes[1] != 3 || length == 0 || length > longestHelloRecord) {
                // Not TLS: nothing a watcher sends.
                drop(id);
                return;
            }
            connection.helloBytes = recordHeaderBytes + length;
            setLowWater(connection.descriptor, connection.helloBytes);
            continue;
        }
        if (bytes[recordHeaderBytes] != clientHello) {
            drop(id);
            return;
        }
        // The TLS socket reads every record as it comes.
        setLowWater(connection.descriptor, 1);
        startHandshake(id);
        return;
    }
}

void RemoteServerWorker::startHandshake(std::int64_t id) {
    Connection& connection = connections_.at(id);
    connection.silence->setEnabled(false);
    connection.silence->deleteLater();
    connection.silence = nullptr;
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(connection.descriptor)) {
        delete socket;
        drop(id);
        return;
    }
    connection.socket = socket;
    // The handshake's time counts from acceptance.
    const auto& limits = options_.limits;
    const int helloMs = timerMilliseconds(std::min(limits.helloSeconds, limits.handshakeSeconds));
    const int spent = helloMs - std::max(0, connection.deadline->remainingTime());
    connection.deadline->start(std::max(0, timerMilliseconds(limits.handshakeSeconds) - spent));

    socket->setReadBufferSize(std::max<qint64>(limits.receiveBytes, 4096) * 4);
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
    const std::string& address = connection.watcher.address;
    const double now = options_.clock->monotonic();
    const auto& limits = options_.limits;
    connection.requests.emplace(HistoryRequestPacer::Limits{limits.requestBurst, limits.requestRefillSeconds}, now);
    auto budget = handshakes_.try_emplace(address, Allowance{double(limits.handshakesPerAddress), now}).first;
    budget->second.take(now, limits.handshakesPerAddress, limits.handshakeRefillSeconds);
    // Addresses whose allowance is whole again are as good as unknown.
    if (handshakes_.size() > 256)
        std::erase_if(handshakes_, [&](const auto& entry) {
            return entry.second.available(now, limits.handshakesPerAddress, limits.handshakeRefillSeconds) >=
                   limits.handshakesPerAddress;
        });
    {
        std::lock_guard lock(ready_->mutex);
        ready_->ids.insert(id);
    }
    visits_.connected(id, address);
    logVisits();
    publishWatchers();
    report([owner = owner_, id] { emit owner->watcherReady(id); });
    // Requests may have arrived with the last handshake bytes.
    received(id);
}

// ---- what watchers send -----------------------------------------------------------------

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
        if (batch->acknowledgments > 0) answered(id);
        for (const auto& request : batch->requests) {
            takeRequest(id, request);
            if (!connections_.count(id)) return;
        }
        // Of the requests read together, the newest may go now.
        nextRequest(id);
        it = connections_.find(id);
        // Only a change of what it wants goes to the owner.
        if (batch->demand && it->second.demand != batch->demand->sampleParts()) {
            SampleParts parts = batch->demand->sampleParts();
            it->second.demand = parts;
            report([owner = owner_, id, parts] { emit owner->demanded(id, parts); });
        }
    }
}

void RemoteServerWorker::takeRequest(std::int64_t id, const RemoteHistoryRequest& request) {
    auto& connection = connections_.at(id);
    const std::optional<std::int64_t> replaced = connection.requests->arrived(request);
    if (!replaced) return;
    // A newer request takes its place: the watcher's wait for this one
    // ends at once. Never the answer the owner makes, whatever its id. As
    // many of these go out as requests come: stored, each costs a copy.
    try {
        const Bytes frame = RemoteWire::encodeStored(RemoteMessage::history(*replaced, std::nullopt));
        queueFrame(id, QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size())), false);
    } catch (const std::exception& error) {
        qCWarning(logRemote, "An empty history answer could not be encoded: %s", error.what());
    }
}

void RemoteServerWorker::nextRequest(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.requests) return;
    const double now = options_.clock->monotonic();
    if (auto request = it->second.requests->next(now)) {
        report([owner = owner_, id, request = std::move(*request)] { emit owner->historyRequested(id, request); });
        return;
    }
    // Only the allowance holds it back: woken when it may go.
    const auto wait = it->second.requests->waitFor(now);
    if (!wait) return;
    const int due = timerMilliseconds(*wait) + 1;
    if (!requestsDue_.isActive() || requestsDue_.remainingTime() > due) requestsDue_.start(due);
}

void RemoteServerWorker::pacedRequests() {
    std::vector<std::int64_t> waiting;
    for (const auto& [id, connection] : connections_)
        if (connection.requests && connection.requests->waits()) waiting.push_back(id);
    for (std::int64_t id : waiting) nextRequest(id);
}

// ---- sending -------------------------------------------------------------------------

void RemoteServerWorker::written(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    auto& connection = it->second;
    // What still waits in the socket, clear text and sealed records alike;
    // the sealed form is a little larger, so a frame counts as pending a
    // little longer, never shorter.
    qint64 outstanding = connection.socket->bytesToWrite() + connection.socket->encryptedBytesToWrite();
    bool answerLeft = false;
    while (!connection.frames.empty() && connection.framed - connection.frames.front().size >= outstanding) {
        connection.framed -= connection.frames.front().size;
        answerLeft = answerLeft || connection.frames.front().answer;
        connection.frames.pop_front();
    }
    connection.flow.pending = static_cast<std::int64_t>(connection.frames.size());
    if (answerLeft && connection.requests) {
        connection.requests->answerLeft();
        answered(id);
    }
}

void RemoteServerWorker::answered(std::int64_t id) {
    auto& connection = connections_.at(id);
    if (connection.requests && connection.requests->acknowledged(connection.flow.acknowledged)) nextRequest(id);
}

void RemoteServerWorker::queueFrame(std::int64_t id, const QByteArray& bytes, bool answer) {
    auto& connection = connections_.at(id);
    const qint64 unsent = connection.socket->bytesToWrite() + connection.socket->encryptedBytesToWrite();
    // A frame let through whatever its size (a large machine's day) waits
    // whole in the socket right after it was written: what follows it is
    // measured past the largest frame still waiting, not against it, or a
    // watcher that reads would be let go with the first reading after it.
    qint64 largest = 0;
    for (const Frame& frame : connection.frames) largest = std::max(largest, frame.size);
    if (unsent > options_.limits.receiveBytes * 16 &&
        unsent + bytes.size() > options_.limits.unsentBytes + largest) {
        qCWarning(logRemote, "Watcher %lld reads nothing of what is sent: letting it go", static_cast<long long>(id));
        drop(id);
        return;
    }
    connection.flow.sending();
    if (answer && connection.requests) connection.requests->answerQueued(connection.flow.sent);
    connection.frames.push_back(Frame{bytes.size(), answer});
    connection.framed += bytes.size();
    connection.socket->write(bytes);
    // The write may have failed the connection at once.
    if (connections_.count(id)) written(id);
}

void RemoteServerWorker::deliver(const std::shared_ptr<const RemoteMessage>& message,
                                 std::optional<std::int64_t> to, bool broadcastReading) {
    std::vector<std::int64_t> targets;
    for (const auto& [id, connection] : connections_)
        if (connection.ready && (!to || *to == id)) targets.push_back(id);
    if (targets.empty()) return;
    // The answer to the request a watcher waits on frees its next one once
    // it has left.
    std::optional<std::int64_t> answers;
    if (const auto* history = message->as<RemoteMessage::History>(); history && to) answers = history->id;
    auto isAnswer = [&](const Connection& connection) {
        return answers && connection.requests && connection.requests->isAnswer(*answers);
    };
    Bytes frame;
    try {
        frame = RemoteWire::encode(*message);
    } catch (const std::exception& error) {
        qCWarning(logRemote, "A %s message could not be encoded: %s",
                  std::string(RemoteMessage::caseName(message->messageCase())).c_str(), error.what());
        // The watcher waits for nothing that will come.
        for (auto id : targets)
            if (isAnswer(connections_.at(id))) {
                connections_.at(id).requests->answerFailed();
                nextRequest(id);
            }
        return;
    }
    QByteArray bytes(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
    frame = Bytes();
    for (auto id : targets) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        if (broadcastReading && it->second.flow.isSlow()) continue;
        queueFrame(id, bytes, isAnswer(it->second));
    }
}

void RemoteServerWorker::deliverEncoded(const QByteArray& frame, std::int64_t to,
                                        std::optional<std::int64_t> answers) {
    auto it = connections_.find(to);
    if (it == connections_.end() || !it->second.ready) return;
    queueFrame(to, frame, answers && it->second.requests && it->second.requests->isAnswer(*answers));
}

// ---- letting go ----------------------------------------------------------------------

void RemoteServerWorker::release(Connection& connection) {
    connection.deadline->disconnect(this);
    connection.deadline->stop();
    connection.deadline->deleteLater();
    if (connection.socket) {
        connection.socket->disconnect(this);
        connection.socket->abort();
        connection.socket->deleteLater();
    } else {
        // Its notifier goes before the descriptor it watches is closed; a
        // handshake whose socket could not take the descriptor has none.
        if (connection.silence) {
            connection.silence->setEnabled(false);
            connection.silence->disconnect(this);
            connection.silence->deleteLater();
        }
        ::close(int(connection.descriptor));
    }
}

void RemoteServerWorker::drop(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection connection = std::move(it->second);
    connections_.erase(it);
    release(connection);
    if (connection.ready) {
        {
            std::lock_guard lock(ready_->mutex);
            ready_->ids.erase(id);
        }
        visits_.left(id, connection.watcher.address);
        logVisits();
        publishWatchers();
    }
    publishConnections();
}

void RemoteServerWorker::logVisits() {
    if (auto next = visits_.flush()) {
        if (!visitsDue_.isActive())
            visitsDue_.start(timerMilliseconds(*next - options_.clock->monotonic()) + 1);
    }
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

void RemoteServerWorker::closeAll() {
    publisher_.reset();
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    for (auto& [id, connection] : connections_) release(connection);
    connections_.clear();
    std::lock_guard lock(ready_->mutex);
    ready_->ids.clear();
}

void RemoteServerWorker::stop(std::function<void()> then) {
    closeAll();
    visitsDue_.stop();
    visits_.flush(true);
    report([owner = owner_] { emit owner->watchersChanged({}); });
    publishConnections();
    if (then) report(std::move(then));
}

} // namespace tavrick
