#include "Remote/RemoteServerWorker.h"

#include "Remote/PeerAddress.h"
#include "Remote/RemoteTransport.h"
#include "Remote/RemoteWire.h"
#include "Support/Clock.h"
#include "Support/Log.h"

#include <QSslPreSharedKeyAuthenticator>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

namespace tavrick {

namespace {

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

// Closes a connection turned away unheard with a reset: no exchange of
// ends and nothing left lingering in this side's kernel, however fast such
// connections come.
void turnAway(int descriptor) {
    const linger now{1, 0};
    (void)::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(descriptor);
}

// How often at most the owner hears of the count of connections.
constexpr int connectionsReportMilliseconds = 50;

// How often the rates of new connections are reckoned, while any come.
constexpr int throttleMilliseconds = 1000;
// Proven addresses the kernel is told to let through while it holds any
// back: the most lately proven (each is compared on every SYN).
constexpr std::size_t exemptInFilter = 16;

int timerMilliseconds(double seconds) { return static_cast<int>(std::clamp(seconds * 1000, 0.0, 2.0e9)); }

} // namespace

RemoteServerWorker::RemoteServerWorker(RemoteServer::Options options, RemoteServer* owner,
                                       std::shared_ptr<RemoteServer::ReadyWatchers> ready)
    : options_(std::move(options)), owner_(owner), ready_(std::move(ready)), admission_(options_.limits),
      room_(this), visits_(options_.clock), visitsDue_(this), requestsDue_(this), sweepDue_(this), admitDue_(this),
      inboundDue_(this), demandsDue_(this), connectionsDue_(this),
      throttle_(options_.limits.newConnections), throttleDue_(this) {
    room_.onReady = [this](std::int64_t id) { heard(id); };
    for (QTimer* timer :
         {&visitsDue_, &requestsDue_, &sweepDue_, &admitDue_, &inboundDue_, &demandsDue_, &connectionsDue_,
          &throttleDue_})
        timer->setSingleShot(true);
    connect(&inboundDue_, &QTimer::timeout, this, [this] { readHeld(); });
    connect(&connectionsDue_, &QTimer::timeout, this, [this] { reportConnections(); });
    connect(&visitsDue_, &QTimer::timeout, this, [this] { logVisits(); });
    connect(&requestsDue_, &QTimer::timeout, this, [this] { pacedRequests(); });
    connect(&sweepDue_, &QTimer::timeout, this, [this] { sweep(); });
    connect(&admitDue_, &QTimer::timeout, this, [this] { admit(); });
    connect(&demandsDue_, &QTimer::timeout, this, [this] { passHeldDemands(); });
    connect(&throttleDue_, &QTimer::timeout, this, [this] { throttle(); });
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
    // A new socket holds nobody back: the rates are reckoned afresh.
    throttle_ = ConnectionThrottle(options_.limits.newConnections);
    throttleDue_.stop();
    listener_->onIncoming = [this](int descriptor, const sockaddr* peer, socklen_t length) {
        accept(descriptor, peer, length);
    };
    if (!listener_->listen(port.value_or(0), options_.limits.silentSeconds)) {
        std::string why = listener_->errorString();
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
    auto actual = listener_->port();
    qCInfo(logRemote, "Sharing on port %hu", actual);
    if (options_.limits.silentSeconds > 0 && !listener_->filtersSilentPeers())
        qCInfo(logRemote, "The kernel refused the filter for peers that say nothing: they are taken after %d s",
               options_.limits.silentSeconds);
    if (options_.advertises) {
        publisher_ = std::make_unique<Avahi::Publisher>();
        publisher_->publish(QString::fromStdString(options_.name), QString::fromLatin1(RemoteWire::serviceType.data()),
                            actual);
    }
    report([owner = owner_, actual] { emit owner->stateChanged(RemoteServer::State::ready(actual)); });
}

// ---- taking connections ----------------------------------------------------------------

void RemoteServerWorker::accept(int descriptor, const sockaddr* address, socklen_t length) {
    const auto peer = PeerAddress::of(address, length);
    if (!peer) {
        turnAway(descriptor);
        return;
    }
    // Every connection taken counts, however it is judged (what it cost is
    // the accept and the look), except those of addresses that proved the
    // code, which are never held back.
    if (listener_ && listener_->filtersSilentPeers() &&
        !admission_.proven(peer->text, options_.clock->monotonic())) {
        throttle_.taken(peer->key);
        if (!throttleDue_.isActive()) throttleDue_.start(throttleMilliseconds);
    }
    if (options_.scopeOf(peer->text) == AddressScope::internet) {
        turnAway(descriptor);
        return;
    }
    // What came with it, looked at once: one that churns is told from a
    // watcher whose hello waited in the queue with it.
    unsigned char header[recordHeaderBytes] = {};
    const auto peeked = ::recv(descriptor, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // It hung up before it said anything (where the kernel can't keep
        // silent peers out, its end is what brought it out of the kernel's
        // wait for them): gone, having spent nothing.
        turnAway(descriptor);
        return;
    }
    // Spoke: its whole hello came with it, as a watcher's does (it is the
    // data that made the connection). A part of one counts as silence
    // where an address is at its share of the room.
    const bool spoke = peeked == static_cast<ssize_t>(sizeof header) && wholeRecordQueued(descriptor, header);
    const std::int64_t id = nextID_ + 1;
    bool helloFound = false;
    auto arrival = admission_.arrive(id, peer->key, peer->text, spoke, bootTimeSeconds(), options_.clock->monotonic(),
                                     [this, &helloFound](std::int64_t other) {
                                         const Hello hello = lookForHello(other);
                                         if (hello != Hello::whole) return false;
                                         quiet(connections_.at(other));
                                         helloFound = true;
                                         return true;
                                     });
    for (std::int64_t other : arrival.letGo) drop(other, Why::letGo);
    if (arrival.refusal != RemoteAdmission::Refusal::none) {
        // Turned away unheard: no TLS work, no line of its own.
        turnAway(descriptor);
        visitsDue(visits_.refused(peer->key));
        if (!arrival.letGo.empty()) publishConnections();
        return;
    }
    nextID_ = id;
    Connection connection;
    connection.descriptor = descriptor;
    connection.watcher = RemoteServer::Watcher{id, peer->text, options_.clock->now()};
    connection.key = peer->key;
    // It wakes once a record header is there, not at each byte.
    setLowWater(descriptor, recordHeaderBytes);
    connection.watched = room_.add(descriptor, id);
    connections_.emplace(id, std::move(connection));
    armSweep(bootTimeSeconds() + std::min(options_.limits.helloSeconds, options_.limits.handshakeSeconds));
    publishConnections();
    noteWaiting();
    // Hellos found whole while making room may go on.
    if (helloFound) admitSoon();
}

bool RemoteServerWorker::wholeRecordQueued(int descriptor, const unsigned char* header) {
    const std::size_t length = (std::size_t(header[3]) << 8) | header[4];
    int queued = 0;
    return ::ioctl(descriptor, FIONREAD, &queued) == 0 && std::size_t(queued) >= recordHeaderBytes + length;
}

RemoteServerWorker::Hello RemoteServerWorker::lookForHello(std::int64_t id) {
    Connection& connection = connections_.at(id);
    const int descriptor = int(connection.descriptor);
    // First the header of the peer's first record, then the whole record:
    // the TLS work starts only on a whole hello.
    for (;;) {
        const std::size_t wanted = connection.helloBytes > 0 ? connection.helloBytes : recordHeaderBytes;
        helloPeek_.resize(wanted);
        const auto peeked = ::recv(descriptor, helloPeek_.data(), wanted, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Hello::notYet;
        if (peeked < 0 || std::size_t(peeked) < wanted) {
            // Less than asked for: the peer closed or failed before its
            // hello was whole, or the kernel woke the notifier early (it
            // may, short of memory), or the hello is on its way.
            if (peeked <= 0 || peerClosed(descriptor)) return Hello::notTls;
            return Hello::notYet;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(helloPeek_.data());
        if (connection.helloBytes == 0) {
            const std::size_t length = (std::size_t(bytes[3]) << 8) | bytes[4];
            // Not TLS: nothing a watcher sends.
            if (bytes[0] != handshakeRecord || bytes[1] != 3 || length == 0 || length > longestHelloRecord)
                return Hello::notTls;
            connection.helloBytes = recordHeaderBytes + length;
            setLowWater(connection.descriptor, connection.helloBytes);
            continue;
        }
        return bytes[recordHeaderBytes] == clientHello ? Hello::whole : Hello::notTls;
    }
}

void RemoteServerWorker::heard(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const auto stage = admission_.stage(id);
    if (stage == RemoteAdmission::Stage::waiting) {
        // A waiting peer is woken only when it hangs up or sends more than
        // its hello before it is answered, which no watcher does: it goes
        // at once, having spent nothing.
        drop(id, Why::letGo);
        return;
    }
    if (stage != RemoteAdmission::Stage::bare) return;
    switch (lookForHello(id)) {
    case Hello::notYet: return;
    case Hello::notTls: drop(id, Why::letGo); return;
    case Hello::whole: break;
    }
    // A hello followed at once by the peer's end (or by more) is no
    // watcher's either.
    quiet(it->second);
    if (peerClosed(int(it->second.descriptor)) || sentMoreThanItsHello(it->second)) {
        drop(id, Why::letGo);
        return;
    }
    admission_.heard(id);
    noteWaiting();
    // Once a turn, for every hello heard meanwhile: a burst of hellos costs
    // one look at the waiting ones, not one each.
    admitSoon();
}

bool RemoteServerWorker::sentMoreThanItsHello(const Connection& connection) {
    int queued = 0;
    return ::ioctl(int(connection.descriptor), FIONREAD, &queued) == 0 && std::size_t(queued) > connection.helloBytes;
}

void RemoteServerWorker::quiet(Connection& connection) {
    // From here on it wakes only when the peer hangs up (or sends more).
    setLowWater(connection.descriptor, connection.helloBytes + 1);
}

void RemoteServerWorker::noteWaiting() { ready_->waitingHellos.store(admission_.waiting()); }

void RemoteServerWorker::unwatch(Connection& connection) {
    if (!connection.watched) return;
    room_.remove(int(connection.descriptor));
    connection.watched = false;
}

void RemoteServerWorker::admitSoon() {
    if (admitQueued_) return;
    admitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            admitQueued_ = false;
            admit();
        },
        Qt::QueuedConnection);
}

void RemoteServerWorker::admit() {
    auto admitted = admission_.admitWaiting(bootTimeSeconds(), options_.clock->monotonic(), [this](std::int64_t id) {
        auto it = connections_.find(id);
        return it != connections_.end() && !peerClosed(int(it->second.descriptor)) &&
               !sentMoreThanItsHello(it->second);
    });
    // Gone from the admission already: only the sockets are left.
    auto forget = [this](std::int64_t id, bool refused) {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        const std::string key = it->second.key;
        Connection connection = std::move(it->second);
        connections_.erase(it);
        release(connection);
        visitsDue(refused ? visits_.refused(key) : visits_.letGo(key));
    };
    for (const auto& [id, refusal] : admitted.refused) forget(id, true);
    for (std::int64_t id : admitted.dead) forget(id, false);
    for (const auto& start : admitted.starts) {
        for (std::int64_t victim : start.letGo) drop(victim, Why::letGo);
        startHandshake(start.id);
    }
    if (!admitted.refused.empty() || !admitted.dead.empty() || !admitted.starts.empty()) publishConnections();
    noteWaiting();
    if (admitted.wakeIn) {
        const int milliseconds = std::max(1, timerMilliseconds(*admitted.wakeIn));
        if (!admitDue_.isActive() || admitDue_.remainingTime() > milliseconds) admitDue_.start(milliseconds);
    }
}

void RemoteServerWorker::startHandshake(std::int64_t id) {
    Connection& connection = connections_.at(id);
    unwatch(connection);
    // The TLS socket reads every record as it comes.
    setLowWater(connection.descriptor, 1);
    RemoteWire::setKeepAlive(int(connection.descriptor));
    // A peer that hung up while it waited goes without TLS work.
    if (peerClosed(int(connection.descriptor))) {
        drop(id, Why::letGo);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(connection.descriptor)) {
        delete socket;
        drop(id, Why::letGo);
        return;
    }
    connection.socket = socket;
    const auto& limits = options_.limits;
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
    const auto finished = admission_.ready(id, bootTimeSeconds(), options_.clock->monotonic());
    if (!finished.admitted) {
        // Every place was taken meanwhile, by watchers none of which gives
        // way to it.
        const std::string key = it->second.key;
        Connection connection = std::move(it->second);
        connections_.erase(it);
        release(connection);
        visitsDue(visits_.refused(key));
        publishConnections();
        admitSoon();
        return;
    }
    if (finished.letGo) {
        drop(*finished.letGo, Why::letGo);
        it = connections_.find(id);
        if (it == connections_.end()) return;
    }
    auto& connection = it->second;
    connection.ready = true;
    connection.watcher.since = options_.clock->now();
    const auto& limits = options_.limits;
    connection.requests.emplace(HistoryRequestPacer::Limits{limits.requestBurst, limits.requestRefillSeconds},
                                options_.clock->monotonic());
    connection.inboundItems = Allowance::whole(limits.inboundItems, options_.clock->monotonic());
    connection.inboundBytes = Allowance::whole(double(limits.inboundBytes), options_.clock->monotonic());
    {
        std::lock_guard lock(ready_->mutex);
        ready_->ids.insert(id);
    }
    visitsDue(visits_.connected(id, connection.watcher.address, connection.key));
    publishWatchers();
    report([owner = owner_, id] { emit owner->watcherReady(id); });
    // A handshake place came free.
    admitSoon();
    // Requests may have arrived with the last handshake bytes.
    received(id);
}

void RemoteServerWorker::throttle() {
    if (!listener_) return;
    const auto plan =
        throttle_.reckon(bootTimeSeconds(), admission_.provenAddresses(options_.clock->monotonic(), exemptInFilter));
    if (plan && !listener_->hold(*plan)) {
        throttle_.refused();
        if (!throttleRefused_)
            qCWarning(logRemote,
                      "The kernel would not take the whole filter holding back addresses that flood this side");
        throttleRefused_ = true;
    }
    if (throttle_.active()) throttleDue_.start(throttleMilliseconds);
}

void RemoteServerWorker::sweep() {
    for (std::int64_t id : admission_.overdue(bootTimeSeconds())) drop(id, Why::letGo);
    armSweep();
}

void RemoteServerWorker::armSweep(std::optional<double> newDue) {
    // A newcomer's deadline: no later one needs the whole table looked at.
    if (newDue && sweepDue_.isActive() &&
        sweepDue_.remainingTime() <= timerMilliseconds(*newDue - bootTimeSeconds()) + 1)
        return;
    const auto due = admission_.nextDue();
    if (!due) {
        sweepDue_.stop();
        return;
    }
    const int milliseconds = timerMilliseconds(*due - bootTimeSeconds()) + 1;
    if (!sweepDue_.isActive() || sweepDue_.remainingTime() > milliseconds) sweepDue_.start(milliseconds);
}

// ---- what watchers send -----------------------------------------------------------------

void RemoteServerWorker::received(std::int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.ready || held_.count(id)) return;
    auto* socket = it->second.socket;
    const auto& limits = options_.limits;
    const double itemSeconds = 1 / limits.inboundItemsPerSecond;
    const double byteSeconds = 1 / limits.inboundBytesPerSecond;
    while (socket->bytesAvailable() > 0) {
        Connection& connection = it->second;
        const double now = options_.clock->monotonic();
        // An item is a byte at least: reading no more bytes than items
        // left completes no more items than that.
        const double items = connection.inboundItems.available(now, limits.inboundItems, itemSeconds);
        const double bytes = connection.inboundBytes.available(now, double(limits.inboundBytes), byteSeconds);
        const auto most = static_cast<qint64>(std::min({double(limits.receiveBytes), items, bytes}));
        if (most < 1) {
            holdInbound(id, now);
            return;
        }
        QByteArray chunk = socket->read(most);
        if (chunk.isEmpty()) break;
        auto batch = connection.inbound.append(
            std::span(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size())));
        if (!batch) {
            // A request over the size limit: nothing a watcher sends.
            drop(id);
            return;
        }
        (void)connection.inboundBytes.take(now, double(limits.inboundBytes), byteSeconds, double(chunk.size()));
        (void)connection.inboundItems.take(now, limits.inboundItems, itemSeconds, double(batch->items));
        if (options_.itemsRead && batch->items > 0) options_.itemsRead(id, batch->items);
        connection.flow.acknowledge(batch->acknowledgments);
        if (batch->acknowledgments > 0) answered(id);
        for (const auto& request : batch->requests) {
            takeRequest(id, request);
            if (!connections_.count(id)) return;
        }
        // Of the requests read together, the newest may go now.
        nextRequest(id);
        if (!connections_.count(id)) return;
        if (batch->demand) passDemand(id, batch->demand->sampleParts());
        it = connections_.find(id);
        if (it == connections_.end()) return;
    }
}

