#pragma once

#include "Support/JsonFwd.h"

#include <string>
#include <string_view>

namespace tavrick {

// A tier of CPU cores, in the order clusters are listed.
enum class CoreTier { superCore, performance, efficiency, other };

// From a kernel performance-level name: spaces and tabs trimmed, lower-cased;
// "super", "performance", "efficiency", anything else `other`.
CoreTier coreTierFromPerflevelName(std::string_view name);
// The raw value stored in JSON: "super", "performance", "efficiency", "other".
std::string rawValue(CoreTier tier);

template <>
struct JsonCoding<CoreTier> {
    static Json encode(CoreTier tier);
    static CoreTier decode(const Json& json);
};

} // namespace tavrick
