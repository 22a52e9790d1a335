#include "Listener.h"

#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick {

struct Listener::Connection {
    QLocalSocket* socket = nullptr;
    std::unique_ptr<HelperService> service;
    HelperProtocol::FrameReader reader{HelperProtocol::maxRequestFrame};
    bool closing = false;
};

Listener::Listener(HelperContext& context, ClientCheck check, std::shared_ptr<const Clock> clock,
                   std::shared_ptr<HelperLog> log, QObject* parent)
    : QObject(parent), context_(context), check_(std::move(check)), clock_(std::move(clock)), log_(std::move(log)),
      idleSince_(clock_->monotonic()) {}

Listener::~Listener() {
    for (auto& [id, connection] : connections_) {
        connection->socket->disconnect(this);
        connection->socket->abort();
        delete connection->socket;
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
        if (auto refusal = check_ ? check_(socket) : std::nullopt) {
            refuse(socket, refusal->reply, refusal->reason);
            continue;
        }
        const std::uint64_t id = nextConnection_++;
        auto connection = std::make_unique<Connection>();
        connection->socket = new QLocalSocket();
        if (!connection->socket->setSocketDescriptor(socket, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            delete connection->socket;
            ::close(socket);
            continue;
        }
        connection->service = std::make_unique<HelperService>(id, context_);
        connect(connection->socket, &QLocalSocket::readyRead, this, [this, id] { readFrom(id); });
        connect(connection->socket, &QLocalSocket::disconnected, this, [this, id] { closed(id); });
        connections_.emplace(id, std::move(connection));
        idleSince_.reset();
        // Bytes that came with the connection.
        readFrom(id);
    }
}

void Listener::readFrom(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->closing) return;
    Connection& connection = *it->second;
    const QByteArray bytes = connection.socket->readAll();
    connection.reader.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    while (auto message = connection.reader.next()) {
        std::optional<std::string> refused;
        const std::string reply = connection.service->handle(*message, &refused);
        if (refused) log_->error("Refused a request of connection " + std::to_string(id) + ": " + *refused);
        const std::string framed = HelperProtocol::frame(reply);
        connection.socket->write(framed.data(), static_cast<qint64>(framed.size()));
        // A method may have run the event loop's work; the connection may be gone.
        if (!connections_.count(id)) return;
    }
    if (connection.reader.oversized()) {
        log_->error("Refused a request of connection " + std::to_string(id) + ": " +
                    HelperProtocol::requestTooLarge);
        Json message = Json::object();
        message["id"] = 0;
        message["refused"] = HelperProtocol::requestTooLarge;
        const std::string framed = HelperProtocol::frame(json::write(message));
        connection.socket->write(framed.data(), static_cast<qint64>(framed.size()));
        connection.closing = true;
        connection.socket->disconnectFromServer();
    }
}

void Listener::closed(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    connections_.erase(it);
    connection->socket->disconnect(this);
    connection->socket->deleteLater();
    connection->service->connectionClosed();
    if (connections_.empty()) idleSince_ = clock_->monotonic();
}

} // namespace tavrick
