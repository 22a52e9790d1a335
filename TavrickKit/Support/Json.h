#pragma once

#include "Support/Bytes.h"

// JSON coding shared by every record that crosses a file, a program or the
// network. The rules:
// - keys come out in the order the record lists its fields;
// - optional fields are left out when absent (never null), and read back as
//   absent when missing or null;
// - decoding is all or nothing: a missing required key, a value of the wrong
//   kind, an integer out of range or a number that is not finite fails the
//   whole document;
// - instants are seconds since 2001 (Date), bytes are Base64 strings;
// - integers are exact over the full 64-bit range;
// - a number that is not finite cannot be written: encoding fails as a whole;
// - enumerations with payloads are objects with exactly one key naming the case.
//
// A record opts in with two members:
//     Json toJson() const;
//     static Foo fromJson(const Json&);
// and enumerations with raw values specialise JsonCoding (see rawEnum below).

#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include <cstddef>

namespace tavrick {

namespace json {

inline constexpr const char* invalidCaseCount = "Invalid number of keys found, expected one.";

// The budget of a document from outside: what it may cost to read, checked
// as it is read, so a document over it is refused before it is built any
// further. Text that is small on the wire can stand for a tree many times
// its size (each `[]` or `""` costs some fifty bytes once built), so the
// count of values held matters as much as the length of the text.
struct ParseLimits {
    std::size_t maxBytes = 16u << 20;
    int maxDepth = 64;
    // Values held at once, each key of an object counting as one more.
    std::size_t maxNodes = 1u << 20;
    // The longest single string or number (with what separates it from the
    // value before it), refused while it is read, before any copy of it is
    // held; bounded by `maxBytes` alone by default.
    std::size_t maxTextBytes = std::numeric_limits<std::size_t>::max();
    // The most elements one list may have (those a list rule drops counted
    // too) and keys one object may have. One long list or object costs far
    // more a value than short ones (it is grown again and again as it is
    // built): past this the document is refused as it is read.
    std::size_t maxEntries = std::numeric_limits<std::size_t>::max();
    // Objects and lists held at once. Each is memory of its own, so `{}`
    // costs several times what a number or a key does: a document of them
    // is refused long before it holds `maxNodes`.
    std::size_t maxContainers = std::numeric_limits<std::size_t>::max();
};

// Parses text from outside within the limits; DecodingError on any fault,
// including a nesting deeper than allowed, a document past its budget and
// numbers that are not finite. Costs time in proportion to the text,
// however many keys an object holds. Use it (never Json::parse) for every
// text that comes from outside.
Json parse(std::string_view text, ParseLimits limits = {});
// Compact UTF-8 text.
std::string write(const Json& value);

std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(std::string_view text);
// Decodes Base64 text into `out`, which needs room for three bytes per four
// characters and may start where the text does (each byte is written behind
// the characters it comes from): the byte count, or none when the text is
// not Base64 (`out` then holds part of the result).
std::optional<std::size_t> base64DecodeInto(std::string_view text, std::uint8_t* out);

// A finite double as a JSON number; whole values are written without a
// fraction ("30", not "30.0"). EncodingError when not finite.
Json number(double value);
// The JSON kind of a value in words, for error messages.
const char* kindName(const Json& value);

[[noreturn]] void typeMismatch(std::string_view expected, const Json& found);

template <typename T>
Json encode(const T& value) {
    return JsonCoding<T>::encode(value);
}

template <typename T>
T decode(const Json& value) {
    return JsonCoding<T>::decode(value);
}

// Fails unless the value is an object.
void requireObject(const Json& value);

// Adds a key that the object does not hold yet, without looking for it (the
// ordered object type finds a key by scanning, so filling an object of n
// keys by `object[key]` costs n^2). For keys known to be distinct, such as
// those of a map.
void addNew(Json& object, std::string key, Json value);

template <typename T>
void set(Json& object, std::string_view key, const T& value) {
    object[std::string(key)] = encode(value);
}

template <typename T>
void setOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = encode(*value);
}

template <typename T>
T required(const Json& object, std::string_view key) {
    requireObject(object);
    auto it = object.find(std::string(key));
    if (it == object.end())
        throw DecodingError("No value associated with key \"" + std::string(key) + "\".");
    if (it->is_null())
        throw DecodingError("Expected a value for key \"" + std::string(key) + "\" but found null instead.");
    try {
        return decode<T>(*it);
    } catch (const DecodingError& error) {
        throw DecodingError(std::string(error.what()) + " (at \"" + std::string(key) + "\")");
    }
}

template <typename T>
std::optional<T> optional(const Json& object, std::string_view key) {
    requireObject(object);
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return decode<T>(*it);
    } catch (const DecodingError& error) {
        throw DecodingError(std::string(error.what()) + " (at \"" + std::string(key) + "\")");
    }
}

