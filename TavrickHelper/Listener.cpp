#include "Listener.h"
#include "Support/Json.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick {

namespace {

// Reply bytes waiting to be sent beyond which a connection's next request
// waits: a client that asks and does not read stops being served.
constexpr std::size_t writeBacklog = HelperProtocol::maxRequestFrame;
// Bytes taken from the kernel at once.
constexpr std::size_t readChunk = 64u << 10;
// Connections taken from the listening socket in one turn of the event
// loop: whoever keeps it full only gets its share of the turns.
constexpr int acceptsPerTurn = 64;
// What the log keeps once a minute for each user: about connections, and
// about requests (with the refusal's sentence or polkit's action).
const std::string connectionKind = "connection";
const std::string connectingTooOftenKind = "connecting too often";

std::string refusalMessage(std::uint64_t id, const std::string& sentence) {
    Json message = Json::object();
    message["id"] = id;
    message["refused"] = sentence;
    return json::write(message);
}

} // namespace

struct Listener::Connection {
    std::uint64_t id = 0;
    int fd = -1;
    QSocketNotifier* reading = nullptr;
    QSocketNotifier* writing = nullptr;
    // Fires when the process that opened the connection exits.
    QSocketNotifier* ended = nullptr;
    // Runs out unless polkit allows the connection something before.
    QTimer* deadline = nullptr;
    std::unique_ptr<HelperService> service;
    HelperProtocol::FrameReader reader{HelperProtocol::maxRequestFrame};
    std::string out;
    std::size_t outOffset = 0;
    PeerCheck::Admitted peer;
    // The authority's answers for this process that still hold, by action.
    std::map<std::string, bool> answers;
    // Whether polkit allowed it anything yet.
    bool allowed = false;
    // A request waiting for the authority's answer.
    std::optional<Json> held;
    // A request being answered away from the event loop.
    bool working = false;
    // The last reply is on its way; the connection closes once it is sent.
    bool closing = false;

    std::size_t unsent() const { return out.size() - outOffset; }
    bool paused() const { return held || working || closing || unsent() > writeBacklog; }
};

Listener::Listener(HelperContext& context, ClientCheck check, Authority& authority, std::shared_ptr<const Clock> clock,
                   std::shared_ptr<HelperLog> log, Limits limits, QObject* parent)
    : QObject(parent), context_(context), check_(std::move(check)), authority_(authority), clock_(std::move(clock)),
      log_(std::move(log)), limits_(limits), refusals_(log_, clock_),
      budget_(limits.checkBurst, limits.checksPerSecond),
      turnAways_(Allowance::whole(limits.turnAwayBurst, clock_->monotonic())), idleSince_(clock_->monotonic()) {
    authority_.onChanged([this] { policyChanged(); });
}

Listener::~Listener() {
    authority_.onChanged({});
    for (auto& [id, connection] : connections_) {
        delete connection->reading;
        delete connection->writing;
        delete connection->ended;
        delete connection->deadline;
        ::close(connection->fd);
    }
}

bool Listener::listen(int socket) {
    // Children (the power relay) must not inherit the listening socket.
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    // A short queue: a flood fills it as well as a long one, but a client
    // waiting in it then has a turn's worth of the flood ahead of it, not
    // thousands. The socket is the service manager's and keeps this length
    // after the helper exits, which suits every later run too.
    ::listen(socket, limits_.queue);
    socket_ = socket;
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    floodPause_ = new QTimer(this);
    floodPause_->setSingleShot(true);
    connect(floodPause_, &QTimer::timeout, this, [this] {
        notifier_->setEnabled(true);
        acceptPending();
    });
    return true;
}

int Listener::connectionsOf(uid_t uid) const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [uid](const auto& entry) { return entry.second->peer.uid == uid; }));
}

bool Listener::isIdle(double seconds) const {
    if (!idleSince_ || clock_->monotonic() - *idleSince_ <= seconds) return false;
    if (context_.energy && context_.energy->demandCount() != 0) return false;
    return !context_.fans || !context_.fans->busy();
}

