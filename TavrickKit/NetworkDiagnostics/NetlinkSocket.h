#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// One netlink message: the header's fields and the bytes after the header.
struct NetlinkMessage {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t sequence = 0;
    std::uint32_t port = 0;
    std::vector<std::uint8_t> payload;
};

// One attribute of a message: its type (nesting and byte-order bits removed)
// and its value bytes.
struct NetlinkAttribute {
    std::uint16_t type = 0;
    std::span<const std::uint8_t> data;

    // The value read as a host-order integer, or nothing when its size differs.
    std::optional<std::uint8_t> u8() const;
    std::optional<std::uint16_t> u16() const;
    std::optional<std::uint32_t> u32() const;
    // The value as text: up to its first zero byte, invalid UTF-8 repaired.
    std::string text() const;
};

// The messages packed in one buffer as received from the kernel. Nothing when
// a header is cut short or claims more bytes than the buffer holds.
std::optional<std::vector<NetlinkMessage>> splitNetlinkMessages(std::span<const std::uint8_t> bytes);

// The attributes in `bytes` (the part of a payload after the fixed header).
// Reading stops at the first attribute that does not fit, keeping those before.
std::vector<NetlinkAttribute> netlinkAttributes(std::span<const std::uint8_t> bytes);

// The first attribute of a type, or nothing.
std::optional<NetlinkAttribute> findAttribute(const std::vector<NetlinkAttribute>& attributes, std::uint16_t type);

// Appends one attribute to a message being built, padded to four bytes.
void appendNetlinkAttribute(std::vector<std::uint8_t>& message, std::uint16_t type,
                            std::span<const std::uint8_t> value);
void appendNetlinkAttribute(std::vector<std::uint8_t>& message, std::uint16_t type, std::uint32_t value);
// A text attribute, written with its terminating zero byte.
void appendNetlinkAttribute(std::vector<std::uint8_t>& message, std::uint16_t type, std::string_view value);

// A netlink socket of one protocol (NETLINK_ROUTE, NETLINK_GENERIC), bound to
// a port the kernel picks and opened in the network namespace of the calling
// thread. Move-only; closes on destruction.
class NetlinkSocket {
public:
    // Nothing when the socket cannot be opened or bound.
    static std::optional<NetlinkSocket> open(int protocol, std::uint32_t groups = 0, bool nonBlocking = false);

    NetlinkSocket(NetlinkSocket&& other) noexcept;
    NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    ~NetlinkSocket();

    int fd() const { return fd_; }

    // Joins a multicast group by number (generic netlink groups, or route
    // groups above 32).
    bool joinGroup(std::uint32_t group);

    // Sends one request and collects its answer: every message of a dump up to
    // its end, or the single reply. Nothing when sending fails, the kernel
    // answers with an error, or the answer does not end within `timeout`.
    // `payload` is what follows the netlink header.
    std::optional<std::vector<NetlinkMessage>> request(std::uint16_t type, std::uint16_t flags,
                                                       std::span<const std::uint8_t> payload,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(2));

    struct Pending {
        std::vector<NetlinkMessage> messages;
        // The kernel dropped messages because the socket's buffer was full.
        bool overrun = false;
    };
    // Reads every message waiting on the socket now, without blocking.
    Pending readPending();

private:
    explicit NetlinkSocket(int fd) : fd_(fd) {}
    void close();

    int fd_ = -1;
    std::uint32_t sequence_ = 0;
};

} // namespace tavrick
