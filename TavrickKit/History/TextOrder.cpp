/*
 * Compares names by their composed form, so that canonically equivalent spellings come out equal.
 * compareText sends pairs that are not both ASCII through composedText, which repairs the bytes,
 * normalizes them with ICU and falls back to the repaired text when ICU fails.
 */
#include "History/TextOrder.h"

#include "Support/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tavrick {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string composedText(std::string_view utf8) {
    // ASCII is its own composed form; most names are ASCII.
    if (isAscii(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string repaired = utf8Repaired(utf8);
    if (U_FAILURE(status) || nfc == nullptr) return repaired;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return repaired;
    // ICU calls do nothing when handed a failed status, so an error from isNormalized must be
    // cleared before normalize runs.
    status = U_ZERO_ERROR;
    icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status)) return repaired;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

int compareText(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        int c = a.compare(b);
        // compare may return any int; only its sign is passed on.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // UTF-8 byte order is code point order.
    int c = composedText(a).compare(composedText(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace tavrick