std::string Listener::describe(const Connection& connection) const {
    return "connection " + std::to_string(connection.id) + " (process " + std::to_string(connection.peer.pid) +
           " of uid " + std::to_string(connection.peer.uid) + ")";
}

void Listener::refuse(int socket, const std::string& reply, const std::string& reason, std::optional<uid_t> uid) {
    refusals_.refused(uid, connectionKind, "Refused a client: " + reason);
    sendLastWord(socket, reply);
}

void Listener::sendLastWord(int socket, const std::string& reply) {
    const std::string bytes = HelperProtocol::frame(refusalMessage(0, reply));
    (void)!::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

void Listener::acceptPending() {
    const double now = clock_->monotonic();
    const int turnedAway = takeWaiting(now);
    // A turn of the loop costs as much as turning several connections
    // away, so a flood that comes one connection at a time is paced too.
    if (turnedAway > 0)
        for (int i = 0; i < limits_.turnAwaysATurn; ++i) turnAways_.take(now, limits_.turnAwayBurst, turnAwaySeconds());
    // A flood past its rate: nothing more is taken for now, whoever waits,
    // so that its accepts and closes cost no more than their share. The
    // queue ahead of a client is short: it is taken at the next turn.
    if (turnAways_.available(now, limits_.turnAwayBurst, turnAwaySeconds()) < 1) pauseForFlood(now);
}

int Listener::takeWaiting(double now) {
    int turnedAway = 0;
    for (int accepted = 0; accepted < acceptsPerTurn; ++accepted) {
        if (turnAways_.available(now, limits_.turnAwayBurst, turnAwaySeconds()) < 1) break;
        const int socket = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        // What the kernel says of the peer costs nothing to read: a user
        // over its budget, or holding all it may, is turned away on it.
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            refuse(socket, HelperProtocol::notTheApplication, "its credentials cannot be read", std::nullopt);
            continue;
        }
        const auto who = [&] {
            return "process " + std::to_string(credentials.pid) + " of uid " + std::to_string(credentials.uid);
        };
        if (!budget_.take(credentials.uid, now)) {
            // By the thousand in a flood: no word back, no line made unless
            // it is logged.
            refusals_.refusedLazily(credentials.uid, connectingTooOftenKind, [&] {
                return "Refused a client: " + who() + " connects too often (its user's connections beyond " +
                       std::to_string(static_cast<long long>(limits_.checkBurst)) + " at once and " +
                       std::to_string(static_cast<long long>(limits_.checksPerSecond)) +
                       " a second are turned away unread)";
            });
            ::close(socket);
            turnAways_.take(now, limits_.turnAwayBurst, turnAwaySeconds());
            ++turnedAway;
            continue;
        }
        if (connectionsOf(credentials.uid) >= limits_.perUser) {
            refusals_.refusedLazily(credentials.uid, connectionKind, [&] {
                return "Refused a client: " + who() + ": its user already holds " + std::to_string(limits_.perUser) +
                       " connections";
            });
            sendLastWord(socket, HelperProtocol::tooManyOfOneUser);
            turnAways_.take(now, limits_.turnAwayBurst, turnAwaySeconds());
            ++turnedAway;
            continue;
        }
        // Checked first: only a client that passes may take another's place.
        auto result = check_(socket);
        if (auto* refusal = std::get_if<PeerCheck::Refusal>(&result)) {
            refuse(socket, refusal->reply, refusal->reason, refusal->uid);
            continue;
        }
        auto& peer = std::get<PeerCheck::Admitted>(result);
        if (connections() >= limits_.connections && !makeRoom(peer)) {
            refuse(socket, HelperProtocol::tooManyConnections,
                   "process " + std::to_string(peer.pid) + " of uid " + std::to_string(peer.uid) + ": already " +
                       std::to_string(limits_.connections) + " connections",
                   peer.uid);
            continue;
        }
        admit(socket, std::move(peer));
    }
    return turnedAway;
}

