#pragma once

namespace tavrick {

// A netlink socket of one protocol (NETLINK_ROUTE, NETLINK_GENERIC), bound to
// a port the kernel picks, whose reads give up after a second: a kernel part
// or driver that does not answer must not hold up a tick. -1 when it cannot
// be opened or bound.
int openNetlinkConnection(int protocol);

} // namespace tavrick
