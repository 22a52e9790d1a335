#include "Remote/RemoteListener.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <optional>
#include <vector>

namespace tavrick {

namespace {

// The kernel's queue of connections not yet taken: as long as it allows,
// so that a burst of them (a peer churning) does not turn away a watcher's
// connection before the thread comes round to it.
constexpr int waitingConnections = SOMAXCONN;

constexpr int resumeMilliseconds = 100;

// The listening socket's filter, which the kernel runs with the packet
// starting at its TCP header. Of the packets that would make or end a
// connection not yet taken, a SYN or a reset goes on, and otherwise only
// one that carries data: a watcher speaks first, and its TLS hello makes
// the connection at once. A peer that connects and says nothing sends a
// bare acknowledgement, and one that then hangs up a bare FIN: both are
// dropped, so its connection stays half made in the kernel until the
// kernel gives up on it (with SYN cookies, nothing of it is kept at all),
// and this side never accepts, closes or hears of it, however fast and
// from however many addresses they come. A taken connection inherits the
// filter, and is freed of it as it is taken, before it sends anything.
//
// A plan may hold some senders' new connections back: a SYN from a held
// key is let through with its share's chance (the kernel's random number
// against the share), one from an exempt address always, one from any
// other with the share for all others. Jumps in a classic filter reach 255
// instructions at most, so each entry is a block of its own that ends in
// its own returns.
constexpr std::uint8_t synFlag = 0x02, resetFlag = 0x04;

class FilterProgram {
public:
    std::vector<sock_filter> code;

    void add(std::uint16_t op, std::uint32_t k, std::uint8_t jt = 0, std::uint8_t jf = 0) {
        code.push_back(sock_filter{op, jt, jf, k});
    }
    void keep() { add(BPF_RET | BPF_K, 0xffffffffu); }
    void drop() { add(BPF_RET | BPF_K, 0); }
    // Returns, keeping the packet with `share`'s chance.
    void keepWith(double share) {
        if (share >= 1) {
            keep();
            return;
        }
        const double scaled = std::max(0.0, share) * 4294967296.0;
        const auto below = static_cast<std::uint32_t>(std::min(scaled, 4294967295.0));
        add(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(SKF_AD_OFF + SKF_AD_RANDOM));
        add(BPF_JMP | BPF_JGE | BPF_K, below, 0, 1);
        drop();
        keep();
    }
    std::size_t here() const { return code.size(); }
};

struct Source {
    bool v6 = false;
    // The words compared: an IPv4 address's one, an IPv6 /64's two, or a
    // whole IPv6 address's four.
    int count = 1;
    std::uint32_t words[4] = {};
};

// A word of an address as the filter loads it (in host order).
std::uint32_t word(const unsigned char* bytes) {
    std::uint32_t inNetworkOrder = 0;
    std::memcpy(&inNetworkOrder, bytes, sizeof inNetworkOrder);
    return ntohl(inNetworkOrder);
}

// A key as the server counts it ("192.0.2.1", "2001:db8:1:2::/64", "::1"),
// an IPv6 one by its /64; or, `whole`, an address as it is.
std::optional<Source> sourceOf(const std::string& key, bool whole) {
    const std::string address = key.ends_with("/64") ? key.substr(0, key.size() - 3) : key;
    Source source;
    unsigned char bytes[16] = {};
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        source.words[0] = word(bytes);
        return source;
    }
    if (::inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        source.v6 = true;
        source.count = whole ? 4 : 2;
        for (int i = 0; i < source.count; ++i) source.words[i] = word(bytes + 4 * i);
        return source;
    }
    return std::nullopt;
}

constexpr std::uint32_t netOffset(std::uint32_t offset) { return std::uint32_t(SKF_NET_OFF) + offset; }

// One family's part: its exempt addresses and held keys, then all others.
void addFamily(FilterProgram& program, bool v6, const std::vector<std::pair<Source, double>>& sources, double others) {
    // The source address: at 12 in an IPv4 header, at 8 in an IPv6 one.
    if (!v6) program.add(BPF_LD | BPF_W | BPF_ABS, netOffset(12));
    for (const auto& [source, share] : sources) {
        if (source.v6 != v6) continue;
        // Past the returns of the entry's chance: 4 of them, or 1.
        const int returns = share >= 1 ? 1 : 4;
        if (!v6) {
            program.add(BPF_JMP | BPF_JEQ | BPF_K, source.words[0], 0, std::uint8_t(returns));
        } else {
            // Each word loaded and compared; one that differs skips the rest
            // of the entry.
            for (int i = 0; i < source.count; ++i) {
                const int rest = 2 * (source.count - i - 1) + returns;
                program.add(BPF_LD | BPF_W | BPF_ABS, netOffset(8 + 4 * std::uint32_t(i)));
                program.add(BPF_JMP | BPF_JEQ | BPF_K, source.words[i], 0, std::uint8_t(rest));
            }
        }
        program.keepWith(share);
    }
    program.keepWith(others);
}

std::vector<sock_filter> filterProgram(const ConnectionThrottle::Plan& plan) {
    std::vector<std::pair<Source, double>> sources;
    // The exempt first: a proven address goes through even where its key
    // (its /64, or a NAT's address) is held.
    for (const auto& address : plan.exempt)
        if (auto source = sourceOf(address, true)) sources.emplace_back(*source, 1.0);
    for (const auto& held : plan.keys)
        if (auto source = sourceOf(held.key, false)) sources.emplace_back(*source, held.share);

    FilterProgram program;
    // The flags.
    program.add(BPF_LD | BPF_B | BPF_ABS, 13);
    const std::size_t toSyn = program.here();
    program.add(BPF_JMP | BPF_JSET | BPF_K, synFlag, 0, 0);
    // Not a SYN: a reset goes on; else, is there anything past the header
    // (its length in four-byte words in the top half of byte 12)?
    program.add(BPF_JMP | BPF_JSET | BPF_K, resetFlag, 7, 0);
    program.add(BPF_LD | BPF_B | BPF_ABS, 12);
    program.add(BPF_ALU | BPF_RSH | BPF_K, 4);
    program.add(BPF_ALU | BPF_LSH | BPF_K, 2);
    program.add(BPF_MISC | BPF_TAX, 0);
    program.add(BPF_LD | BPF_W | BPF_LEN, 0);
    program.add(BPF_JMP | BPF_JGT | BPF_X, 0, 1, 0);
    program.drop();
    program.keep();
    // A SYN: by the IP version, then the sender.
    program.code[toSyn].jt = std::uint8_t(program.here() - toSyn - 1);
    if (plan.empty()) {
        program.keep();
        return program.code;
    }
    program.add(BPF_LD | BPF_B | BPF_ABS, netOffset(0));
    program.add(BPF_ALU | BPF_RSH | BPF_K, 4);
    program.add(BPF_JMP | BPF_JEQ | BPF_K, 6, 0, 1);
    const std::size_t toV6 = program.here();
    program.add(BPF_JMP | BPF_JA, 0);
    addFamily(program, false, sources, plan.others);
    program.code[toV6].k = std::uint32_t(program.here() - toV6 - 1);
    addFamily(program, true, sources, plan.others);
    return program.code;
}

bool attach(int descriptor, const std::vector<sock_filter>& code) {
    const sock_fprog program{static_cast<unsigned short>(code.size()), const_cast<sock_filter*>(code.data())};
    return ::setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

bool detach(int descriptor) {
    const int none = 0;
    return ::setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none) == 0 || errno == ENOENT;
}

bool filterSilentPeers(int descriptor) { return attach(descriptor, filterProgram({})); }

// A socket listening on every address of one family, or -1 with errno set.
int listeningSocket(int family, std::uint16_t port, int silentSeconds, bool& filtered) {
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
    // The deferral is what is left where the filter can't be set (a kernel
    // or sandbox that refuses socket filters): silent peers are then taken
    // after `silentSeconds`, or at once when the kernel's table of
    // half-made connections is full, and judged by the server.
    filtered = false;
    if (silentSeconds > 0) {
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &silentSeconds, sizeof silentSeconds);
        filtered = filterSilentPeers(descriptor);
    }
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
    int descriptor = listeningSocket(AF_INET6, port, silentSeconds, filtered_);
    // A machine without IPv6 listens on IPv4 alone.
    if (descriptor < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL))
        descriptor = listeningSocket(AF_INET, port, silentSeconds, filtered_);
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
    filtered_ = false;
}

