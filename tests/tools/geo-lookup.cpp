// Looks addresses up in a geolocation database, for checking real databases:
//   geo-lookup DATABASE ADDRESS...
//   geo-lookup DATABASE < addresses      (one per line)
// prints one JSON line per address:
//   {"address": …, "record": …, "location": …}
// "record" is the whole record the tree leads to (maps as objects, bytes as
// Base64, null when there is none); "location" is the place built from it
// (null when there is none).

#include "NetworkDiagnostics/GeoDatabase.h"
#include "Support/Json.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

using tavrick::GeoDatabase;
using tavrick::Json;

namespace {

// JSON has no notation for NaN or infinity, so both become null.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Maps and arrays call this again for their elements, so the result nests as deeply as the record
// does.
Json toJson(const GeoDatabase::Value& value) {
    return std::visit(
        [](const auto& item) -> Json {
            using T = std::decay_t<decltype(item)>;
            // The types are compared exactly, so a value is never turned into a neighbouring type,
            // such as a bool into a number.
            if constexpr (std::is_same_v<T, std::string>) {
                return Json(item);
            } else if constexpr (std::is_same_v<T, double>) {
                return number(item);
            } else if constexpr (std::is_same_v<T, float>) {
                // Widening is exact, so a float shows its stored value: 0.1 prints as
                // 0.10000000149011612.
                return number(static_cast<double>(item));
            } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, bool>) {
                // Integers stay integers. Passing them through double would round those above
                // 2^53.
                return Json(item);
            } else if constexpr (std::is_same_v<T, GeoDatabase::Bytes>) {
                return Json(tavrick::json::base64Encode(item));
            } else if constexpr (std::is_same_v<T, GeoDatabase::Map>) {
                // Starting from an explicit object makes an empty map print as {}. A default Json
                // would print null. The array below does the same for [].
                Json object = Json::object();
                for (const auto& [key, element] : item) object[key] = toJson(element);
                return object;
            } else if constexpr (std::is_same_v<T, GeoDatabase::Array>) {
                Json array = Json::array();
                for (const auto& element : item) array.push_back(toJson(element));
                return array;
            } else {
                return Json(nullptr);
            }
        },
        value.item);
}

// The coordinates are always written, as null when not finite. The names are left out when the
// place has none.
Json toJson(const tavrick::GeoLocation& place) {
    Json object = Json::object();
    object["latitude"] = number(place.latitude);
    object["longitude"] = number(place.longitude);
    if (place.city) object["city"] = *place.city;
    if (place.region) object["region"] = *place.region;
    if (place.country) object["country"] = *place.country;
    if (place.countryCode) object["countryCode"] = *place.countryCode;
    return object;
}

void lookUp(const GeoDatabase& database, const std::string& address) {
    Json line = Json::object();
    line["address"] = address;
    // The record and the place are looked up separately, so a line can show a record from which no
    // place could be built.
    const auto record = database.record(address);
    line["record"] = record ? toJson(*record) : Json(nullptr);
    const auto place = database.location(address);
    line["location"] = place ? toJson(*place) : Json(nullptr);
    // The indent of -1 keeps the object on one line. Text that is not valid UTF-8 gets replacement
    // characters, where the default handler would throw and end the whole run.
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE [ADDRESS...]\n", argv[0]);
        return 2;
    }
    try {
        // The braces matter: with parentheses this would declare a function.
        const GeoDatabase database{std::filesystem::path(argv[1])};
        const auto& metadata = database.metadata();
        // The summary goes to the error stream, so standard output holds nothing but JSON lines
        // and can be piped on.
        std::fprintf(stderr, "%s: IPv%lld, %lld nodes of %lld bits, type \"%s\"\n", argv[1],
                     static_cast<long long>(metadata.ipVersion), static_cast<long long>(metadata.nodeCount),
                     static_cast<long long>(metadata.recordSize), metadata.databaseType.c_str());
        if (argc > 2) {
            for (int k = 2; k < argc; ++k) lookUp(database, argv[k]);
        } else {
            std::string address;
            while (std::getline(std::cin, address)) {
                // getline removes only the line feed, so a file with Windows line ends leaves a
                // carriage return. It is dropped before the check for an empty line, so a blank
                // line is skipped in either format.
                if (!address.empty() && address.back() == '\r') address.pop_back();
                if (!address.empty()) lookUp(database, address);
            }
        }
    } catch (const std::exception& error) {
        // An exception from opening or from any lookup ends the run with status 1, and the
        // remaining addresses are not tried. Status 2 is kept for wrong usage.
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
