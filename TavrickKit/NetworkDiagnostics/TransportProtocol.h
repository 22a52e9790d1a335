/*
 * Tells TCP and UDP sockets apart and declares their text and JSON forms.
 */
#pragma once

#include "Support/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// The transport of a socket.
enum class TransportProtocol { tcp, udp };

std::string rawValue(TransportProtocol transport);
// Matches exactly, so "TCP" in capitals gives nothing.
std::optional<TransportProtocol> transportProtocolFromRaw(std::string_view raw);

template <>
struct JsonCoding<TransportProtocol> {
    static Json encode(TransportProtocol transport);
    static TransportProtocol decode(const Json& json);
};

} // namespace tavrick
