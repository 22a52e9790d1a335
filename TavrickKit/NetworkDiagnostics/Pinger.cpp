/*
 * Measures the round trip of one ICMP echo to an IPv4 address, either blocking the calling thread
 * or suspending a coroutine on the Qt event loop. Both ways send through sendProbe, which opens a
 * fresh socket and returns a Probe that owns it, then pass incoming datagrams to receiveOne until
 * isReply accepts one, reading fails or the time runs out. Pings share no socket, only the
 * process-wide sequence counter. A failure and a timeout look the same to the caller: an empty
 * result.
 */
#include "NetworkDiagnostics/Pinger.h"

#include "Support/Clock.h"

#include <QCoro/QCoroSignal>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <linux/icmp.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick {

namespace {

// Passes a notifier's activation on through a signal of our own. The
// notifier's signal carries a private tag that arrives as a null reference,
// and awaiting that signal directly would copy the tag out of it.
class Readable : public QObject {
    Q_OBJECT
public:
    explicit Readable(QSocketNotifier& notifier) {
        connect(&notifier, &QSocketNotifier::activated, this, [this] { emit ready(); });
    }

signals:
    void ready();
};

constexpr std::uint8_t echoReplyType = 0;
constexpr std::uint8_t echoRequestType = 8;
constexpr char payload[] = "Tavrick ping"; // 12 bytes without its zero
constexpr std::size_t receiveBufferSize = 1500;

std::mutex sequenceLock;
std::uint16_t sequenceCounter = 0;

// One request on the wire and the socket its reply arrives on.
class Probe {
public:
    Probe() = default;
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    Probe(Probe&& other) noexcept { *this = std::move(other); }
    Probe& operator=(Probe&& other) noexcept {
        // Swapping leaves each descriptor with exactly one owner; one held here before passes to
        // `other`, whose destructor closes it.
        std::swap(fd, other.fd);
        identifier = other.identifier;
        sequence = other.sequence;
        target = other.target;
        start = other.start;
        return *this;
    }
    ~Probe() {
        if (fd >= 0) ::close(fd);
    }

    int fd = -1;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::uint32_t target = 0; // network byte order
    double start = 0;         // boot-time clock

    double elapsed() const { return bootTimeSeconds() - start; }
};

int openSocket(Pinger::SocketKind kind, bool nonBlocking, bool& isDatagram) {
    const int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    if (kind != Pinger::SocketKind::raw) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | flags, IPPROTO_ICMP);
        // A kind that is neither raw nor datagram goes on to a raw socket when the system refuses
        // this one; datagram returns the failure as it is.
        if (fd >= 0 || kind == Pinger::SocketKind::datagram) {
            isDatagram = true;
            return fd;
        }
    }
    int fd = ::socket(AF_INET, SOCK_RAW | flags, IPPROTO_ICMP);
    if (fd >= 0) {
        // A raw socket sees every ICMP message of the machine; only echo
        // replies are of interest.
        icmp_filter filter{};
        // A set bit blocks its ICMP type, so the mask 0xFFFFFFFE lets only type 0 through among
        // the types 0 to 31.
        filter.data = ~(1u << echoReplyType);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    isDatagram = false;
    return fd;
}

std::optional<Probe> sendProbe(const std::string& target, Pinger::SocketKind kind, bool nonBlocking) {
    in_addr address{};
    if (::inet_pton(AF_INET, target.c_str(), &address) != 1) return std::nullopt;

    Probe probe;
    bool isDatagram = false;
    probe.fd = openSocket(kind, nonBlocking, isDatagram);
    if (probe.fd < 0) return std::nullopt;
    probe.target = address.s_addr;
    probe.identifier = Pinger::identifier();
    if (isDatagram) {
        // The kernel writes the socket's own identifier into every request it
        // sends and hands this socket only the replies that carry it; binding
        // now tells which identifier that is.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::bind(probe.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
        socklen_t length = sizeof local;
        if (::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
        // The kernel keeps a ping socket's identifier in the port field. In host order it matches
        // the number isReply puts together from bytes 4 and 5.
        probe.identifier = ntohs(local.sin_port);
    }
    probe.sequence = Pinger::nextSequence();
    auto request = Pinger::echoRequest(probe.identifier, probe.sequence);

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr = address;
    probe.start = bootTimeSeconds();
    ssize_t sent;
    do {
        sent = ::sendto(probe.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                        sizeof destination);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) return std::nullopt;
    return probe;
}

enum class Received { reply, other, empty, failed };

// Takes at most one datagram and never waits: MSG_DONTWAIT holds even on the blocking socket that
// ping() uses. An interrupted read counts as empty, which sends the caller back to its wait.
Received receiveOne(const Probe& probe, std::uint8_t* buffer) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = ::recvfrom(probe.fd, buffer, receiveBufferSize, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                           &fromLength);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Received::empty;
        return Received::failed;
    }
    if (n == 0) return Received::failed;
    std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(n));
    if (from.sin_family == AF_INET &&
        Pinger::isReply(datagram, from.sin_addr.s_addr, probe.target, probe.identifier, probe.sequence))
        return Received::reply;
    return Received::other;
}

