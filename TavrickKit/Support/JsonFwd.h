#pragma once

// The names of the JSON coding without the JSON library itself: what a
// record's header needs to declare `toJson` and `fromJson`, or to declare the
// coding of an enumeration. The library's templates cost every file that
// includes them seconds of compile time, so headers include this one and the
// .cpp files that code records include "Support/Json.h".

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace tavrick {

using Json = nlohmann::ordered_json;

// Raised when a document does not decode; the message says why.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a value cannot be written (a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a type is coded; specialised in Support/Json.h for the basic types and
// records, and next to each enumeration for its raw values.
template <typename T, typename = void>
struct JsonCoding;

} // namespace tavrick