// An enumeration with payloads: {"caseName": {...}}.
Json oneCase(std::string_view caseName, Json payload = Json::object());

// The case key of an enumeration object: exactly one key must name one of
// `cases` (keys naming no case are ignored) and its value must be an object.
// Returns the case name and its payload object.
std::pair<std::string, const Json*> decodeCase(const Json& value, std::initializer_list<std::string_view> cases);

// Enumerations with raw values: a table of (case, raw value).
template <typename E, typename Raw>
struct RawEnumTable {
    std::initializer_list<std::pair<E, Raw>> entries;
};

template <typename E, typename Raw>
Json encodeRaw(E value, std::initializer_list<std::pair<E, Raw>> table) {
    for (const auto& [e, raw] : table)
        if (e == value) return Json(raw);
    throw EncodingError("Unknown enumeration case.");
}

template <typename E, typename Raw>
E decodeRaw(const Json& value, std::initializer_list<std::pair<E, Raw>> table) {
    Raw raw = decode<Raw>(value);
    for (const auto& [e, r] : table)
        if (r == raw) return e;
    throw DecodingError("Cannot initialize enumeration from invalid raw value " + value.dump() + ".");
}

} // namespace json

// ---- codings of the basic types -------------------------------------------

template <typename T>
concept JsonRecord = requires(const T& value, const Json& json) {
    { value.toJson() } -> std::same_as<Json>;
    { T::fromJson(json) } -> std::same_as<T>;
};

template <JsonRecord T>
struct JsonCoding<T> {
    static Json encode(const T& value) { return value.toJson(); }
    static T decode(const Json& json) { return T::fromJson(json); }
};

template <>
struct JsonCoding<bool> {
    static Json encode(bool value) { return Json(value); }
    static bool decode(const Json& json) {
        if (!json.is_boolean()) json::typeMismatch("Bool", json);
        return json.get<bool>();
    }
};

template <typename T>
struct JsonCoding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Json encode(T value) { return Json(value); }
    static T decode(const Json& json) {
        if (json.is_number_unsigned()) {
            auto v = json.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) outOfRange(json);
            return static_cast<T>(v);
        }
        if (json.is_number_integer()) {
            auto v = json.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0) outOfRange(json);
                if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    outOfRange(json);
            } else {
                if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    outOfRange(json);
            }
            return static_cast<T>(v);
        }
        if (json.is_number_float()) {
            // A whole number written with a fraction ("3.0") still names an integer.
            double d = json.get<double>();
            if (!std::isfinite(d) || d != std::floor(d)) json::typeMismatch("an integer", json);
            // Bounds are checked in long double so 2^63 and 2^64 compare exactly.
            long double ld = d;
            if (ld < static_cast<long double>(std::numeric_limits<T>::min()) ||
                ld > static_cast<long double>(std::numeric_limits<T>::max()))
                outOfRange(json);
            return static_cast<T>(d);
        }
        json::typeMismatch("an integer", json);
    }
    [[noreturn]] static void outOfRange(const Json& json) {
        throw DecodingError("Parsed JSON number <" + json.dump() + "> does not fit.");
    }
};

template <>
struct JsonCoding<double> {
    static Json encode(double value) { return json::number(value); }
    static double decode(const Json& json) {
        if (!json.is_number()) json::typeMismatch("Double", json);
        double d = json.get<double>();
        if (!std::isfinite(d)) throw DecodingError("Number is not finite.");
        return d;
    }
};