void RemoteServerWorker::holdInbound(std::int64_t id, double now) {
    Connection& connection = connections_.at(id);
    const auto& limits = options_.limits;
    held_.insert(id);
    // Woken once a sixteenth of each allowance is back, not for each item:
    // a watcher past it is read a few times a second.
    const double wait = std::max(
        connection.inboundItems.secondsToNext(now, limits.inboundItems, 1 / limits.inboundItemsPerSecond,
                                              std::max(1.0, limits.inboundItems / 16.0)),
        connection.inboundBytes.secondsToNext(now, double(limits.inboundBytes), 1 / limits.inboundBytesPerSecond,
                                              std::max(1.0, double(limits.inboundBytes) / 16)));
    const int due = timerMilliseconds(wait) + 1;
    if (!inboundDue_.isActive() || inboundDue_.remainingTime() > due) inboundDue_.start(due);
}

void RemoteServerWorker::readHeld() {
    const std::set<std::int64_t> held = std::exchange(held_, {});
    for (std::int64_t id : held) received(id);
}

void RemoteServerWorker::passDemand(std::int64_t id, SampleParts parts) {
    Connection& connection = connections_.at(id);
    // Only a change of what it wants counts; a watcher that changes its mind
    // back and forth is passed on once a while, its last word.
    if (connection.demand && parts == connection.demandHeld.value_or(*connection.demand)) return;
    visitsDue(visits_.demanded(connection.key));
    // Real time: this spares the owner's thread work, whatever the clock
    // the server is given says.
    const double now = bootTimeSeconds();
    if (connection.demand && now - connection.demandAt < options_.limits.demandSeconds) {
        connection.demandHeld = parts == *connection.demand ? std::nullopt : std::optional(parts);
        if (connection.demandHeld && !demandsDue_.isActive())
            demandsDue_.start(std::max(1, timerMilliseconds(connection.demandAt + options_.limits.demandSeconds - now)));
        return;
    }
    connection.demand = parts;
    connection.demandAt = now;
    connection.demandHeld.reset();
    report([owner = owner_, id, parts] { emit owner->demanded(id, parts); });
}

