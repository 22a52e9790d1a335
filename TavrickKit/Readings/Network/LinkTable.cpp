/*
 * Fetches the kernel's list of network interfaces over route netlink and keeps it sorted by index
 * for lookup. A refresh sends one dump request and reads buffers until the end-of-dump message,
 * walking each buffer message by message and turning link messages into entries. Lookups search
 * the result of the latest refresh, so one must have succeeded first. The socket, sequence number
 * and receive buffer carry over between refreshes, while the links are cleared at the start of
 * each. Parsing given bytes uses the same walk without a socket.
 */
#include "Readings/Network/LinkTable.h"

#include "Readings/Network/NetlinkConnection.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrick {

namespace {

// Netlink pads messages and attributes to 4 bytes. Adding 3 and clearing the two low bits rounds
// up: 5 becomes 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}

// The operational states the kernel counts as running ("up", and "unknown"
// for drivers that report none).
constexpr std::uint8_t operUnknown = 0;
constexpr std::uint8_t operUp = 6;

// The first counters of the kernel's statistics records, which the 64-bit and
// the older 32-bit record share in this order.
constexpr std::size_t countersWanted = 7;

template <typename Word>
bool readCounters(const std::uint8_t* data, std::size_t size, std::uint64_t (&out)[countersWanted]) {
    // Seven words are needed, so 56 bytes for the 64-bit record and 28 for the 32-bit one. A
    // longer record is accepted and its tail ignored.
    if (size < countersWanted * sizeof(Word)) return false;
    for (std::size_t i = 0; i < countersWanted; ++i) {
        Word word;
        // Attribute data is aligned to 4 bytes only, so a 64-bit word is copied out instead of
        // read through a cast pointer.
        std::memcpy(&word, data + i * sizeof(Word), sizeof word);
        out[i] = word;
    }
    return true;
}

// One RTM_NEWLINK message's payload as a link; nothing when it carries no
// counters.
std::optional<LinkTable::Link> linkOf(const std::uint8_t* payload, std::size_t size) {
    if (size < sizeof(ifinfomsg)) return std::nullopt;
    ifinfomsg info;
    std::memcpy(&info, payload, sizeof info);
    // Kernel indexes start at 1. Refusing the rest also keeps the later cast to unsigned from
    // changing the value.
    if (info.ifi_index <= 0) return std::nullopt;

    std::optional<std::uint8_t> operstate, carrier;
    std::uint64_t stats[countersWanted] = {};
    bool has64 = false, has32 = false;
    std::uint64_t stats32[countersWanted] = {};
    std::size_t offset = align4(sizeof(ifinfomsg));
    while (offset + sizeof(nlattr) <= size) {
        nlattr header;
        std::memcpy(&header, payload + offset, sizeof header);
        // A length of zero would keep the loop in place for good, and one past the end would read
        // outside the payload. Either ends the walk, keeping the attributes already read.
        if (header.nla_len < sizeof(nlattr) || offset + header.nla_len > size) break;
        const std::uint8_t* data = payload + offset + sizeof(nlattr);
        const std::size_t length = header.nla_len - sizeof(nlattr);
        // The mask drops the nested and byte-order flag bits, leaving the plain attribute type.
        switch (header.nla_type & NLA_TYPE_MASK) {
        case IFLA_OPERSTATE:
            if (length >= 1) operstate = data[0];
            break;
        case IFLA_CARRIER:
            if (length >= 1) carrier = data[0];
            break;
        case IFLA_STATS64:
            has64 = readCounters<std::uint64_t>(data, length, stats);
            break;
        case IFLA_STATS:
            has32 = readCounters<std::uint32_t>(data, length, stats32);
            break;
        default:
            break;
        }
        offset += align4(header.nla_len);
    }
    if (!has64 && !has32) return std::nullopt;
    // The 64-bit record wins when both are present, since a 32-bit byte counter wraps after 4 GiB.
    const std::uint64_t(&s)[countersWanted] = has64 ? stats : stats32;

    LinkTable::Link link;
    link.index = static_cast<std::uint32_t>(info.ifi_index);
    auto& c = link.counters;
    c.up = (info.ifi_flags & IFF_UP) ? 1 : 0;
    // The kernel reports a stopped interface's operational state as down.
    c.running = c.up && operstate && (*operstate == operUp || *operstate == operUnknown) ? 1 : 0;
    // The kernel's record puts packets before bytes, then errors, then drops, with input ahead of
    // output in each pair.
    c.packets_in = s[0];
    c.packets_out = s[1];
    c.bytes_in = s[2];
    c.bytes_out = s[3];
    c.input_errors = s[4];
    c.output_errors = s[5];
    c.input_drops = s[6];
    // The carrier file answers only for an interface that is up.
    if (c.up && carrier) link.carrier = *carrier != 0 ? 1 : 0;
    return link;
}

// `more` means the buffer ended without an end-of-dump message, so another read is due.
enum class Walk { more, done, failed };

// Adds the links of one buffer of messages; `sequence` 0 takes any.
Walk walk(std::span<const std::uint8_t> bytes, std::uint32_t sequence, std::vector<LinkTable::Link>& links) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (offset + sizeof(nlmsghdr) > bytes.size()) return Walk::failed;
        nlmsghdr header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > bytes.size()) return Walk::failed;
        // Messages that carry another sequence number answer some other request and are stepped
        // over.
        if (sequence == 0 || header.nlmsg_seq == sequence) {
            if (header.nlmsg_type == NLMSG_DONE) return Walk::done;
            if (header.nlmsg_type == NLMSG_ERROR) return Walk::failed;
            if (header.nlmsg_type == RTM_NEWLINK)
                if (auto link = linkOf(bytes.data() + offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN))
                    links.push_back(*link);
        }
        offset += align4(header.nlmsg_len);
    }
    return Walk::more;
}

} // namespace

