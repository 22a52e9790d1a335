#pragma once

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrick {

// The round trip of one ICMP echo to an IPv4 address.
//
// Without privileges the kernel's ICMP datagram sockets are used; they are
// open to the groups in net.ipv4.ping_group_range only, and the kernel puts
// the socket's own identifier into each request, so replies are matched on
// that identifier. Where datagram sockets are refused, a raw socket is used
// (root, or CAP_NET_RAW), carrying the process's identifier. Round trips are
// measured on the boot-time clock. Never throws, never logs.
class Pinger {
public:
    Pinger() = delete;

    enum class SocketKind {
        automatic, // a datagram socket, else a raw one
        datagram,
        raw,
    };

    // The longest wait the system can be asked for, in seconds.
    static constexpr double maxTimeout = 2147483.647;

    // Sends one echo request to `target` (IPv4 dotted quad; anything else,
    // host names included, answers nothing at once and sends nothing) and
    // waits at most `timeout` seconds for its reply. The round trip in
    // seconds, or nothing. Blocks the calling thread.
    static std::optional<double> ping(const std::string& target, double timeout,
                                      SocketKind kind = SocketKind::automatic);

    // The same on the Qt event loop of the calling thread: the wait is a
    // coroutine suspension, not a blocked thread.
    static QCoro::Task<std::optional<double>> pingAsync(std::string target, double timeout,
                                                        SocketKind kind = SocketKind::automatic);

    // The identifier of this process's requests on raw sockets: the low 16
    // bits of the process id.
    static std::uint16_t identifier();
    // The next sequence number, process-wide: the first is 1, 65535 wraps to 0.
    static std::uint16_t nextSequence();

    // RFC 1071 internet checksum.
    static std::uint16_t checksum(std::span<const std::uint8_t> bytes);
    // The 20-byte echo request: type 8, code 0, checksum, identifier,
    // sequence (big-endian), then the payload "Tavrick ping".
    static std::array<std::uint8_t, 20> echoRequest(std::uint16_t identifier, std::uint16_t sequence);
    // Whether a received datagram (with or without a leading IPv4 header) is
    // the echo reply to the request with this identifier and sequence, sent
    // by `target`. Addresses are in network byte order.
    static bool isReply(std::span<const std::uint8_t> datagram, std::uint32_t source, std::uint32_t target,
                        std::uint16_t identifier, std::uint16_t sequence);
};

} // namespace tavrick
