#include "Json.h"

#include <charconv>

namespace tavrick::json {

namespace {

// Nesting depth of a document, counted outside strings; stops early once the
// limit is passed so a hostile document costs no more than one scan.
bool depthWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') --depth;
    }
    return true;
}

void rejectNonFinite(const Json& value) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>())) throw DecodingError("Number is not finite.");
    } else if (value.is_structured()) {
        for (const auto& element : value) rejectNonFinite(element);
    }
}

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

Json parse(std::string_view text, ParseLimits limits) {
    if (text.size() > limits.maxBytes) throw DecodingError("The data is too large to read.");
    if (!depthWithin(text, limits.maxDepth)) throw DecodingError("The data is nested too deeply.");
    Json value;
    try {
        value = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        throw DecodingError("The given data was not valid JSON.");
    }
    rejectNonFinite(value);
    return value;
}

std::string write(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Json number(double value) {
    if (!std::isfinite(value)) throw EncodingError("Unable to encode a number that is not finite.");
    // Whole values within the exact range of a double are written as integers.
    constexpr double exact = 9007199254740992.0; // 2^53
    if (value == std::floor(value) && std::fabs(value) <= exact) {
        if (value == 0 && std::signbit(value)) return Json(-0.0);
        return Json(static_cast<std::int64_t>(value));
    }
    return Json(value);
}

const char* kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "a dictionary";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

void typeMismatch(std::string_view expected, const Json& found) {
    throw DecodingError("Expected to decode " + std::string(expected) + " but found " + kindName(found) +
                        " instead.");
}

void requireObject(const Json& value) {
    if (!value.is_object()) typeMismatch("Dictionary", value);
}

Json oneCase(std::string_view caseName, Json payload) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(payload);
    return object;
}

std::pair<std::string, const Json*> decodeCase(const Json& value, std::initializer_list<std::string_view> cases) {
    requireObject(value);
    std::string found;
    const Json* payload = nullptr;
    int count = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (auto name : cases) {
            if (it.key() == name) {
                ++count;
                found = it.key();
                payload = &it.value();
            }
        }
    }
    if (count != 1) throw DecodingError(invalidCaseCount);
    requireObject(*payload);
    return {found, payload};
}

std::int64_t parseDecimalKey(const std::string& key) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (key.empty() || ec != std::errc() || ptr != key.data() + key.size())
        throw DecodingError("Expected Int key but found \"" + key + "\" instead.");
    return value;
}

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only at the very end, and never in the first two places.
                if (i + 4 != text.size() || j < 2) return std::nullopt;
                ++padding;
                v[j] = 0;
            } else {
                if (padding) return std::nullopt;
                v[j] = base64Value(c);
                if (v[j] < 0) return std::nullopt;
            }
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace tavrick::json
