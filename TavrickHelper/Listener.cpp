#include "Listener.h"
#include "Support/Json.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick {

namespace {

// Reply bytes waiting to be sent beyond which a connection's next request
// waits: a client that asks and does not read stops being served.
constexpr std::size_t writeBacklog = HelperProtocol::maxRequestFrame;
// Bytes taken from the kernel at once.
constexpr std::size_t readChunk = 64u << 10;

} // namespace

struct Listener::Connection {
    std::uint64_t id = 0;
    int fd = -1;
    QSocketNotifier* reading = nullptr;
    QSocketNotifier* writing = nullptr;
    std::unique_ptr<HelperService> service;
    HelperProtocol::FrameReader reader{HelperProtocol::maxRequestFrame};
    std::string out;
    std::size_t outOffset = 0;
    PeerCheck::Admitted peer;
    // The authority's answers for this process that still hold, by action.
    std::map<std::string, bool> answers;
    // A request waiting for the authority's answer.
    std::optional<Json> held;
    // The last reply is on its way; the connection closes once it is sent.
    bool closing = false;

    std::size_t unsent() const { return out.size() - outOffset; }
};

Listener::Listener(HelperContext& context, ClientCheck check, Authority& authority, std::shared_ptr<const Clock> clock,
                   std::shared_ptr<HelperLog> log, QObject* parent)
    : QObject(parent), context_(context), check_(std::move(check)), authority_(authority), clock_(std::move(clock)),
      log_(std::move(log)), idleSince_(clock_->monotonic()) {
    authority_.onChanged([this] {
        ++generation_;
        for (auto& [id, connection] : connections_) connection->answers.clear();
    });
}

Listener::~Listener() {
    authority_.onChanged({});
    for (auto& [id, connection] : connections_) {
        delete connection->reading;
        delete connection->writing;
        ::close(connection->fd);
    }
}

