#pragma once

// The writing side of the archive's binary records: each helper appends one
// field to a byte buffer owned by the caller. Fixed-width words are
// little-endian, a double travels as its IEEE-754 bits in a 64-bit word,
// counts and indices are unsigned LEB128 varints and texts a varint byte
// length followed by UTF-8. None of them fails.

#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrick {

// Text limits of the archive files, in UTF-8 bytes.
inline constexpr std::size_t nameByteLimit = 1024;
inline constexpr std::size_t keyByteLimit = 4096;

void appendByte(Bytes& data, std::uint8_t value);
void appendUInt16(Bytes& data, std::uint16_t value);
void appendUInt32(Bytes& data, std::uint32_t value);
void appendUInt64(Bytes& data, std::uint64_t value);
void appendInt64(Bytes& data, std::int64_t value);
void appendFloat64(Bytes& data, double value);

// The unsigned LEB128 form, 1 to 10 bytes: 0 is 00, 127 is 7F, 128 is 80 01,
// 300 is AC 02.
void appendVarint(Bytes& data, std::uint64_t value);

// The varint byte length of the text, then its bytes, the text first cut to
// at most `limit` bytes (see `cutText`).
void appendString(Bytes& data, std::string_view text, std::size_t limit);

// The longest prefix of the text whose UTF-8 form fits in `limit` bytes
// without splitting a user-perceived character (an extended grapheme
// cluster): an emoji with a skin-tone modifier stays whole or goes whole. A
// text whose first character alone does not fit gives the empty text. A text
// that fits is returned as it is; one that does not is first repaired
// (ill-formed UTF-8 becomes U+FFFD) so that the cut falls between characters.
std::string cutText(std::string_view text, std::size_t limit);

// Rounds to the nearest whole number, halves away from zero, for byte counts
// and milliseconds: negative and not-a-number give 0, values past the
// unsigned 64-bit range its largest value.
std::uint64_t roundedCount(double value);

// A day start as the file headers store it: whole seconds since 1970,
// the fraction dropped toward zero; not-a-number gives 0 and values past
// the signed 64-bit range its nearest end.
std::int64_t wholeUnixSeconds(double seconds);

// A signed count, index or minute as the files store it: negative as 0.
inline std::uint64_t clampedCount(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

} // namespace tavrick
