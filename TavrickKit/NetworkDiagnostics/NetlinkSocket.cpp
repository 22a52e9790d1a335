/*
 * Talks to the kernel over a netlink socket: builds requests, splits the datagrams that come back
 * and walks the attributes in them. A caller opens a socket, then either passes a payload to
 * request() and waits for the matching answer, or calls readPending() to collect notices without
 * waiting. Both read paths go through splitNetlinkMessages(), and netlinkAttributes() takes
 * attribute bytes apart. The socket object owns its descriptor and sequence counter, and the two
 * move together. Failure shows as an empty optional from request() and as the overrun flag from
 * readPending().
 */
#include "NetworkDiagnostics/NetlinkSocket.h"

#include "Support/Clock.h"
#include "Support/Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <span>

namespace tavrick {

namespace {

// Room for one read of answers or notices.
constexpr std::size_t receiveBufferBytes = 65536;

// Rounds up to the four-byte boundary on which netlink places messages and attributes: 17 becomes
// 20, and 20 stays 20.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A dump larger than this is not a routing table we can use.
constexpr std::size_t maxAnswerBytes = 16u << 20;

// A payload of any other size gives nothing rather than a partial number. The bytes are copied
// because they need not be aligned for T, and their byte order is left as received.
template <typename T>
std::optional<T> readValue(std::span<const std::uint8_t> data) {
    if (data.size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, data.data(), sizeof(T));
    return value;
}

} // namespace

std::optional<std::uint8_t> NetlinkAttribute::u8() const { return readValue<std::uint8_t>(data); }
std::optional<std::uint16_t> NetlinkAttribute::u16() const { return readValue<std::uint16_t>(data); }
std::optional<std::uint32_t> NetlinkAttribute::u32() const { return readValue<std::uint32_t>(data); }

std::string NetlinkAttribute::text() const {
    return stringFromNullTerminated(reinterpret_cast<const char*>(data.data()), data.size());
}

// All or nothing: one bad length rejects the whole datagram, since the start of the next message
// would be unknown. Payloads are copied, so the messages stay valid when the caller reuses its
// buffer for the next read.
std::optional<std::vector<NetlinkMessage>> splitNetlinkMessages(std::span<const std::uint8_t> bytes) {
    std::vector<NetlinkMessage> messages;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < sizeof(nlmsghdr)) return std::nullopt;
        nlmsghdr header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        // The lower bound also guarantees progress, as a length of 0 would leave the offset where
        // it is.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > bytes.size() - offset) return std::nullopt;
        NetlinkMessage message;
        message.type = header.nlmsg_type;
        message.flags = header.nlmsg_flags;
        message.sequence = header.nlmsg_seq;
        message.port = header.nlmsg_pid;
        auto start = bytes.begin() + static_cast<std::ptrdiff_t>(offset + sizeof(nlmsghdr));
        auto end = bytes.begin() + static_cast<std::ptrdiff_t>(offset + header.nlmsg_len);
        message.payload.assign(start, end);
        messages.push_back(std::move(message));
        // Padding after the last message may be absent: if 18 bytes hold one message of length 18,
        // the offset becomes 20 and the loop ends normally.
        offset += align4(header.nlmsg_len);
    }
    return messages;
}

// More lenient than the message split: a malformed attribute ends the walk and those before it are
// kept. An empty list can therefore mean no attributes or a bad first one.
std::vector<NetlinkAttribute> netlinkAttributes(std::span<const std::uint8_t> bytes) {
    std::vector<NetlinkAttribute> attributes;
    std::size_t offset = 0;
    while (bytes.size() - offset >= sizeof(nlattr)) {
        nlattr header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        if (header.nla_len < sizeof(nlattr) || header.nla_len > bytes.size() - offset) break;
        // The mask takes off the nested and byte-order flag bits, so findAttribute() can compare
        // plain type numbers.
        attributes.push_back(NetlinkAttribute{
            static_cast<std::uint16_t>(header.nla_type & NLA_TYPE_MASK),
            bytes.subspan(offset + sizeof(nlattr), header.nla_len - sizeof(nlattr))});
        offset += align4(header.nla_len);
        // Rounding can pass the end, and the unsigned subtraction in the loop condition would then
        // wrap to a huge value: a 5-byte attribute in 5 bytes of input moves the offset to 8.
        if (offset > bytes.size()) break;
    }
    return attributes;
}

