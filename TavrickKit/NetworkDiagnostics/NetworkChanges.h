#pragma once

#include "NetworkDiagnostics/NetlinkSocket.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tavrick {

// Calls back whenever the kernel reports a change that can move the primary
// connection: an interface coming or going or changing state, an IPv4 address
// added or removed, a route of the main table changed, or a Wi-Fi interface
// joining, leaving or changing its network.
//
// Notifications are read from netlink sockets watched on the Qt event loop of
// the thread that calls start(), and `onChange` runs on that thread, once per
// batch of messages read together, never after stop() has returned. The
// owner re-reads NetworkState and settles repeated changes itself.
class NetworkChanges {
public:
    explicit NetworkChanges(std::function<void()> onChange);
    ~NetworkChanges();
    NetworkChanges(const NetworkChanges&) = delete;
    NetworkChanges& operator=(const NetworkChanges&) = delete;

    // Begins notifications, in the calling thread's network namespace; a
    // second call while started does nothing. When the route socket cannot
    // be opened it stays stopped.
    void start();
    // Ends notifications; safe when not started, and from inside onChange.
    void stop();
    bool isStarted() const { return routes_ != nullptr; }

    // Whether a route-socket message tells of a change worth announcing.
    static bool isRelevant(const NetlinkMessage& message);

private:
    struct Watch;
    void readRoutes();
    void readWifi();
    void deliver();
    void release(std::unique_ptr<Watch>& watch);

    std::function<void()> onChange_;
    std::unique_ptr<Watch> routes_;
    std::unique_ptr<Watch> wifi_;
    std::uint16_t wifiFamily_ = 0;
    bool delivering_ = false;
    // Cleared on destruction, so a callback that destroys its watcher is noticed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrick
