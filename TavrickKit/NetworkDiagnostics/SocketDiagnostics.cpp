#include "NetworkDiagnostics/SocketDiagnostics.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstring>

namespace tavrick {

namespace {

struct Netlink {
    int fd = -1;
    ~Netlink() {
        if (fd >= 0) ::close(fd);
    }
};

// The socket one diagnostics message describes.
SocketRecord record(const nlmsghdr* h, std::uint8_t protocol) {
    const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    SocketRecord r;
    r.transport = protocol == IPPROTO_TCP ? TransportProtocol::tcp : TransportProtocol::udp;
    r.ipv6 = diag->idiag_family == AF_INET6;
    r.state = diag->idiag_state;
    std::memcpy(r.localAddress.data(), diag->id.idiag_src, 16);
    std::memcpy(r.remoteAddress.data(), diag->id.idiag_dst, 16);
    r.localPort = ntohs(diag->id.idiag_sport);
    r.remotePort = ntohs(diag->id.idiag_dport);
    r.uid = diag->idiag_uid;
    r.inode = diag->idiag_inode;
    r.cookie = (static_cast<std::uint64_t>(diag->id.idiag_cookie[1]) << 32) | diag->id.idiag_cookie[0];

    auto attributesLength = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
    for (auto* a = reinterpret_cast<const rtattr*>(diag + 1); RTA_OK(a, attributesLength);
         a = RTA_NEXT(a, attributesLength)) {
        if (a->rta_type != INET_DIAG_INFO) continue;
        // Older kernels send a shorter record: take only what is there.
        tcp_info info{};
        std::size_t size = std::min<std::size_t>(RTA_PAYLOAD(a), sizeof info);
        std::memcpy(&info, RTA_DATA(a), size);
        if (size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
            r.bytesIn = info.tcpi_bytes_received;
            // Data bytes sent once each; kernels before 4.19 only
            // count what the peer acknowledged (which may hold the
            // connection's first sequence number).
            if (size >= offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans)
                r.bytesOut = info.tcpi_bytes_sent - std::min(info.tcpi_bytes_sent, info.tcpi_bytes_retrans);
            else
                r.bytesOut = info.tcpi_bytes_acked;
        }
    }
    return r;
}

// Reads the answer to a dump request into `out`; false when it failed.
bool receive(int fd, std::uint8_t protocol, std::vector<SocketRecord>& out) {
    alignas(nlmsghdr) char buffer[32768];
    while (true) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        auto length = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY && h->nlmsg_type != TCPDIAG_GETSOCK) continue;
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            out.push_back(record(h, protocol));
        }
    }
}

bool send(int fd, const void* message, std::size_t size) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, message, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
}

// Dumps one family and protocol into `out`; false when the dump failed.
bool dump(int fd, std::uint8_t family, std::uint8_t protocol, std::vector<SocketRecord>& out) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = protocol;
    message.request.idiag_states = ~0u;
    if (protocol == IPPROTO_TCP) message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    return send(fd, &message, sizeof message) && receive(fd, protocol, out);
}

// Dumps the TCP sockets of both families in one request: the kernel walks
// its whole table of established sockets (sized by the machine's memory, not
// by what it holds) for each dump, so asking once per family walks it twice.
// The older request form names no family and so answers both. The sockets
// come back in the table's order, families mixed.
bool dumpTCP(int fd, std::vector<SocketRecord>& out) {
    struct {
        nlmsghdr header;
        inet_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = TCPDIAG_GETSOCK;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.idiag_family = AF_INET;
    message.request.idiag_states = ~0u;
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    return send(fd, &message, sizeof message) && receive(fd, IPPROTO_TCP, out);
}

} // namespace

std::optional<std::vector<SocketRecord>> readSocketTable() {
    Netlink link;
    link.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link.fd < 0) return std::nullopt;
    timeval timeout{2, 0};
    ::setsockopt(link.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::vector<SocketRecord> tcp;
    if (dumpTCP(link.fd, tcp)) {
        // Each family's sockets keep the order a dump of that family alone gives.
        std::vector<SocketRecord> sockets;
        sockets.reserve(tcp.size() + 64);
        for (bool ipv6 : {false, true}) {
            for (const SocketRecord& s : tcp)
                if (s.ipv6 == ipv6) sockets.push_back(s);
            dump(link.fd, ipv6 ? AF_INET6 : AF_INET, IPPROTO_UDP, sockets);
        }
        return sockets;
    }
    std::vector<SocketRecord> sockets;
    bool any = false;
    for (std::uint8_t family : {std::uint8_t(AF_INET), std::uint8_t(AF_INET6)})
        for (std::uint8_t protocol : {std::uint8_t(IPPROTO_TCP), std::uint8_t(IPPROTO_UDP)})
            any = dump(link.fd, family, protocol, sockets) || any;
    if (!any) return std::nullopt;
    return sockets;
}

} // namespace tavrick