void Listener::pauseForFlood(double now) {
    notifier_->setEnabled(false);
    // Until a full queue and the turn that takes it may be paid for: one
    // turn then takes what waits, rather than a turn for each connection.
    const double left = turnAways_.available(now, limits_.turnAwayBurst, turnAwaySeconds());
    const double wanted = std::min<double>(limits_.queue + limits_.turnAwaysATurn, limits_.turnAwayBurst);
    const double seconds = std::max(0.0, wanted - left) * turnAwaySeconds();
    floodPause_->start(std::max(1, static_cast<int>(std::ceil(seconds * 1000))));
}

bool Listener::makeRoom(const PeerCheck::Admitted& newcomer) {
    std::map<uid_t, int> held;
    for (const auto& [id, connection] : connections_) ++held[connection->peer.uid];
    // Of the connections allowed nothing, the oldest of the user who holds
    // the most.
    Connection* chosen = nullptr;
    for (const auto& [id, connection] : connections_) {
        if (connection->allowed) continue;
        if (!chosen || held[connection->peer.uid] > held[chosen->peer.uid]) chosen = connection.get();
    }
    if (!chosen) return false;
    refusals_.refused(chosen->peer.uid, connectionKind,
                      "Closed " + describe(*chosen) + ", which polkit had allowed nothing, to serve process " +
                          std::to_string(newcomer.pid) + " of uid " + std::to_string(newcomer.uid));
    drop(chosen->id, HelperProtocol::madeRoom);
    return true;
}

void Listener::admit(int socket, PeerCheck::Admitted peer) {
    const std::uint64_t id = nextConnection_++;
    auto connection = std::make_unique<Connection>();
    connection->id = id;
    connection->fd = socket;
    connection->peer = std::move(peer);
    connection->service = std::make_unique<HelperService>(id, context_);
    connection->reading = new QSocketNotifier(socket, QSocketNotifier::Read);
    connection->writing = new QSocketNotifier(socket, QSocketNotifier::Write);
    connection->writing->setEnabled(false);
    connection->ended = new QSocketNotifier(connection->peer.pidfd.get(), QSocketNotifier::Read);
    connection->deadline = new QTimer;
    connection->deadline->setSingleShot(true);
    connect(connection->reading, &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
    connect(connection->writing, &QSocketNotifier::activated, this, [this, id] {
        if (flush(id)) serve(id);
    });
    connect(connection->ended, &QSocketNotifier::activated, this, [this, id] { processEnded(id); });
    connect(connection->deadline, &QTimer::timeout, this, [this, id] { deadlinePassed(id); });
    connection->deadline->start(static_cast<int>(limits_.allowedWithin * 1000));
    connections_.emplace(id, std::move(connection));
    idleSince_.reset();
    // Bytes that came with the connection.
    readFrom(id);
}

void Listener::drop(std::uint64_t id, const std::string& reply) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    // A last word only where it cannot cut into a reply half sent.
    if (connection.unsent() == 0) {
        const std::string bytes = HelperProtocol::frame(refusalMessage(0, reply));
        (void)!::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    closed(id);
}

void Listener::processEnded(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    // Its process is gone: with it, all its descriptors. A socket that is
    // still open at the other end was handed to another process.
    pollfd p{connection.fd, 0, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
        closed(id);
        return;
    }
    refusals_.refused(connection.peer.uid, connectionKind,
                      "Closed " + describe(connection) + ": its process exited and left it to another");
    drop(id, HelperProtocol::notTheApplication);
}

void Listener::deadlinePassed(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->allowed) return;
    refusals_.refused(it->second->peer.uid, connectionKind,
                      "Closed " + describe(*it->second) + ": polkit allowed it nothing within " +
                          std::to_string(static_cast<long long>(limits_.allowedWithin)) + " s");
    drop(id, HelperProtocol::allowedNothing);
}

