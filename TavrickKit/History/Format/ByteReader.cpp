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

ByteReader::ByteReader(std::span<const std::uint8_t> data, std::int64_t offset)
    : data_(data), offset_(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(data.size()))) {}

void ByteReader::require(bool condition) {
    if (!condition) throw Error(Failure::malformed);
}

const std::uint8_t* ByteReader::need(std::int64_t count) {
    if (count < 0 || count > remaining()) throw Error(Failure::short_);
    const std::uint8_t* start = data_.data() + offset_;
    offset_ += count;
    return start;
}

std::uint8_t ByteReader::byte() { return *need(1); }

Bytes ByteReader::bytes(std::int64_t count) {
    const std::uint8_t* start = need(count);
    return Bytes(start, start + count);
}

namespace {
template <typename T>
T littleEndian(const std::uint8_t* bytes) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    return value;
}
} // namespace

std::uint16_t ByteReader::uint16() { return littleEndian<std::uint16_t>(need(2)); }
std::uint32_t ByteReader::uint32() { return littleEndian<std::uint32_t>(need(4)); }
std::uint64_t ByteReader::uint64() { return littleEndian<std::uint64_t>(need(8)); }
double ByteReader::float64() { return std::bit_cast<double>(uint64()); }

std::uint64_t ByteReader::varint() {
    std::uint64_t result = 0;
    unsigned shift = 0;
    while (true) {
        const std::uint8_t next = byte();
        if (shift >= 64) throw Error(Failure::malformed);
        result |= static_cast<std::uint64_t>(next & 0x7F) << shift;
        shift += 7;
        if (next < 0x80) return result;
    }
}

std::uint64_t ByteReader::varint(std::uint64_t limit) {
    const std::uint64_t value = varint();
    require(value <= limit);
    return value;
}

std::string ByteReader::string(std::uint64_t limit) {
    const std::uint64_t length = varint();
    if (length > limit) throw Error(Failure::malformed);
    if (length > static_cast<std::uint64_t>(remaining())) throw Error(Failure::short_);
    const std::uint8_t* start = need(static_cast<std::int64_t>(length));
    return utf8Repaired(std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(length)));
}

} // namespace tavrick