void RemoteServerWorker::passHeldDemands() {
    const double now = bootTimeSeconds();
    std::optional<double> next;
    for (auto& [id, connection] : connections_) {
        if (!connection.demandHeld) continue;
        const double due = connection.demandAt + options_.limits.demandSeconds;
        if (now < due) {
            next = next ? std::min(*next, due) : due;
            continue;
        }
        const SampleParts parts = *connection.demandHeld;
        connection.demand = parts;
        connection.demandAt = now;
        connection.demandHeld.reset();
        report([owner = owner_, id = id, parts] { emit owner->demanded(id, parts); });
    }
    if (next) demandsDue_.start(std::max(1, timerMilliseconds(*next - now)));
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
        // It reads nothing of what is sent: counted into the minute's line.
        visitsDue(visits_.letGo(connection.key));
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
    if (connection.socket) {
        connection.socket->disconnect(this);
        connection.socket->abort();
        connection.socket->deleteLater();
    } else {
        unwatch(connection);
        ::close(int(connection.descriptor));
    }
}

void RemoteServerWorker::drop(std::int64_t id, Why why) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection connection = std::move(it->second);
    connections_.erase(it);
    held_.erase(id);
    const auto stage = admission_.stage(id);
    admission_.gone(id);
    noteWaiting();
    release(connection);
    if (connection.ready) {
        {
            std::lock_guard lock(ready_->mutex);
            ready_->ids.erase(id);
        }
        visitsDue(visits_.left(id, connection.watcher.address, connection.key));
        publishWatchers();
    } else if (why == Why::letGo) {
        visitsDue(visits_.letGo(connection.key));
    }
    publishConnections();
    // A place came free for a hello waiting.
    if (stage == RemoteAdmission::Stage::handshaking || stage == RemoteAdmission::Stage::ready) admitSoon();
}

