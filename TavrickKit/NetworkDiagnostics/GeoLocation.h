#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrick {

// A place on the globe as the geolocation database records it for an address.
struct GeoLocation {
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
    std::optional<std::string> city;
    std::optional<std::string> region;
    std::optional<std::string> country;
    std::optional<std::string> countryCode;

    bool operator==(const GeoLocation&) const = default;
};

} // namespace tavrick

template <>
struct std::hash<tavrick::GeoLocation> {
    // Doubles are hashed by their bits, with 0 and -0 alike, so values that
    // compare equal hash alike.
    std::size_t operator()(const tavrick::GeoLocation& location) const noexcept;
};
