/*
 * Reads values from a byte view by moving one offset forward. Fixed-width words, raw bytes and
 * string bodies go through `need`, which checks the length before it moves the offset, while
 * varints are walked byte by byte. Failures leave as a thrown `Error` carrying its `Failure`.
 */
#include "History/Format/ByteReader.h"

#include "Support/Text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrick {

const char* ByteReader::Error::what() const noexcept {
    switch (failure_) {
    case Failure::short_: return "fewer bytes remain than the record needs";
    case Failure::malformed: return "the bytes cannot be a valid value";
    }
    return "unreadable bytes";
}

// Clamping keeps the offset within the view, so `remaining()` is never negative and `need` never
// forms a pointer outside it.
ByteReader::ByteReader(std::span<const std::uint8_t> data, std::int64_t offset)
    : data_(data), offset_(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(data.size()))) {}

void ByteReader::throwShort() { throw Error(Failure::short_); }

void ByteReader::throwMalformed() { throw Error(Failure::malformed); }

const std::uint8_t* ByteReader::need(std::int64_t count) {
    // Comparing with what remains, rather than adding to the offset, cannot overflow for a huge
    // count.
    if (count < 0 || count > remaining()) throw Error(Failure::short_);
    const std::uint8_t* start = data_.data() + offset_;
    offset_ += count;
    return start;
}

Bytes ByteReader::bytes(std::int64_t count) {
    const std::uint8_t* start = need(count);
    return Bytes(start, start + count);
}

namespace {
template <typename T>
T littleEndian(const std::uint8_t* bytes) {
    T value = 0;
    // Shifts give the same value on any host: bytes 34 12 become 0x1234. The inner cast widens the
    // byte first, as shifting a plain int by 32 or more is undefined.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    return value;
}
} // namespace

std::uint16_t ByteReader::uint16() { return littleEndian<std::uint16_t>(need(2)); }
std::uint32_t ByteReader::uint32() { return littleEndian<std::uint32_t>(need(4)); }
std::uint64_t ByteReader::uint64() { return littleEndian<std::uint64_t>(need(8)); }
double ByteReader::float64() { return std::bit_cast<double>(uint64()); }

// Takes over from the inline `varint` for three or more bytes, or when fewer than two remain; the
// offset has not moved, so it starts again at the first byte.
std::uint64_t ByteReader::longVarint() {
    // Walks the bytes directly; the offset ends where the byte-by-byte
    // reading would leave it, also when the varint fails.
    const std::uint8_t* const begin = data_.data();
    const std::int64_t size = static_cast<std::int64_t>(data_.size());
    std::int64_t at = offset_;
    std::uint64_t result = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (at >= size) {
            offset_ = at;
            throwShort();
        }
        const std::uint8_t next = begin[at++];
        // The tenth byte has shift 63, an eleventh 70, which must be refused before the shift
        // below becomes undefined.
        if (shift >= 64) {
            offset_ = at;
            throwMalformed();
        }
        // For 80 80 01 the first two bytes add nothing and the third adds 1 << 14, giving 16384.
        result |= static_cast<std::uint64_t>(next & 0x7F) << shift;
        if (next < 0x80) {
            offset_ = at;
            return result;
        }
    }
}

std::string ByteReader::string(std::uint64_t limit) {
    const std::uint64_t length = varint();
    if (length > limit) throw Error(Failure::malformed);
    // Compared unsigned before the cast below, which could turn a huge length negative. The limit
    // comes first, so an excessive length is malformed even when bytes are also missing.
    if (length > static_cast<std::uint64_t>(remaining())) throw Error(Failure::short_);
    const std::uint8_t* start = need(static_cast<std::int64_t>(length));
    const std::string_view text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(length));
    // ASCII, as most names are, is valid as it stands: checked eight bytes
    // at a time.
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // A byte of 0x80 or more leaves its top bit set here, whatever the byte order; the tail
        // bytes join the lowest lane, which the mask covers too.
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    if ((high & 0x8080808080808080ull) == 0) return std::string(text);
    return utf8Repaired(text);
}

} // namespace tavrick
