#pragma once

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
    // is served from the same address.
    static constexpr const char* internetTarget = "1.1.1.1";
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

    // The router from the kernel's routing table (a netlink dump that answers
    // at once), then the two echo requests one after the other, awaited on
    // the calling thread's event loop, so the thread is never blocked and the
    // probe runs in that thread's network namespace.
    static QCoro::Task<Result> run(bool internet);
};

} // namespace tavrick
