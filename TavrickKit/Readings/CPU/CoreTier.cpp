/*
 * Converts a core tier to and from the text stored in JSON, and derives one from a kernel
 * performance-level name. Encoding and decoding share one table, so a tier that was written reads
 * back as the same tier. A level name that matches nothing becomes `other`, while unknown JSON
 * text throws.
 */
#include "Readings/CPU/CoreTier.h"
#include "Support/Json.h"

#include "Support/Text.h"

namespace tavrick {

namespace {
constexpr std::pair<CoreTier, const char*> rawValues[] = {
    {CoreTier::superCore, "super"},
    {CoreTier::performance, "performance"},
    {CoreTier::efficiency, "efficiency"},
    {CoreTier::other, "other"},
};
}

CoreTier coreTierFromPerflevelName(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string lower = lowercased(name);
    if (lower == "super") return CoreTier::superCore;
    if (lower == "performance") return CoreTier::performance;
    if (lower == "efficiency") return CoreTier::efficiency;
    return CoreTier::other;
}

std::string rawValue(CoreTier tier) {
    for (const auto& [t, raw] : rawValues)
        if (t == tier) return raw;
    return "other";
}

Json JsonCoding<CoreTier>::encode(CoreTier tier) {
    return Json(rawValue(tier));
}

CoreTier JsonCoding<CoreTier>::decode(const Json& json) {
    std::string raw = json::decode<std::string>(json);
    // The match is exact, so "Super" throws here although coreTierFromPerflevelName accepts it.
    for (const auto& [t, r] : rawValues)
        if (raw == r) return t;
    throw DecodingError("Cannot initialize CoreTier from invalid String value " + raw);
}

} // namespace tavrick
