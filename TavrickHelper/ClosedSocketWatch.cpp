/*
 * Turns the kernel's netlink notices of destroyed TCP sockets into numbered entries in a ring,
 * which clients read from a mark of their own. A connection's first since() opens the socket
 * through start(); from then on readPending(), run by the notifier and by later since() calls,
 * splits datagrams into messages, parse() picks out the closures and record() numbers them. The
 * ring and sequence_ outlive stop(), so numbers keep growing across pauses in the listening.
 * Nothing is locked here: the calls belong on the event loop's thread.
 */
#include "ClosedSocketWatch.h"

#include <QSocketNotifier>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tavrick {

ClosedSocketWatch::ClosedSocketWatch(QObject* parent) : QObject(parent) {}

ClosedSocketWatch::~ClosedSocketWatch() { stop(); }

ClosedSocketWatch::Batch ClosedSocketWatch::since(std::uint64_t after, std::uint64_t connection) {
    // A first call only registers the connection and returns the newest number as its mark,
    // whatever it passed as after.
    if (connections_.insert(connection).second) {
        if (!listening()) start();
        return {{}, sequence_, 0};
    }
    // Closures still queued in the socket go into the ring first, so that the answer does not
    // depend on when the notifier fires.
    readPending();
    Batch batch;
    batch.next = after;
    // Those that left the ring after the mark were never sent.
    const std::uint64_t oldest = ring_.empty() ? sequence_ + 1 : ring_.front().first;
    // With after 5, a newest number of 20 and an oldest kept of 9, entries 6, 7 and 8 are gone: 9
    // - 1 - 5 = 3. The first test also keeps after + 1 from wrapping round.
    if (after < sequence_ && after + 1 < oldest) batch.lost = oldest - 1 - after;
    for (const auto& [sequence, closed] : ring_) {
        if (sequence <= after) continue;
        if (batch.sockets.size() >= perBatch) break;
        if (closed)
            batch.sockets.push_back(*closed);
        else
            ++batch.lost;
        batch.next = sequence;
    }
    if (batch.sockets.empty()) batch.next = std::max(after, sequence_);
    return batch;
}

void ClosedSocketWatch::forget(std::uint64_t connection) {
    connections_.erase(connection);
    if (connections_.empty()) stop();
}

void ClosedSocketWatch::record(const ClosedSocket& closed) {
    ring_.emplace_back(++sequence_, closed);
    while (ring_.size() > kept) ring_.pop_front();
}

void ClosedSocketWatch::recordDropped() {
    // One mark for a run of drops with nothing heard between them.
    if (!ring_.empty() && !ring_.back().second) return;
    ring_.emplace_back(++sequence_, std::nullopt);
    while (ring_.size() > kept) ring_.pop_front();
}

std::optional<ClosedSocketWatch::ClosedSocket> ClosedSocketWatch::parse(std::span<const std::uint8_t> message) {
    if (message.size() < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    nlmsghdr header{};
    std::memcpy(&header, message.data(), sizeof header);
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len > message.size() ||
        header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    inet_diag_msg diag{};
    std::memcpy(&diag, message.data() + NLMSG_HDRLEN, sizeof diag);
    ClosedSocket closed;
    // The cookie comes as two 32-bit halves, the low one first: {5, 1} becomes 2^32 + 5 =
    // 4294967301.
    closed.cookie = (static_cast<std::uint64_t>(diag.id.idiag_cookie[1]) << 32) | diag.id.idiag_cookie[0];

    std::size_t offset = NLMSG_LENGTH(sizeof(inet_diag_msg));
    offset = NLMSG_ALIGN(offset);
    bool counted = false;
    while (offset + sizeof(rtattr) <= header.nlmsg_len) {
        rtattr attribute{};
        std::memcpy(&attribute, message.data() + offset, sizeof attribute);
        // A length below the attribute's own header would make the subtraction below wrap, and a
        // length of zero would leave offset where it is.
        if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > header.nlmsg_len) break;
        if (attribute.rta_type == INET_DIAG_INFO) {
            tcp_info info{};
            // The kernel's tcp_info may be shorter or longer than the one compiled in: only the
            // common part is copied, and the rest stays zero.
            const std::size_t size = std::min<std::size_t>(attribute.rta_len - RTA_LENGTH(0), sizeof info);
            std::memcpy(&info, message.data() + offset + RTA_LENGTH(0), size);
            if (size >= offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans) {
                // Counted as the socket table counts them: data bytes
                // received, and data bytes sent once each.
                closed.bytesIn = info.tcpi_bytes_received;
                // 1000 bytes sent, 200 of them repeats, count as 800; the min keeps the unsigned
                // difference from wrapping.
                closed.bytesOut = info.tcpi_bytes_sent - std::min(info.tcpi_bytes_sent, info.tcpi_bytes_retrans);
                counted = true;
            }
        }
        offset += RTA_ALIGN(attribute.rta_len);
    }
    if (!counted) return std::nullopt;
    return closed;
}

bool ClosedSocketWatch::start() {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    bool joined = false;
    // The call stands before the || so that both groups are tried; one joined is enough.
    for (int group : {SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET6_TCP_DESTROY})
        joined = ::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) == 0 || joined;
    if (!joined) {
        ::close(fd);
        return false;
    }
    // Bursts of closures must not be lost while the loop is busy.
    int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPending(); });
    return true;
}

void ClosedSocketWatch::stop() {
    if (notifier_) {
        // Disabled before the descriptor closes, so that it does not go on watching a number the
        // system may give to another file.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ClosedSocketWatch::readPending() {
    if (fd_ < 0) return;
    alignas(nlmsghdr) std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: the kernel dropped some; what follows still counts.
        if (n < 0 && errno == ENOBUFS) {
            recordDropped();
            continue;
        }
        if (n <= 0) return;
        std::size_t offset = 0;
        const auto length = static_cast<std::size_t>(n);
        while (offset + sizeof(nlmsghdr) <= length) {
            nlmsghdr header{};
            std::memcpy(&header, buffer + offset, sizeof header);
            // A length of zero would keep the loop from advancing, and one past the datagram would
            // take in bytes that are not part of it: the rest is given up.
            if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > length) break;
            if (auto closed = parse(std::span<const std::uint8_t>(buffer + offset, header.nlmsg_len)))
                record(*closed);
            offset += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

} // namespace tavrick