bool RemoteListener::hold(const ConnectionThrottle::Plan& plan) {
    if (!filtered_ || descriptor_ < 0) return false;
    if (plan.empty()) return filterSilentPeers(descriptor_);
    // The kernel counts the old filter and the new one together against a
    // socket's option memory (20 KiB on some kernels) while it swaps them:
    // where the two don't fit, the old one goes first (a bare
    // acknowledgement arriving meanwhile may make a silent connection,
    // which the room takes as any other), and where the new one alone
    // doesn't, fewer addresses are named.
    ConnectionThrottle::Plan trimmed = plan;
    for (;;) {
        const auto code = filterProgram(trimmed);
        if (code.size() <= BPF_MAXINSNS &&
            (attach(descriptor_, code) || (detach(descriptor_) && attach(descriptor_, code))))
            return trimmed == plan;
        if (trimmed.keys.empty() && trimmed.exempt.empty()) break;
        trimmed.keys.resize(trimmed.keys.size() / 2);
        trimmed.exempt.resize(trimmed.exempt.size() / 2);
    }
    // Silent peers at least stay out.
    filterSilentPeers(descriptor_);
    return false;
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
        // Until freed of the listening socket's filter, it would drop the
        // peer's bare acknowledgements of what this side sends.
        if (filtered_ && !detach(connection)) {
            ::close(connection);
            continue;
        }
        if (onIncoming) {
            onIncoming(connection, reinterpret_cast<const sockaddr*>(&peer), length);
        } else {
            ::close(connection);
        }
    }
}

} // namespace tavrick
