#pragma once

#include "Remote/ConnectionThrottle.h"

#include <QObject>
#include <QTimer>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>

class QSocketNotifier;

namespace tavrick {

// The sharing side's listening socket, on every address (IPv6 and IPv4
// alike). It hands each connection over undecided, as a bare descriptor, so
// that the server judges the peer before any TLS work, and it takes at most
// `acceptsPerTurn` connections per turn of the thread's event loop: however
// fast peers connect, the thread goes on serving the watchers it has, its
// timers and the handshakes under way. What waits meanwhile waits in the
// kernel's queue.
//
// A peer that connects and says nothing is never taken (unless
// `silentSeconds` is 0): a watcher's TLS hello comes with its connection,
// and a filter on the listening socket lets the kernel finish a connection
// only with a packet that carries data. One that sends nothing, or hangs up
// before it speaks, stays half made in the kernel until the kernel gives up
// on it, costing this side no descriptor, no accept, no close and no wake,
// at any rate and from any number of addresses. Where the filter can't be
// set, such a peer waits in the kernel for `silentSeconds` and is taken
// then, or at its end if it hangs up first, or at once when the kernel's
// table of half-made connections is full (SYN cookies).
//
// The same filter can hold back new connections of some addresses: their
// SYNs are answered only with a given chance, so that an address that
// floods this side with connections that carry data (which must be taken
// and read to be judged) costs it what the share lets through.
class RemoteListener : public QObject {
public:
    static constexpr int acceptsPerTurn = 64;

    explicit RemoteListener(QObject* parent = nullptr);
    ~RemoteListener() override;
    RemoteListener(const RemoteListener&) = delete;
    RemoteListener& operator=(const RemoteListener&) = delete;

    // Listens on `port` (0: any free one), never taking a connection that
    // says nothing (where the filter can't be set, taking it after
    // `silentSeconds`); with `silentSeconds` 0 taking it at once. False with
    // `errorString()` set.
    bool listen(std::uint16_t port, int silentSeconds = 0);
    std::uint16_t port() const { return port_; }
    // Whether silent peers are kept out by the listening socket's filter.
    bool filtersSilentPeers() const { return filtered_; }
    const std::string& errorString() const { return error_; }
    // Holds back new connections (their SYNs, in the kernel) as `plan`
    // says, on top of keeping silent peers out; an empty plan holds back
    // none. Where the kernel can't take the whole plan, it takes one naming
    // fewer addresses (the heaviest held keys and the most lately proven
    // addresses first, as the plan lists them). True when the whole plan
    // was taken; false where it was not, or silent peers aren't filtered
    // (nothing is held back then).
    bool hold(const ConnectionThrottle::Plan& plan);
    void close();

    // Each connection taken: its descriptor (non-blocking, closed on exec),
    // now the callee's to close, and the peer's address as the kernel gave
    // it with the connection.
    std::function<void(int descriptor, const sockaddr* peer, socklen_t length)> onIncoming;

private:
    void acceptSome();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // Out of descriptors: taking connections pauses a moment, rather than
    // spinning on a socket that stays readable.
    QTimer resume_;
    std::uint16_t port_ = 0;
    bool filtered_ = false;
    std::string error_;
};

} // namespace tavrick