// With duplicates, the first one wins.
std::optional<NetlinkAttribute> findAttribute(const std::vector<NetlinkAttribute>& attributes, std::uint16_t type) {
    for (const auto& attribute : attributes)
        if (attribute.type == type) return attribute;
    return std::nullopt;
}

void appendNetlinkAttribute(std::vector<std::uint8_t>& message, std::uint16_t type,
                            std::span<const std::uint8_t> value) {
    nlattr header{};
    // The length covers header and value but not the padding: a 5-byte value gives 9 and takes up
    // 12 bytes of the message.
    header.nla_len = static_cast<std::uint16_t>(sizeof(nlattr) + value.size());
    header.nla_type = type;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    message.insert(message.end(), raw, raw + sizeof header);
    message.insert(message.end(), value.begin(), value.end());
    // The message must be a multiple of four bytes long on entry for the attribute to start
    // aligned; this restores that for the next one.
    message.resize(align4(message.size()), 0);
}

void appendNetlinkAttribute(std::vector<std::uint8_t>& message, std::uint16_t type, std::uint32_t value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    appendNetlinkAttribute(message, type, std::span<const std::uint8_t>(bytes, sizeof bytes));
}

void appendNetlinkAttribute(std::vector<std::uint8_t>& message, std::uint16_t type, std::string_view value) {
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    // The closing zero is part of the value and counts in its length, so "eth0" goes in as 5
    // bytes.
    bytes.push_back(0);
    appendNetlinkAttribute(message, type, std::span<const std::uint8_t>(bytes));
}

std::optional<NetlinkSocket> NetlinkSocket::open(int protocol, std::uint32_t groups, bool nonBlocking) {
    int type = SOCK_RAW | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    int fd = ::socket(AF_NETLINK, type, protocol);
    if (fd < 0) return std::nullopt;
    // The object owns the descriptor from here on, so a failed bind closes it on return.
    NetlinkSocket socket(fd);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // This is a bit mask, unlike the group number that joinGroup() takes. The port number stays 0,
    // which lets the kernel assign a unique one.
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    return socket;
}

// The sequence goes along with the descriptor, so later requests do not reuse a number whose late
// answer may still be queued there. The -1 left behind keeps the source's destructor from closing
// the descriptor.
NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept : fd_(other.fd_), sequence_(other.sequence_) {
    other.fd_ = -1;
}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
    // Without this check, moving a socket onto itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        sequence_ = other.sequence_;
        other.fd_ = -1;
    }
    return *this;
}

NetlinkSocket::~NetlinkSocket() { close(); }

void NetlinkSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool NetlinkSocket::joinGroup(std::uint32_t group) {
    return ::setsockopt(fd_, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) == 0;
}

