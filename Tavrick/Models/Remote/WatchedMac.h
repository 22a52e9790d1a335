#pragma once

#include "Support/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The saved record of one watched machine. Its id is also the keychain
// account of its pairing code.
struct WatchedMac {
    // A UUID in canonical upper-case form ("8-4-4-4-12" hexadecimal digits).
    std::string id;
    // The name shown until the machine says its own.
    std::string name;
    // The DNS-SD service name, when picked from the machines found nearby.
    std::optional<std::string> service;
    // A host name or address, optionally with ":port", when typed.
    std::optional<std::string> address;

    bool operator==(const WatchedMac&) const = default;

    // A record for a machine found nearby under this service name.
    static WatchedMac found(const std::string& serviceName);
    // A record for a typed address (spaces and tabs around it removed).
    static WatchedMac typed(std::string_view address);
    // A new random id.
    static std::string newID();
    // The canonical upper-case form of a UUID text, or none when it is not one.
    static std::optional<std::string> canonicalID(std::string_view text);

    // {"id", "name", "service"?, "address"?}
    Json toJson() const;
    // DecodingError when a key is missing or of the wrong kind, or the id is
    // not a UUID.
    static WatchedMac fromJson(const Json& json);

    // The stored form of a list: a JSON array of records, in order.
    static std::string encodeList(const std::vector<WatchedMac>& records);
    // Nothing when the bytes are not a JSON array of valid records.
    static std::optional<std::vector<WatchedMac>> decodeList(std::string_view bytes);
};

} // namespace tavrick
