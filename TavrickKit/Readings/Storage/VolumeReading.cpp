/*
 * Does the space arithmetic of a mounted volume, converts its record to and from JSON, and builds
 * and checks the URL that identifies it. The derived figures are computed on demand from the three
 * stored byte counts and are not written to JSON. Decoding runs the URL check before it reads the
 * other fields, and throws on text that fails it.
 */
#include "Readings/Storage/VolumeReading.h"
#include "Support/Json.h"

#include <cctype>

namespace tavrick {

namespace {
// The builtin reports overflow where plain signed subtraction would be undefined, so INT64_MIN
// minus 1 gives 0, as does 30 minus 50.
std::int64_t flooredDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference) || difference < 0) return 0;
    return difference;
}

// The cast matters because isxdigit is undefined for negative values other than EOF, and a plain
// char may be negative.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
} // namespace

std::int64_t VolumeReading::used() const { return flooredDifference(total, available); }

std::int64_t VolumeReading::purgeable() const { return flooredDifference(available, free); }

// Goes above 1 when available is negative: total 100 and available -50 give used 150, so 1.5.
double VolumeReading::usedFraction() const {
    if (total < 1) return 0;
    return static_cast<double>(used()) / static_cast<double>(total);
}

Json VolumeReading::toJson() const {
    Json j = Json::object();
    json::set(j, "url", url);
    json::set(j, "name", name);
    json::set(j, "total", total);
    json::set(j, "available", available);
    json::set(j, "free", free);
    json::setOptional(j, "format", format);
    json::set(j, "isInternal", isInternal);
    json::set(j, "isEjectable", isEjectable);
    json::set(j, "isRoot", isRoot);
    return j;
}

VolumeReading VolumeReading::fromJson(const Json& j) {
    VolumeReading v;
    v.url = json::required<std::string>(j, "url");
    if (!isURL(v.url)) throw DecodingError("Invalid URL string. (at \"url\")");
    v.name = json::required<std::string>(j, "name");
    v.total = json::required<std::int64_t>(j, "total");
    v.available = json::required<std::int64_t>(j, "available");
    v.free = json::required<std::int64_t>(j, "free");
    v.format = json::optional<std::string>(j, "format");
    v.isInternal = json::required<bool>(j, "isInternal");
    v.isEjectable = json::required<bool>(j, "isEjectable");
    v.isRoot = json::required<bool>(j, "isRoot");
    return v;
}

std::string directoryURL(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        // Unreserved characters, sub-delimiters, ":", "@" and "/" stay as
        // they are; everything else (space, "%", "#", "?", non-ASCII bytes)
        // is percent-encoded.
        if (std::isalnum(byte) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            // High four bits first, then the low four: a space, 0x20, becomes "%20".
            url += digits[byte >> 4];
            url += digits[byte & 0xF];
        }
    }
    if (url.back() != '/') url += '/';
    return url;
}

bool isURL(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte >= 0x7F) return false;
        if (std::string_view("\"<>\\^`{|}").find(text[i]) != std::string_view::npos) return false;
        // The length test comes first so neither digit is read past the end: a final "%4" fails on
        // length, "%41" passes.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
    }
    return true;
}

} // namespace tavrick
