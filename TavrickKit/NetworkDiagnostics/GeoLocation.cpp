/*
 * Reduces a location to one hash by folding its six fields, in a fixed order, into a running seed.
 */
#include "NetworkDiagnostics/GeoLocation.h"

#include <bit>
#include <cstdint>
#include <functional>

namespace {

// The shifts make the order count, so swapping latitude and longitude normally changes the result.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashDouble(double value) {
    if (value == 0) value = 0; // -0 hashes as 0, as it compares equal to it
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(value));
}

// A missing text gives 0, while an empty one still goes through combine(), so the two normally
// hash apart.
std::size_t hashText(const std::optional<std::string>& text) {
    return text ? combine(1, std::hash<std::string>{}(*text)) : 0;
}

} // namespace

std::size_t std::hash<tavrick::GeoLocation>::operator()(const tavrick::GeoLocation& location) const noexcept {
    std::size_t seed = hashDouble(location.latitude);
    seed = combine(seed, hashDouble(location.longitude));
    seed = combine(seed, hashText(location.city));
    seed = combine(seed, hashText(location.region));
    seed = combine(seed, hashText(location.country));
    seed = combine(seed, hashText(location.countryCode));
    return seed;
}