void Listener::readFrom(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    // Room for one frame of the largest size at most, and no more while a
    // request waits.
    const std::size_t room = std::min(connection.reader.room(), readChunk);
    if (room > 0 && !connection.paused()) {
        std::string bytes(room, '\0');
        const ssize_t n = ::recv(connection.fd, bytes.data(), room, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed(id);
            return;
        }
        if (n > 0) connection.reader.append(std::string_view(bytes.data(), static_cast<std::size_t>(n)));
    }
    serve(id);
}

void Listener::serve(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection* connection = it->second.get();
    while (!connection->paused()) {
        auto message = connection->reader.next();
        if (!message) break;
        dispatch(*connection, *message);
        it = connections_.find(id);
        if (it == connections_.end()) return;
        connection = it->second.get();
    }
    if (connection->reader.oversized() && !connection->closing) {
        // Said and logged once; what else it sent is never read.
        refusals_.refused(connection->peer.uid, std::string("request: ") + HelperProtocol::requestTooLarge,
                          "Refused a request of " + describe(*connection) + ": " + HelperProtocol::requestTooLarge +
                              " Its connection is closed.");
        connection->closing = true;
        send(*connection, refusalMessage(0, HelperProtocol::requestTooLarge));
    }
    if (!flush(id)) return;
    it = connections_.find(id);
    if (it != connections_.end()) updateNotifiers(*it->second);
}

void Listener::dispatch(Connection& connection, const std::string& message) {
    Json request;
    try {
        request = json::parse(message, {HelperProtocol::maxRequestFrame, 8});
    } catch (const DecodingError&) {
        request = Json();
    }
    const char* action = HelperService::actionOf(request);
    if (!action) {
        respond(connection, request, true, {}, {});
        return;
    }
    // The process that was checked must still be the one asking: one that
    // exited left its socket to another.
    if (connection.peer.pidfd.exited()) {
        refusals_.refused(connection.peer.uid, connectionKind,
                          "Closed " + describe(connection) + ": its process has exited");
        connection.closing = true;
        send(connection, refusalMessage(HelperService::idOf(request), HelperProtocol::notTheApplication));
        return;
    }
    auto known = connection.answers.find(action);
    if (known != connection.answers.end()) {
        // A refusal already logged for this connection is not logged again.
        respond(connection, request, known->second, action, {});
        return;
    }
    connection.held = std::move(request);
    ask(connection, action);
}

void Listener::ask(Connection& connection, const std::string& action) {
    const std::uint64_t id = connection.id, generation = generation_;
    const Authority::Subject subject{connection.peer.pid, connection.peer.startTime, connection.peer.uid};
    authority_.check(subject, action, [this, id, generation, action](Authority::Answer answer) {
        authorised(id, generation, action, std::move(answer));
    });
}

void Listener::authorised(std::uint64_t id, std::uint64_t generation, const std::string& action,
                          Authority::Answer answer) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->held) return;
    Connection& connection = *it->second;
    // The policy changed while polkit was asked: its answer may be the old
    // one's.
    if (generation != generation_) {
        ask(connection, action);
        return;
    }
    if (answer.holds) connection.answers[action] = answer.allowed;
    const Json request = std::move(*connection.held);
    connection.held.reset();
    respond(connection, request, answer.allowed, action, answer.why);
    if (connections_.count(id)) readFrom(id);
}

void Listener::allowedSomething(Connection& connection) {
    if (connection.allowed) return;
    connection.allowed = true;
    connection.deadline->stop();
}

