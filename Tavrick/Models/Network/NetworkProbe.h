#pragma once

#include "NetworkDiagnostics/RouteNetlink.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace tavrick {

// One look at the connection: the router of the primary route and the round
// trips of one echo request to it and, when asked, to the internet target.
// The network watcher and the connection model probe the same way.
struct NetworkProbe {
    // A public resolver that answers echo requests; the public-address page
    // is served from the same address, and the router is the one on the way
    // to it.
    static constexpr const char* internetTarget = RouteNetlink::internetDestination;
    // Seconds an echo request waits for its reply.
    static constexpr double pingTimeout = 1;

    struct Result {
        // The router found; nothing when there is no primary route or it has
        // no gateway (then the router is not pinged).
        std::optional<std::string> router;
        // The round trip to the router in seconds; nothing when not answered.
        std::optional<double> routerTrip;
        // Whether the internet target was pinged, and its round trip.
        bool internetPinged = false;
        std::optional<double> internetTrip;

        bool operator==(const Result&) const = default;
    };

    // The probe of a round; tests hand in one with scripted results.
    using Run = std::function<QCoro::Task<Result>(bool internet)>;

    // How the router is looked up over a route socket; NetworkRoute::router
    // unless a test holds the lookup.
    using RouterLookup = std::function<std::optional<std::string>(NetlinkSocket& socket)>;

    // The router, looked up on the thread pool (the kernel's routing table
    // may hold a great many routes), then the two echo requests one after the
    // other, awaited on the calling thread's event loop: the thread is never
    // blocked. The route socket is opened on the calling thread, so the
    // probe runs in that thread's network namespace throughout.
    static QCoro::Task<Result> run(bool internet, RouterLookup lookup = {});
};

} // namespace tavrick
