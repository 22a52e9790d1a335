/*
 * Converts TransportProtocol to and from the words "tcp" and "udp". The JSON coding goes through
 * the same two string functions, so both forms share one spelling.
 */
#include "NetworkDiagnostics/TransportProtocol.h"
#include "Support/Json.h"

namespace tavrick {

std::string rawValue(TransportProtocol transport) { return transport == TransportProtocol::tcp ? "tcp" : "udp"; }

std::optional<TransportProtocol> transportProtocolFromRaw(std::string_view raw) {
    if (raw == "tcp") return TransportProtocol::tcp;
    if (raw == "udp") return TransportProtocol::udp;
    return std::nullopt;
}

Json JsonCoding<TransportProtocol>::encode(TransportProtocol transport) {
    return Json(rawValue(transport));
}

TransportProtocol JsonCoding<TransportProtocol>::decode(const Json& json) {
    auto raw = json::decode<std::string>(json);
    // An unknown word is an error here, while transportProtocolFromRaw() itself only returns
    // nothing.
    if (auto transport = transportProtocolFromRaw(raw)) return *transport;
    throw DecodingError("Cannot initialize TransportProtocol from invalid String value " + raw);
}

} // namespace tavrick