void Listener::respond(Connection& connection, const Json& request, bool allowed, const std::string& action,
                       const std::string& why) {
    if (!allowed) {
        if (!why.empty())
            refusals_.refused(connection.peer.uid, "polkit " + action,
                              "Refused a request of connection " + std::to_string(connection.id) + " (process " +
                                  std::to_string(connection.peer.pid) + " of uid " +
                                  std::to_string(connection.peer.uid) + ", " + action + ": " + why +
                                  "): " + HelperProtocol::notAuthorized);
        send(connection, refusalMessage(HelperService::idOf(request), HelperProtocol::notAuthorized));
        return;
    }
    if (!action.empty()) allowedSomething(connection);
    connection.working = true;
    const std::uint64_t id = connection.id;
    // Whether the answer comes while `handle` runs, or later.
    auto inside = std::make_shared<bool>(true);
    connection.service->handle(request, [this, id, inside](std::string reply, std::optional<std::string> refused) {
        finished(id, reply, refused, !*inside);
    });
    *inside = false;
}

void Listener::finished(std::uint64_t id, const std::string& reply, const std::optional<std::string>& refused,
                        bool later) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    connection.working = false;
    if (refused)
        refusals_.refused(connection.peer.uid, "request: " + *refused,
                          "Refused a request of " + describe(connection) + ": " + *refused);
    send(connection, reply);
    // Serving goes on where it stopped for this answer.
    if (later) readFrom(id);
}

void Listener::policyChanged() {
    ++generation_;
    std::vector<std::pair<std::uint64_t, const char*>> held;
    for (auto& [id, connection] : connections_) {
        connection->answers.clear();
        for (const char* action : connection->service->holdings()) held.emplace_back(id, action);
    }
    for (const auto& [id, action] : held) recheck(id, action);
}

void Listener::recheck(std::uint64_t id, const std::string& action) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const Connection& connection = *it->second;
    const std::uint64_t generation = generation_;
    const Authority::Subject subject{connection.peer.pid, connection.peer.startTime, connection.peer.uid};
    authority_.check(subject, action, [this, id, generation, action](Authority::Answer answer) {
        auto found = connections_.find(id);
        // A later change asks again.
        if (found == connections_.end() || generation != generation_) return;
        Connection& asked = *found->second;
        if (answer.holds) asked.answers[action] = answer.allowed;
        if (answer.allowed) return;
        if (asked.service->drop(action))
            log_->info("Gave up what " + describe(asked) + " held under " + action + ": " + answer.why);
    });
}

void Listener::send(Connection& connection, const std::string& message) {
    if (connection.outOffset == connection.out.size()) {
        connection.out.clear();
        connection.outOffset = 0;
    }
    connection.out += HelperProtocol::frame(message);
}

bool Listener::flush(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return false;
    Connection& connection = *it->second;
    while (connection.unsent() > 0) {
        const ssize_t n = ::send(connection.fd, connection.out.data() + connection.outOffset, connection.unsent(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            closed(id);
            return false;
        }
        connection.outOffset += static_cast<std::size_t>(n);
    }
    if (connection.unsent() == 0) {
        connection.out.clear();
        connection.outOffset = 0;
        if (connection.closing) {
            ::shutdown(connection.fd, SHUT_RDWR);
            closed(id);
            return false;
        }
    } else if (connection.outOffset > connection.out.size() / 2) {
        connection.out.erase(0, connection.outOffset);
        connection.outOffset = 0;
    }
    updateNotifiers(connection);
    return true;
}

void Listener::updateNotifiers(Connection& connection) {
    connection.writing->setEnabled(connection.unsent() > 0);
    // Reading goes on only while there is room and nothing waits; a hang-up
    // is seen when it does (or when the client's process exits).
    connection.reading->setEnabled(!connection.paused() && connection.reader.room() > 0);
}

void Listener::closed(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    connections_.erase(it);
    // The notifiers and the timer may be the very ones whose signal runs now.
    for (QSocketNotifier* notifier : {connection->reading, connection->writing, connection->ended}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    connection->deadline->stop();
    connection->deadline->deleteLater();
    ::close(connection->fd);
    connection->service->connectionClosed();
    if (connections_.empty()) idleSince_ = clock_->monotonic();
}

} // namespace tavrick
