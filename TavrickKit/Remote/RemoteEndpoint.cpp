/*
 * Turns what is known of a watched machine, a typed address or a service name, into the endpoint a
 * client connects to. The typed text is trimmed, split at its brackets or its single colon, and
 * its port checked; a failure at any step yields nothing rather than a partial address. An
 * endpoint fills only the fields of its kind, and the others keep their defaults.
 */
#include "Remote/RemoteEndpoint.h"

#include "Remote/RemoteWire.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tavrick {

RemoteEndpoint RemoteEndpoint::hostPort(std::string host, std::uint16_t port) {
    RemoteEndpoint endpoint;
    endpoint.kind = Kind::hostPort;
    endpoint.host = std::move(host);
    endpoint.port = port;
    return endpoint;
}

RemoteEndpoint RemoteEndpoint::service(std::string name) {
    RemoteEndpoint endpoint;
    endpoint.kind = Kind::service;
    endpoint.name = std::move(name);
    endpoint.type = std::string(RemoteWire::serviceType);
    endpoint.domain = std::string(RemoteWire::serviceDomain);
    return endpoint;
}

std::string RemoteEndpoint::description() const {
    if (kind == Kind::service) return name;
    // A host with a colon gets brackets, so that hostAndPort can split the text again: "::1" with
    // port 80 gives "[::1]:80".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

namespace RemoteWire {

namespace {

bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The text without blanks at either end.
std::string_view trimBlanks(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // ICU's macros give a negative value for malformed UTF-8, which ends the trimming and
        // stays in the text.
        if (c < 0 || !isBlank(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stops at start, so text made of blanks alone comes out empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// An unsigned 16-bit decimal number: digits with an optional leading "+".
std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value is at most 65535 before the next multiplication and
        // cannot overflow: "65536" fails at its last digit, while "00080" reads as 80.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<HostAndPort> hostAndPort(std::string_view typed) {
    std::string_view text = trimBlanks(typed);
    if (text.empty()) return std::nullopt;
    if (text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (host.empty()) return std::nullopt;
        if (rest.empty()) return HostAndPort{std::string(host), port};
        if (rest.front() != ':') return std::nullopt;
        // A colon with nothing after it fails here: "[::1]:" is refused, whereas "[::1]" takes the
        // default port.
        auto parsed = parsePort(rest.substr(1));
        if (!parsed) return std::nullopt;
        return HostAndPort{std::string(host), *parsed};
    }
    auto colons = std::count(text.begin(), text.end(), ':');
    // No colon means a bare host, and several mean an unbracketed IPv6 address, so "fe80::1" keeps
    // its last group instead of losing it as a port.
    if (colons != 1) return HostAndPort{std::string(text), port};
    auto colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    auto parsed = parsePort(text.substr(colon + 1));
    if (host.empty() || !parsed) return std::nullopt;
    return HostAndPort{std::string(host), *parsed};
}

std::optional<RemoteEndpoint> endpoint(const std::optional<std::string>& service,
                                       const std::optional<std::string>& address) {
    if (address) {
        // An address that does not read falls through to the service.
        if (auto parsed = hostAndPort(*address)) return RemoteEndpoint::hostPort(parsed->host, parsed->port);
    }
    if (service) return RemoteEndpoint::service(*service);
    return std::nullopt;
}

} // namespace RemoteWire

} // namespace tavrick
