/*
 * Turns a socket address into a peer's text and the key its limits count by. ofDescriptor asks the
 * kernel for the peer's address and passes it to of, which chooses by family. A null pointer,
 * another family or a length too short for the family's structure gives nothing.
 */
#include "Remote/PeerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace tavrick {

namespace {

std::string ipv4Text(const void* bytes) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, bytes, text, sizeof text)) return {};
    return text;
}

std::string ipv6Text(const in6_addr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, &address, text, sizeof text)) return {};
    return text;
}

} // namespace

std::optional<PeerAddress> PeerAddress::of(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    PeerAddress peer;
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        peer.text = ipv4Text(&v4->sin_addr);
        peer.key = peer.text;
    } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            // The last four of the sixteen bytes hold the IPv4 address, so a mapped peer gets the
            // same text and key as one that came over plain IPv4.
            peer.text = ipv4Text(v6.s6_addr + 12);
            peer.key = peer.text;
        } else {
            peer.text = ipv6Text(v6);
            if (IN6_IS_ADDR_LOOPBACK(&v6)) {
                peer.key = peer.text;
            } else {
                in6_addr prefix = v6;
                // Clears the low 64 bits, so addresses that differ only there share one key.
                std::memset(prefix.s6_addr + 8, 0, 8);
                peer.key = ipv6Text(prefix) + "/64";
            }
        }
    } else {
        return std::nullopt;
    }
    if (peer.text.empty()) return std::nullopt;
    return peer;
}

std::optional<PeerAddress> PeerAddress::ofDescriptor(int descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // getpeername sets length to the address's real size, which of checks.
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
    return of(reinterpret_cast<const sockaddr*>(&storage), length);
}

} // namespace tavrick
