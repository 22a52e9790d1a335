#pragma once

#include <cstddef>

namespace tavrick {

// A netlink socket of one protocol (NETLINK_ROUTE, NETLINK_GENERIC), bound to
// a port the kernel picks, whose reads give up after a second: a kernel part
// or driver that does not answer must not hold up a tick. -1 when it cannot
// be opened or bound.
int openNetlinkConnection(int protocol);

// Sends one request to the kernel over such a socket; false when it could
// not be sent.
bool sendToKernel(int fd, const void* message, std::size_t size);

} // namespace tavrick
