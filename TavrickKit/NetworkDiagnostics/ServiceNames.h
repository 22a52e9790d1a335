#pragma once

#include "NetworkDiagnostics/TransportProtocol.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// Well-known service names of ports, from the system's services database,
// cached for the life of the process (misses included). Any thread.
struct ServiceNames {
    static std::optional<std::string> name(std::uint16_t port, TransportProtocol transport);
    // How many times the services database was consulted; for tests.
    static std::uint64_t lookups();
};

} // namespace tavrick