template <>
struct JsonCoding<float> {
    static Json encode(float value) { return json::number(value); }
    static float decode(const Json& json) {
        double d = JsonCoding<double>::decode(json);
        if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            throw DecodingError("Parsed JSON number <" + json.dump() + "> does not fit in Float.");
        return static_cast<float>(d);
    }
};

template <>
struct JsonCoding<std::string> {
    static Json encode(const std::string& value) { return Json(value); }
    static std::string decode(const Json& json) {
        if (!json.is_string()) json::typeMismatch("String", json);
        return json.get<std::string>();
    }
};

template <>
struct JsonCoding<Date> {
    static Json encode(const Date& value) { return json::number(value.sinceReferenceDate); }
    static Date decode(const Json& json) { return Date{JsonCoding<double>::decode(json)}; }
};

template <>
struct JsonCoding<Bytes> {
    static Json encode(const Bytes& value) { return Json(json::base64Encode(value)); }
    static Bytes decode(const Json& json) {
        auto bytes = json::base64Decode(JsonCoding<std::string>::decode(json));
        if (!bytes) throw DecodingError("Encountered Data is not valid Base64.");
        return *bytes;
    }
};

// An absent element inside an array is null, so the array keeps its length.
template <typename T>
struct JsonCoding<std::optional<T>> {
    static Json encode(const std::optional<T>& value) { return value ? json::encode(*value) : Json(nullptr); }
    static std::optional<T> decode(const Json& json) {
        if (json.is_null()) return std::nullopt;
        return json::decode<T>(json);
    }
};

template <typename T>
struct JsonCoding<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    static Json encode(const std::vector<T>& value) {
        Json array = Json::array();
        for (const auto& element : value) array.push_back(json::encode(element));
        return array;
    }
    static std::vector<T> decode(const Json& json) {
        if (!json.is_array()) json::typeMismatch("Array", json);
        std::vector<T> out;
        out.reserve(json.size());
        for (const auto& element : json) out.push_back(json::decode<T>(element));
        return out;
    }
};

// Maps keyed by text are objects.
template <typename V>
struct JsonCoding<std::map<std::string, V>> {
    static Json encode(const std::map<std::string, V>& value) {
        Json object = Json::object();
        for (const auto& [k, v] : value) json::addNew(object, k, json::encode(v));
        return object;
    }
    static std::map<std::string, V> decode(const Json& json) {
        json::requireObject(json);
        std::map<std::string, V> out;
        for (auto it = json.begin(); it != json.end(); ++it) out[it.key()] = json::decode<V>(it.value());
        return out;
    }
};

namespace json {
std::int64_t parseDecimalKey(const std::string& key);
}

// Maps keyed by signed 64-bit integers are objects with decimal keys.
template <typename V>
struct JsonCoding<std::map<std::int64_t, V>> {
    static Json encode(const std::map<std::int64_t, V>& value) {
        Json object = Json::object();
        for (const auto& [k, v] : value) json::addNew(object, std::to_string(k), json::encode(v));
        return object;
    }
    static std::map<std::int64_t, V> decode(const Json& json) {
        json::requireObject(json);
        std::map<std::int64_t, V> out;
        for (auto it = json.begin(); it != json.end(); ++it)
            out[json::parseDecimalKey(it.key())] = json::decode<V>(it.value());
        return out;
    }
};

// Maps keyed by anything else are arrays alternating key and value; a key
// that occurs twice keeps its last value.
template <typename K, typename V>
struct JsonCoding<std::map<K, V>,
                  std::enable_if_t<!std::is_same_v<K, std::string> && !std::is_same_v<K, std::int64_t>>> {
    static Json encode(const std::map<K, V>& value) {
        Json array = Json::array();
        for (const auto& [k, v] : value) {
            array.push_back(json::encode(k));
            array.push_back(json::encode(v));
        }
        return array;
    }
    static std::map<K, V> decode(const Json& json) {
        if (!json.is_array()) json::typeMismatch("Array", json);
        if (json.size() % 2 != 0)
            throw DecodingError("Expected collection of key-value pairs; encountered odd-length array instead.");
        std::map<K, V> out;
        for (std::size_t i = 0; i < json.size(); i += 2)
            out[json::decode<K>(json[i])] = json::decode<V>(json[i + 1]);
        return out;
    }
};

} // namespace tavrick