// The time left, clamped to what the system can wait for; not above 0 when
// the timeout has passed (or was not a number).
double remaining(const Probe& probe, double timeout) {
    // Written as a negated test so that NaN, which fails every ordered comparison, also yields 0.
    if (!(timeout > 0)) return 0;
    return std::min(timeout, Pinger::maxTimeout) - probe.elapsed();
}

// Truncates, so a wait is not rounded up past the deadline; less than a millisecond becomes 0,
// which ends either kind of ping unless a datagram is already there.
int wholeMilliseconds(double seconds) { return static_cast<int>(std::trunc(seconds * 1000.0)); }

} // namespace

// Raw sockets send this value, the low 16 bits of the process id, so concurrent raw pings to one
// address differ only by sequence number.
std::uint16_t Pinger::identifier() {
    static const std::uint16_t value = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
    return value;
}

std::uint16_t Pinger::nextSequence() {
    std::lock_guard lock(sequenceLock);
    sequenceCounter = static_cast<std::uint16_t>(sequenceCounter + 1);
    return sequenceCounter;
}

std::uint16_t Pinger::checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
    // Adds the carries back into the low half. The first fold can carry again, hence the second:
    // 0x1FFFF becomes 0x10000, then 1, and the result is 0xFFFE.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::array<std::uint8_t, 20> Pinger::echoRequest(std::uint16_t identifier, std::uint16_t sequence) {
    std::array<std::uint8_t, 20> request{};
    request[0] = echoRequestType;
    request[1] = 0;
    request[4] = static_cast<std::uint8_t>(identifier >> 8);
    request[5] = static_cast<std::uint8_t>(identifier & 0xFF);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence & 0xFF);
    std::memcpy(request.data() + 8, payload, sizeof payload - 1);
    // Bytes 2 and 3 are still zero here, as the checksum requires; they are filled in only
    // afterwards.
    std::uint16_t sum = checksum(request);
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum & 0xFF);
    return request;
}

bool Pinger::isReply(std::span<const std::uint8_t> datagram, std::uint32_t source, std::uint32_t target,
                     std::uint16_t identifier, std::uint16_t sequence) {
    if (source != target) return false;
    // A raw socket delivers the IP header ahead of the ICMP message, a datagram socket does not.
    // The high half of the first byte tells them apart: 4 for IPv4, 0 for an echo reply. With 0x45
    // the header is 5 * 4 = 20 bytes.
    if (!datagram.empty() && (datagram[0] >> 4) == 4) {
        std::size_t headerLength = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
        if (headerLength > datagram.size()) return false;
        datagram = datagram.subspan(headerLength);
    }
    if (datagram.size() < 8) return false;
    if (datagram[0] != echoReplyType) return false;
    if ((datagram[4] << 8 | datagram[5]) != identifier) return false;
    if ((datagram[6] << 8 | datagram[7]) != sequence) return false;
    return true;
}

std::optional<double> Pinger::ping(const std::string& target, double timeout, SocketKind kind) {
    auto probe = sendProbe(target, kind, /*nonBlocking=*/false);
    if (!probe) return std::nullopt;
    std::uint8_t buffer[receiveBufferSize];
    while (true) {
        // Computed anew on every round, so unrelated datagrams and interrupted waits use up the
        // timeout instead of restarting it.
        double left = remaining(*probe, timeout);
        if (!(left > 0)) return std::nullopt;
        pollfd p{probe->fd, POLLIN, 0};
        int ready = ::poll(&p, 1, wholeMilliseconds(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        switch (receiveOne(*probe, buffer)) {
        case Received::reply:
            return probe->elapsed();
        case Received::failed:
            return std::nullopt;
        case Received::other:
        case Received::empty:
            break;
        }
    }
}

// Takes the target by value: the coroutine's frame keeps its own copy, however long the caller's
// string lives.
QCoro::Task<std::optional<double>> Pinger::pingAsync(std::string target, double timeout, SocketKind kind) {
    auto probe = sendProbe(target, kind, /*nonBlocking=*/true);
    if (!probe) co_return std::nullopt;
    // Declared after `probe`, so the notifier is destroyed before the descriptor it watches is
    // closed.
    QSocketNotifier notifier(probe->fd, QSocketNotifier::Read);
    Readable readable(notifier);
    std::uint8_t buffer[receiveBufferSize];
    while (true) {
        // Everything that has arrived, then a wait for more.
        while (true) {
            // Reading comes before the first wait and before the time check, so a reply already
            // queued counts even when the timeout has just passed.
            auto received = receiveOne(*probe, buffer);
            if (received == Received::reply) co_return probe->elapsed();
            if (received == Received::failed) co_return std::nullopt;
            if (received == Received::empty) break;
        }
        double left = remaining(*probe, timeout);
        int milliseconds = left > 0 ? wholeMilliseconds(left) : 0;
        if (milliseconds <= 0) co_return std::nullopt;
        // Whether the signal or the timeout ends this wait makes no difference: the loop reads
        // again, then checks the time left.
        co_await qCoro(&readable, &Readable::ready, std::chrono::milliseconds(milliseconds));
    }
}

} // namespace tavrick

#include "Pinger.moc"
