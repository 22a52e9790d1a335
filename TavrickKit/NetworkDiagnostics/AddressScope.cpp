/*
 * Sorts a numeric address into this computer, the local network or the internet, and gives each
 * scope its stored name, its shown name and its order. The text is only parsed, never looked up,
 * so a host name or any other text that is not an address counts as internet. An IPv6 address that
 * wraps an IPv4 one is judged by the IPv4 rules.
 */
#include "NetworkDiagnostics/AddressScope.h"
#include "Support/Json.h"

#include "Support/Text.h"

#include <arpa/inet.h>

#include <cstdint>

namespace tavrick {

namespace {

// Sets the order for operator<: internet, then lan, then loopback, independent of how the enum
// lists them.
int rank(AddressScope scope) {
    switch (scope) {
    case AddressScope::internet: return 0;
    case AddressScope::lan: return 1;
    case AddressScope::loopback: return 2;
    }
    return 0;
}

AddressScope ipv4Scope(std::uint8_t a, std::uint8_t b) {
    switch (a) {
    case 0:
    case 127: return AddressScope::loopback;
    case 10: return AddressScope::lan;
    case 100: return b >= 64 && b <= 127 ? AddressScope::lan : AddressScope::internet;
    case 169: return b == 254 ? AddressScope::lan : AddressScope::internet;
    case 172: return b >= 16 && b <= 31 ? AddressScope::lan : AddressScope::internet;
    case 192: return b == 168 ? AddressScope::lan : AddressScope::internet;
    case 255: return b == 255 ? AddressScope::lan : AddressScope::internet;
    default: break;
    }
    if (a >= 224 && a <= 239) return AddressScope::lan;
    return AddressScope::internet;
}

} // namespace

AddressScope addressScopeOf(std::string_view address) {
    // An IPv6 zone ("%en0") is cut off; a text with no piece stays whole.
    const auto pieces = splitOnce(address, '%');
    // A copy is made because inet_pton needs a terminated string, which a string_view does not
    // promise.
    std::string text(pieces.empty() ? address : pieces.front());
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        // The address is stored in network byte order, so the first byte is the first number on
        // any processor.
        auto bytes = reinterpret_cast<const std::uint8_t*>(&v4.s_addr);
        return ipv4Scope(bytes[0], bytes[1]);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        const std::uint8_t* b = v6.s6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return AddressScope::loopback;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            char dotted[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, b + 12, dotted, sizeof dotted);
            return addressScopeOf(dotted);
        }
        // Unique local addresses, then link-local ones (fe80 to febf), then multicast.
        if (b[0] == 0xfc || b[0] == 0xfd) return AddressScope::lan;
        if (b[0] == 0xfe && b[1] >= 0x80 && b[1] <= 0xbf) return AddressScope::lan;
        if (b[0] == 0xff) return AddressScope::lan;
        return AddressScope::internet;
    }
    return AddressScope::internet;
}

std::string rawValue(AddressScope scope) {
    switch (scope) {
    case AddressScope::loopback: return "loopback";
    case AddressScope::lan: return "lan";
    case AddressScope::internet: return "internet";
    }
    return "internet";
}

// Exact match against rawValue; the shown names are not accepted.
std::optional<AddressScope> addressScopeFromRaw(std::string_view raw) {
    for (auto scope : {AddressScope::loopback, AddressScope::lan, AddressScope::internet})
        if (rawValue(scope) == raw) return scope;
    return std::nullopt;
}

std::string displayName(AddressScope scope) {
    switch (scope) {
    case AddressScope::loopback: return "This computer";
    case AddressScope::lan: return "Local network";
    case AddressScope::internet: return "Internet";
    }
    return "Internet";
}

bool operator<(AddressScope a, AddressScope b) { return rank(a) < rank(b); }

Json JsonCoding<AddressScope>::encode(AddressScope scope) {
    return Json(rawValue(scope));
}

AddressScope JsonCoding<AddressScope>::decode(const Json& json) {
    auto raw = json::decode<std::string>(json);
    // An unknown name is an error here, with no fallback to internet.
    if (auto scope = addressScopeFromRaw(raw)) return *scope;
    throw DecodingError("Cannot initialize AddressScope from invalid String value " + raw);
}

} // namespace tavrick
