#include "Remote/RemoteListener.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrick {

namespace {

// The kernel's queue of connections not yet taken: as long as it allows,
// so that a burst of them (a peer churning) does not turn away a watcher's
// connection before the thread comes round to it.
constexpr int waitingConnections = SOMAXCONN;

constexpr int resumeMilliseconds = 100;

// A socket listening on every address of one family, or -1 with errno set.
int listeningSocket(int family, std::uint16_t port, int silentSeconds) {
    const int descriptor = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    const int on = 1, off = 0;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (family == AF_INET6) {
        // IPv4 peers too, as mapped addresses.
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // Without it (a kernel that lacks it) silent peers are taken at once and
    // judged by the server as before.
    if (silentSeconds > 0)
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &silentSeconds, sizeof silentSeconds);
    if (bound != 0 || ::listen(descriptor, waitingConnections) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

std::uint16_t boundPort(int descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    return 0;
}

} // namespace

RemoteListener::RemoteListener(QObject* parent) : QObject(parent), resume_(this) {
    resume_.setSingleShot(true);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (notifier_) notifier_->setEnabled(true);
    });
}

RemoteListener::~RemoteListener() { close(); }

bool RemoteListener::listen(std::uint16_t port, int silentSeconds) {
    close();
    int descriptor = listeningSocket(AF_INET6, port, silentSeconds);
    // A machine without IPv6 listens on IPv4 alone.
    if (descriptor < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL))
        descriptor = listeningSocket(AF_INET, port, silentSeconds);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    descriptor_ = descriptor;
    port_ = boundPort(descriptor);
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptSome(); });
    return true;
}

void RemoteListener::close() {
    resume_.stop();
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    port_ = 0;
}

void RemoteListener::acceptSome() {
    // The rest of the queue wakes the notifier again on the next turn.
    for (int taken = 0; taken < acceptsPerTurn && descriptor_ >= 0; ++taken) {
        // The peer's address comes with it: no call of its own for each.
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int connection =
            ::accept4(descriptor_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                notifier_->setEnabled(false);
                resume_.start(resumeMilliseconds);
            }
            // EAGAIN: none left; anything else is the peer's (a connection
            // reset before it was taken), and the next one is tried later.
            return;
        }
        if (onIncoming) {
            onIncoming(connection, reinterpret_cast<const sockaddr*>(&peer), length);
        } else {
            ::close(connection);
        }
    }
}

} // namespace tavrick
