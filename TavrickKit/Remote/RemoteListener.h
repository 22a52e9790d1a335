#pragma once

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
// A peer that connects and says nothing is not taken at all for a while
// (`silentSeconds`): a watcher's TLS hello comes with its connection, so
// only a peer that sends nothing waits, in the kernel, as a connection half
// made, costing this side no descriptor, no accept and no close. One that
// hangs up in that time with a reset is never seen; with a close it is
// taken, at its end; one still there when the time is out is taken then.
// When the kernel's table of half-made connections is full (SYN cookies),
// it is taken at once, as without the wait.
class RemoteListener : public QObject {
public:
    static constexpr int acceptsPerTurn = 64;

    explicit RemoteListener(QObject* parent = nullptr);
    ~RemoteListener() override;
    RemoteListener(const RemoteListener&) = delete;
    RemoteListener& operator=(const RemoteListener&) = delete;

    // Listens on `port` (0: any free one), taking a connection that says
    // nothing only after `silentSeconds` (0: at once); false with
    // `errorString()` set.
    bool listen(std::uint16_t port, int silentSeconds = 0);
    std::uint16_t port() const { return port_; }
    const std::string& errorString() const { return error_; }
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
    std::string error_;
};

} // namespace tavrick
