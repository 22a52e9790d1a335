#pragma once

#include <optional>
#include <string>

namespace tavrick {

// The router to ping: the gateway of the primary route.
struct NetworkRoute {
    // The router's IPv4 address, or nothing when there is no primary route
    // or it has no gateway. Asked in the calling thread's network namespace.
    static std::optional<std::string> router();
};

} // namespace tavrick
