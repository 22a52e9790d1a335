/*
 * Appends fields to the end of a caller's buffer, in the forms `ByteReader` reads back.
 * Fixed-width values share one template, and strings combine a varint length with text that
 * `cutText` has shortened if needed. The last two functions turn doubles into integers, handling
 * out-of-range values before the cast.
 */
#include "History/Format/DataAppend.h"

#include "Support/Text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

namespace tavrick {

void appendByte(Bytes& data, std::uint8_t value) { data.push_back(value); }

namespace {
template <typename T>
void appendLittleEndian(Bytes& data, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
} // namespace

void appendUInt16(Bytes& data, std::uint16_t value) { appendLittleEndian(data, value); }
void appendUInt32(Bytes& data, std::uint32_t value) { appendLittleEndian(data, value); }
void appendUInt64(Bytes& data, std::uint64_t value) { appendLittleEndian(data, value); }
// The cast keeps the two's complement bits, so -1 is stored as eight FF bytes.
void appendInt64(Bytes& data, std::int64_t value) { appendLittleEndian(data, static_cast<std::uint64_t>(value)); }
void appendFloat64(Bytes& data, double value) { appendLittleEndian(data, std::bit_cast<std::uint64_t>(value)); }

void appendVarint(Bytes& data, std::uint64_t value) {
    // The low seven bits go first, with the top bit meaning more follow: 300 gives 2C with that
    // bit, AC, then 300 >> 7 = 02. Zero skips the loop and still writes one byte.
    while (value >= 0x80) {
        data.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    data.push_back(static_cast<std::uint8_t>(value));
}

std::string cutText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string repaired = utf8Repaired(text);
    // Repair can lengthen the text, as one bad byte becomes the three of U+FFFD, so the limit is
    // applied to the repaired form.
    if (repaired.size() <= limit) return repaired;

    UErrorCode status = U_ZERO_ERROR;
    // The UText reads `repaired` in place, so the string must stay unchanged until the loop below
    // is done.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, repaired.data(), static_cast<int64_t>(repaired.size()), &status), &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    // An ICU failure gives the empty text, which always fits the limit.
    if (U_FAILURE(status) || !utext || !characters) return {};
    ubrk_setUText(characters.get(), utext.get(), &status);
    if (U_FAILURE(status)) return {};

    // Boundaries of a UTF-8 text are byte offsets; keep the last one that fits.
    std::size_t kept = 0;
    // Boundaries ascend, so the first one past the limit ends the search: two four-byte emoji with
    // limit 5 have boundaries 4 and 8, and 4 is kept.
    for (int32_t boundary = ubrk_next(characters.get()); boundary != UBRK_DONE; boundary = ubrk_next(characters.get())) {
        if (static_cast<std::size_t>(boundary) > limit) break;
        kept = static_cast<std::size_t>(boundary);
    }
    repaired.resize(kept);
    return repaired;
}

void appendString(Bytes& data, std::string_view text, std::size_t limit) {
    // Text that fits is stored byte for byte, even if ill-formed; `ByteReader::string` repairs it
    // on reading.
    if (text.size() <= limit) {
        appendVarint(data, text.size());
        data.insert(data.end(), text.begin(), text.end());
        return;
    }
    // Cut before the length is written, since the prefix must count the bytes that follow.
    const std::string cut = cutText(text, limit);
    appendVarint(data, cut.size());
    data.insert(data.end(), cut.begin(), cut.end());
}

std::uint64_t roundedCount(double value) {
    // Negated so that not-a-number, for which every comparison is false, also returns 0.
    if (!(value > 0)) return 0;
    const double rounded = std::round(value);
    // 2^64 as a double; anything at or past it does not fit.
    constexpr double limit = 18446744073709551616.0;
    if (rounded >= limit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

std::int64_t wholeUnixSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double whole = std::trunc(seconds);
    // 2^63 as a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (whole >= limit) return std::numeric_limits<std::int64_t>::max();
    // Strict, unlike the upper check, because -2^63 itself fits. Fractions are already gone: -1.9
    // became -1.
    if (whole < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

} // namespace tavrick