void RemoteServerWorker::visitsDue(std::optional<double> at) {
    if (!at) return;
    const int milliseconds = timerMilliseconds(*at - options_.clock->monotonic()) + 1;
    if (!visitsDue_.isActive() || visitsDue_.remainingTime() > milliseconds) visitsDue_.start(milliseconds);
}

void RemoteServerWorker::logVisits() {
    if (auto next = visits_.flush()) {
        // A server's clock that stands still (a test's) is looked at again
        // in a minute.
        visitsDue_.start(
            std::max(1, timerMilliseconds(std::min(*next - options_.clock->monotonic(), WatcherVisitLog::seconds))));
    }
}

void RemoteServerWorker::publishWatchers() {
    std::vector<RemoteServer::Watcher> watchers;
    for (const auto& [id, connection] : connections_)
        if (connection.ready) watchers.push_back(connection.watcher);
    report([owner = owner_, watchers] { emit owner->watchersChanged(watchers); });
}

void RemoteServerWorker::publishConnections() {
    // However fast connections come and go, the owner's thread hears of
    // their count a few times a second at most, the last count last.
    if (!connectionsDue_.isActive()) connectionsDue_.start(connectionsReportMilliseconds);
}

void RemoteServerWorker::reportConnections() {
    report([owner = owner_, count = int(connections_.size())] { emit owner->connectionsChanged(count); });
}

void RemoteServerWorker::closeAll() {
    publisher_.reset();
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    for (auto& [id, connection] : connections_) {
        admission_.gone(id);
        release(connection);
    }
    connections_.clear();
    held_.clear();
    noteWaiting();
    std::lock_guard lock(ready_->mutex);
    ready_->ids.clear();
}

void RemoteServerWorker::stop(std::function<void()> then) {
    closeAll();
    for (QTimer* timer : {&visitsDue_, &sweepDue_, &admitDue_, &inboundDue_, &demandsDue_, &connectionsDue_})
        timer->stop();
    visits_.flush(true);
    report([owner = owner_] { emit owner->watchersChanged({}); });
    reportConnections();
    if (then) report(std::move(then));
}

} // namespace tavrick
