/*
 * Turns raw bytes into text fit to show or log, and cuts text into pieces. The decoding functions
 * walk UTF-8 through forEachScalar and return new strings; quotedForLog runs its own loop because
 * it needs the original bytes of each character. Trimming and splitting compare single bytes and
 * return views into the caller's text, which must outlive them. No state is kept between calls.
 */
#include "Support/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavrick {

namespace {
void appendScalar(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Calls `visit` with each scalar in order until it returns false. U8_NEXT moves `i` past what it
// read and gives a negative value for an invalid sequence, which reaches the visitor as U+FFFD, so
// visitors need no error handling.
template <typename Visit>
void forEachScalar(std::string_view bytes, Visit visit) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (!visit(c)) return;
    }
}
} // namespace

std::string utf8Repaired(std::string_view bytes) {
    // Fast path: most text is already valid.
    bool valid = true;
    // A U+FFFD that was really in the input also ends this pass; the slow path then copies it
    // unchanged, so only time is lost.
    forEachScalar(bytes, [&](UChar32 c) {
        if (c == 0xFFFD) valid = false;
        return valid;
    });
    if (valid) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    forEachScalar(bytes, [&](UChar32 c) {
        appendScalar(out, c);
        return true;
    });
    return out;
}

std::string stringFromNullTerminated(const char* bytes, std::size_t size) {
    if (!bytes) return {};
    // The search is bounded by `size`, so an array filled to its end without a zero byte is not
    // read past.
    const void* zero = std::memchr(bytes, 0, size);
    std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size;
    return utf8Repaired(std::string_view(bytes, length));
}

namespace {
// Tab and newline count as controls here. Line and paragraph separators have categories of their
// own and do not, so quotedForLog tests them separately.
bool isControl(UChar32 c) {
    const auto category = u_charType(c);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}
} // namespace

std::string removingControlCharacters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    forEachScalar(utf8, [&](UChar32 c) {
        if (!isControl(c)) appendScalar(out, c);
        return true;
    });
    return out;
}

std::string printable(std::string_view utf8, std::int64_t limit) {
    std::string out;
    // Needed because the count is checked after a character is added: a limit of 0 would otherwise
    // let one through.
    if (limit <= 0) return out;
    std::int64_t kept = 0;
    forEachScalar(utf8, [&](UChar32 c) {
        // Dropped characters do not use up the limit: with a limit of 2, "a\nbc" gives "ab".
        if (isControl(c)) return true;
        appendScalar(out, c);
        return ++kept < limit;
    });
    return out;
}

std::string quotedForLog(std::string_view bytes, std::size_t limit) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Only whole characters within the limit.
        if (static_cast<std::size_t>(i) > limit) {
            // `limit` counts input bytes, not the longer escapes. With a limit of 4, the five
            // bytes of "abcé" are cut before the last character, which would end at 5.
            out += "\"…";
            return out;
        }
        if (c < 0) {
            for (int32_t b = start; b < i; ++b) {
                out += "\\x";
                out += hex[s[b] >> 4];
                out += hex[s[b] & 0xF];
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        const auto category = u_charType(c);
        if (c < 0x80 && (c < 0x20 || c == 0x7F)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (isControl(c) || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR) {
            const bool wide = c > 0xFFFF;
            out += wide ? "\\U" : "\\u";
            for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    out += '"';
    return out;
}

std::string_view trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Gives one piece more than there are separators: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string_view> splitOnce(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < text.size() && text[start] == separator) ++start;
    if (start == text.size()) return pieces;
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
        pieces.push_back(text.substr(start));
        return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    // With a comma as separator, ",,a,,b" gives "a" and ",b".
    if (end + 1 < text.size()) pieces.push_back(text.substr(end + 1));
    return pieces;
}

std::vector<std::string_view> splitWhitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps the count, so a text shorter than the prefix simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size is tested first because the subtraction would wrap for a shorter text and make
    // substr throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lowercased(std::string_view ascii) {
    std::string out(ascii);
    // Only A to Z change, whatever the locale; the bytes of multi-byte UTF-8 characters pass
    // through untouched.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

} // namespace tavrick