bool LinkTable::Link::operator==(const Link& other) const {
    return index == other.index && carrier == other.carrier &&
           std::memcmp(&counters, &other.counters, sizeof counters) == 0;
}

LinkTable::LinkTable() = default;

LinkTable::~LinkTable() {
    if (fd_ >= 0) ::close(fd_);
}

// Takes messages of any sequence number and keeps their order, unsorted. Bytes that end without an
// end-of-dump message still count as a success, and empty input gives an empty list.
std::optional<std::vector<LinkTable::Link>> LinkTable::parse(std::span<const std::uint8_t> messages) {
    std::vector<Link> links;
    if (walk(messages, 0, links) == Walk::failed) return std::nullopt;
    return links;
}

bool LinkTable::refresh() {
    links_.clear();
    if (fd_ < 0) {
        fd_ = openNetlinkConnection(NETLINK_ROUTE);
        if (fd_ < 0) return false;
    }
    if (dump()) {
        // `find` does a binary search, which needs this order.
        std::sort(links_.begin(), links_.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
        return true;
    }
    // Whatever was left unread of a failed dump would answer the next
    // request: start the next one on a new socket.
    links_.clear();
    ::close(fd_);
    fd_ = -1;
    return false;
}

bool LinkTable::dump() {
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Zero is skipped when the counter wraps, because `walk` takes it to mean any sequence.
    if (++sequence_ == 0) ++sequence_;
    request.header.nlmsg_seq = sequence_;
    request.info.ifi_family = AF_UNSPEC;
    if (!sendToKernel(fd_, &request, sizeof request)) return false;

    // The kernel fills each part of a dump to at most 32 KiB.
    if (buffer_.size() < 32768) buffer_.resize(32768);
    // The bound also counts interrupted reads and buffers of unrelated messages, so neither can
    // keep the loop going forever.
    for (int rounds = 0; rounds < 4096; ++rounds) {
        // With MSG_TRUNC the result is the message's full length even when the buffer is smaller,
        // so the size check below can detect a cut reply.
        const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        // A receive timeout also ends here, as a negative result with an errno other than EINTR.
        if (n <= 0 || static_cast<std::size_t>(n) > buffer_.size()) return false;
        switch (walk({buffer_.data(), static_cast<std::size_t>(n)}, sequence_, links_)) {
        case Walk::done:
            return true;
        case Walk::failed:
            return false;
        case Walk::more:
            break;
        }
    }
    return false;
}

const LinkTable::Link* LinkTable::find(std::uint32_t index) const {
    // Lands on the first index not below the wanted one: with 1, 3 and 7 in the table, asking for
    // 4 lands on 7, which differs, so the result is null. The pointer refers into `links_` and
    // holds only until the next refresh.
    auto it = std::lower_bound(links_.begin(), links_.end(), index,
                               [](const Link& link, std::uint32_t value) { return link.index < value; });
    return it != links_.end() && it->index == index ? &*it : nullptr;
}

} // namespace tavrick