std::optional<std::vector<NetlinkMessage>> NetlinkSocket::request(std::uint16_t type, std::uint16_t flags,
                                                                  std::span<const std::uint8_t> payload,
                                                                  std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    // A fresh number for each request lets the loop below tell its answer from a late one to an
    // earlier request that timed out.
    const std::uint32_t sequence = ++sequence_;
    std::vector<std::uint8_t> message(sizeof(nlmsghdr));
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(sizeof(nlmsghdr) + payload.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST);
    header.nlmsg_seq = sequence;
    std::memcpy(message.data(), &header, sizeof header);
    message.insert(message.end(), payload.begin(), payload.end());

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(message.size())) return std::nullopt;

    // One deadline covers the whole answer, so interruptions and skipped messages do not extend
    // the wait.
    const double deadline = bootTimeSeconds() + static_cast<double>(timeout.count()) / 1000.0;
    // Only what the kernel wrote is read: the buffer is not cleared first.
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(receiveBufferBytes);
    const std::span<std::uint8_t> buffer(storage.get(), receiveBufferBytes);
    std::vector<NetlinkMessage> answer;
    std::size_t answerBytes = 0;
    while (true) {
        const double left = deadline - bootTimeSeconds();
        if (left <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // Adding 1 rounds up, so 0.4 ms left waits 1 ms instead of spinning with a timeout of 0.
        // The cap at INT_MAX - 1 leaves room for that 1.
        int ready = ::poll(&p, 1, static_cast<int>(std::min(left * 1000.0, double(INT_MAX - 1))) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;

        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes the call return the datagram's full length even when it did not fit,
        // which is how the size check below notices a cut one. MSG_DONTWAIT keeps a false wake-up
        // from blocking past the deadline.
        ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) > buffer.size()) return std::nullopt; // cut short
        if (from.nl_pid != 0) continue;                                      // not from the kernel
        auto messages = splitNetlinkMessages(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        if (!messages) return std::nullopt;
        for (auto& m : *messages) {
            // Notices and late answers with another number are used up here, so readPending() will
            // not see them afterwards.
            if (m.sequence != sequence) continue;
            if (m.type == NLMSG_NOOP) continue;
            if (m.type == NLMSG_DONE) {
                // The message that closes a dump can still report an error, and then the parts
                // gathered so far are discarded. A payload too short for a code counts as success
                // here, but as failure under NLMSG_ERROR, where the code starts at -1.
                std::int32_t error = 0;
                if (m.payload.size() >= sizeof error) std::memcpy(&error, m.payload.data(), sizeof error);
                if (error < 0) return std::nullopt;
                return answer;
            }
            if (m.type == NLMSG_ERROR) {
                std::int32_t error = -1;
                if (m.payload.size() >= sizeof error) std::memcpy(&error, m.payload.data(), sizeof error);
                if (error != 0) return std::nullopt;
                return answer; // an acknowledgement
            }
            answerBytes += m.payload.size();
            if (answerBytes > maxAnswerBytes) return std::nullopt;
            // Parts of a dump carry NLM_F_MULTI and end with NLMSG_DONE. A lone answer has
            // neither, so waiting for more would run into the timeout.
            const bool more = (m.flags & NLM_F_MULTI) != 0;
            answer.push_back(std::move(m));
            if (!more) return answer;
        }
    }
}

NetlinkSocket::Pending NetlinkSocket::readPending() {
    Pending pending;
    if (fd_ < 0) return pending;
    // Only what the kernel wrote is read: the buffer is not cleared first.
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(receiveBufferBytes);
    const std::span<std::uint8_t> buffer(storage.get(), receiveBufferBytes);
    // A bounded number of reads, so a flood of changes cannot hold the caller;
    // what is left is read at the next call.
    for (int reads = 0; reads < 256; ++reads) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The kernel dropped notices because the receive queue was full. What is still queued
            // is read, but the caller must treat the messages as incomplete.
            if (errno == ENOBUFS) {
                pending.overrun = true;
                continue;
            }
            break; // EAGAIN: nothing more waiting, or a real error
        }
        if (n == 0) break;
        if (from.nl_pid != 0) continue;
        if (static_cast<std::size_t>(n) > buffer.size()) {
            // A message too large for the buffer was cut: something changed.
            pending.overrun = true;
            continue;
        }
        auto messages = splitNetlinkMessages(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        if (!messages) {
            pending.overrun = true;
            continue;
        }
        // Nothing is filtered by type or sequence here, since notices need not belong to a request
        // of this socket.
        for (auto& m : *messages) pending.messages.push_back(std::move(m));
    }
    return pending;
}

} // namespace tavrick
