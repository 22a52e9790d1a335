#include "NetworkDiagnostics/SocketDiagnostics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// A socket of this process, closed at the end of the test.
struct OwnSocket {
    int fd = -1;
    std::uint64_t inode = 0;
    TransportProtocol transport = TransportProtocol::tcp;
    bool ipv6 = false;
    // What the kernel must report as data bytes moved.
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
};

class LoopbackSockets {
public:
    ~LoopbackSockets() {
        for (const auto& s : sockets) ::close(s.fd);
    }

    // A listener, a connection to it with `sent` bytes from the client, and
    // a bound datagram socket, all of one family. False, and nothing added,
    // when this machine has no loopback of that family.
    bool add(int family, std::size_t sent) {
        const std::size_t before = sockets.size();
        if (make(family, sent)) return true;
        for (std::size_t i = before; i < sockets.size(); ++i) ::close(sockets[i].fd);
        sockets.resize(before);
        return false;
    }

    std::vector<OwnSocket> sockets;

private:
    bool make(int family, std::size_t sent) {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        }
        const bool ipv6 = family == AF_INET6;
        const int listener = open(family, SOCK_STREAM, TransportProtocol::tcp, ipv6);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        const int client = open(family, SOCK_STREAM, TransportProtocol::tcp, ipv6);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
        const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (server < 0) return false;
        remember(server, TransportProtocol::tcp, ipv6);
        const std::string payload(sent, 'p');
        if (::write(client, payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) return false;
        // Once the server has read them, the client has sent them all.
        std::string received(sent, 0);
        for (std::size_t got = 0; got < sent;) {
            const ssize_t n = ::read(server, received.data() + got, sent - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        sockets[sockets.size() - 2].bytesOut = sent;
        sockets.back().bytesIn = sent;
        const int datagram = open(family, SOCK_DGRAM, TransportProtocol::udp, ipv6);
        if (datagram < 0) return false;
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = 0;
        return ::bind(datagram, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    int open(int family, int type, TransportProtocol transport, bool ipv6) {
        const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
        if (fd >= 0) remember(fd, transport, ipv6);
        return fd;
    }
    void remember(int fd, TransportProtocol transport, bool ipv6) {
        struct stat info {};
        ::fstat(fd, &info);
        sockets.push_back(OwnSocket{fd, static_cast<std::uint64_t>(info.st_ino), transport, ipv6});
    }
};

// The table holds every TCP and UDP socket of both families once, in blocks:
// TCP over IPv4, UDP over IPv4, TCP over IPv6, UDP over IPv6.
TEST(SocketTable, ListsEverySocketOfBothFamiliesOnceInBlocks) {
    LoopbackSockets own;
    ASSERT_TRUE(own.add(AF_INET, 3000));
    const bool ipv6 = own.add(AF_INET6, 5000);

    auto table = readSocketTable();
    ASSERT_TRUE(table);
    std::map<std::uint64_t, std::vector<const SocketRecord*>> byInode;
    for (const auto& s : *table)
        if (s.inode) byInode[s.inode].push_back(&s);
    for (const OwnSocket& mine : own.sockets) {
        SCOPED_TRACE("inode " + std::to_string(mine.inode));
        ASSERT_EQ(byInode[mine.inode].size(), 1u);
        const SocketRecord& listed = *byInode[mine.inode].front();
        EXPECT_EQ(listed.transport, mine.transport);
        EXPECT_EQ(listed.ipv6, mine.ipv6);
        EXPECT_EQ(listed.uid, ::geteuid());
        EXPECT_EQ(listed.bytesIn, mine.bytesIn);
        EXPECT_EQ(listed.bytesOut, mine.bytesOut);
        EXPECT_NE(listed.cookie, 0u);
    }

    auto block = [](const SocketRecord& s) { return (s.ipv6 ? 2 : 0) + (s.transport == TransportProtocol::udp ? 1 : 0); };
    for (std::size_t i = 1; i < table->size(); ++i) EXPECT_LE(block((*table)[i - 1]), block((*table)[i])) << i;
    if (!ipv6) GTEST_SKIP() << "no IPv6 loopback on this machine: only IPv4 checked";
}

} // namespace
} // namespace tavrick