bool Listener::listen(int socket) {
    // Children (the power relay) must not inherit the listening socket.
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    socket_ = socket;
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

bool Listener::isIdle(double seconds) const {
    if (!idleSince_ || clock_->monotonic() - *idleSince_ <= seconds) return false;
    if (context_.energy && context_.energy->demandCount() != 0) return false;
    if (context_.fans && context_.fans->hasRequests()) return false;
    return !context_.fans || context_.fans->releasing().empty();
}

void Listener::refuse(int socket, const std::string& reply, const std::string& reason) {
    log_->error("Refused a client: " + reason);
    Json message = Json::object();
    message["id"] = 0;
    message["refused"] = reply;
    const std::string bytes = HelperProtocol::frame(json::write(message));
    (void)!::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

void Listener::acceptPending() {
    while (true) {
        const int socket = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (connections() >= HelperProtocol::maxConnections) {
            refuse(socket, HelperProtocol::tooManyConnections,
                   "already " + std::to_string(HelperProtocol::maxConnections) + " connections");
            continue;
        }
        auto result = check_(socket);
        if (auto* refusal = std::get_if<PeerCheck::Refusal>(&result)) {
            refuse(socket, refusal->reply, refusal->reason);
            continue;
        }
        const std::uint64_t id = nextConnection_++;
        auto connection = std::make_unique<Connection>();
        connection->id = id;
        connection->fd = socket;
        connection->peer = std::move(std::get<PeerCheck::Admitted>(result));
        connection->service = std::make_unique<HelperService>(id, context_);
        connection->reading = new QSocketNotifier(socket, QSocketNotifier::Read);
        connection->writing = new QSocketNotifier(socket, QSocketNotifier::Write);
        connection->writing->setEnabled(false);
        connect(connection->reading, &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
        connect(connection->writing, &QSocketNotifier::activated, this, [this, id] {
            if (flush(id)) serve(id);
        });
        connections_.emplace(id, std::move(connection));
        idleSince_.reset();
        // Bytes that came with the connection.
        readFrom(id);
    }
}

void Listener::readFrom(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    // Room for one frame of the largest size at most, and no more while a
    // request waits.
    const std::size_t room = std::min(connection.reader.room(), readChunk);
    if (room > 0 && !connection.held && !connection.closing && connection.unsent() <= writeBacklog) {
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
    while (!connection->held && !connection->closing && connection->unsent() <= writeBacklog) {
        auto message = connection->reader.next();
        if (!message) break;
        const bool answered = dispatch(*connection, *message);
        // A method may have run the event loop's work; the connection may be gone.
        it = connections_.find(id);
        if (it == connections_.end()) return;
        connection = it->second.get();
        if (!answered) break;
    }
    if (connection->reader.oversized() && !connection->closing) {
        // Said and logged once; what else it sent is never read.
        log_->error("Refused a request of connection " + std::to_string(id) + ": " + HelperProtocol::requestTooLarge +
                    " Its connection is closed.");
        Json message = Json::object();
        message["id"] = 0;
        message["refused"] = HelperProtocol::requestTooLarge;
        connection->closing = true;
        send(*connection, json::write(message));
    }
    if (!flush(id)) return;
    it = connections_.find(id);
    if (it != connections_.end()) updateNotifiers(*it->second);
}

bool Listener::dispatch(Connection& connection, const std::string& message) {
    Json request;
    try {
        request = json::parse(message, {HelperProtocol::maxRequestFrame, 8});
    } catch (const DecodingError&) {
        request = Json();
    }
    const char* action = HelperService::actionOf(request);
    if (!action) {
        respond(connection, request, true, {}, {});
        return true;
    }
    // The process that was checked must still be the one asking: one that
    // exited left its socket to another.
    if (connection.peer.pidfd.exited()) {
        log_->error("Closed connection " + std::to_string(connection.id) + ": its process " +
                    std::to_string(connection.peer.pid) + " has exited");
        Json refusal = Json::object();
        refusal["id"] = HelperService::idOf(request);
        refusal["refused"] = HelperProtocol::notTheApplication;
        connection.closing = true;
        send(connection, json::write(refusal));
        return true;
    }
    auto known = connection.answers.find(action);
    if (known != connection.answers.end()) {
        // A refusal already logged for this connection is not logged again.
        respond(connection, request, known->second, action, {});
        return true;
    }
    connection.held = std::move(request);
    const std::uint64_t id = connection.id, generation = generation_;
    const Authority::Subject subject{connection.peer.pid, connection.peer.startTime, connection.peer.uid};
    std::string asked = action;
    authority_.check(subject, asked, [this, id, generation, asked](Authority::Answer answer) {
        authorised(id, generation, asked, std::move(answer));
    });
    return false;
}

void Listener::authorised(std::uint64_t id, std::uint64_t generation, const std::string& action,
                          Authority::Answer answer) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->held) return;
    Connection& connection = *it->second;
    if (generation == generation_ && answer.holds) connection.answers[action] = answer.allowed;
    const Json request = std::move(*connection.held);
    connection.held.reset();
    respond(connection, request, answer.allowed, action, answer.why);
    if (connections_.count(id)) readFrom(id);
}

void Listener::respond(Connection& connection, const Json& request, bool allowed, const std::string& action,
                       const std::string& why) {
    const std::uint64_t id = connection.id;
    if (!allowed) {
        if (!why.empty())
            log_->error("Refused a request of connection " + std::to_string(id) + " (process " +
                        std::to_string(connection.peer.pid) + " of uid " + std::to_string(connection.peer.uid) + ", " +
                        action + ": " + why + "): " + HelperProtocol::notAuthorized);
        Json refusal = Json::object();
        refusal["id"] = HelperService::idOf(request);
        refusal["refused"] = HelperProtocol::notAuthorized;
        send(connection, json::write(refusal));
        return;
    }
    std::optional<std::string> refused;
    const std::string reply = connection.service->handle(request, &refused);
    if (refused) log_->error("Refused a request of connection " + std::to_string(id) + ": " + *refused);
    // The method may have run the event loop's work.
    auto it = connections_.find(id);
    if (it != connections_.end()) send(*it->second, reply);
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
    // is seen when it does.
    connection.reading->setEnabled(!connection.held && !connection.closing && connection.reader.room() > 0 &&
                                   connection.unsent() <= writeBacklog);
}

void Listener::closed(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    connections_.erase(it);
    // The notifiers may be the very ones whose signal runs now.
    connection->reading->setEnabled(false);
    connection->writing->setEnabled(false);
    connection->reading->deleteLater();
    connection->writing->deleteLater();
    ::close(connection->fd);
    connection->service->connectionClosed();
    if (connections_.empty()) idleSince_ = clock_->monotonic();
}

} // namespace tavrick
