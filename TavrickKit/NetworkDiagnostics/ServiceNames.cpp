/*
 * Resolves a port and transport to a service name through getservbyport_r, keeping answers in one
 * process-wide map whose mutex also guards the lookup counter.
 */
#include "NetworkDiagnostics/ServiceNames.h"

#include "Support/Text.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <map>
#include <mutex>

namespace tavrick {

namespace {
struct Cache {
    std::mutex lock;
    std::map<std::string, std::optional<std::string>> names;
    std::uint64_t lookups = 0;
};

Cache& cache() {
    static Cache instance;
    return instance;
}
} // namespace

std::optional<std::string> ServiceNames::name(std::uint16_t port, TransportProtocol transport) {
    const std::string protocol = rawValue(transport);
    const std::string key = protocol + "/" + std::to_string(port);
    Cache& c = cache();
    // Held across the database call too, so two threads asking for the same new port cause one
    // lookup and the second reads the cached answer.
    std::lock_guard guard(c.lock);
    if (auto it = c.names.find(key); it != c.names.end()) return it->second;
    ++c.lookups;
    std::optional<std::string> result;
    servent entry{};
    servent* found = nullptr;
    char buffer[4096];
    if (::getservbyport_r(htons(port), protocol.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->s_name)
        result = utf8Repaired(found->s_name);
    // An error and a port without an entry both arrive here as an empty result.
    c.names.emplace(key, result);
    return result;
}

std::uint64_t ServiceNames::lookups() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    return c.lookups;
}

} // namespace tavrick
