#pragma once

#include "Support/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// Where an address lives: this machine, the local network or the internet.
enum class AddressScope { loopback, lan, internet };

// The scope of an address text; anything that is not an address is `internet`.
AddressScope addressScopeOf(std::string_view address);
std::string rawValue(AddressScope scope);
std::optional<AddressScope> addressScopeFromRaw(std::string_view raw);
// "This computer", "Local network", "Internet".
std::string displayName(AddressScope scope);

// Scopes order internet < lan < loopback (not their declaration order).
bool operator<(AddressScope a, AddressScope b);
inline bool operator>(AddressScope a, AddressScope b) { return b < a; }
inline bool operator<=(AddressScope a, AddressScope b) { return !(b < a); }
inline bool operator>=(AddressScope a, AddressScope b) { return !(a < b); }

template <>
struct JsonCoding<AddressScope> {
    static Json encode(AddressScope scope);
    static AddressScope decode(const Json& json);
};

} // namespace tavrick
