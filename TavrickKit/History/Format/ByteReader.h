#pragma once

// The reading side of the archive's binary records: a bounds-checked cursor
// over bytes that reads little-endian words, unsigned LEB128 varints and
// length-prefixed UTF-8 strings, and reports running out of bytes or an
// impossible value as a typed failure instead of reading past the end.

#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>

namespace tavrick {

class ByteReader {
public:
    // Why a read failed.
    enum class Failure : std::uint8_t {
        // Fewer bytes remain than the read needs.
        short_,
        // The bytes are there but cannot be a valid value: a varint longer
        // than 64 bits, a string length over its limit, or a count, index or
        // minute over the limit its caller checks.
        malformed,
    };

    // What every read throws.
    class Error : public std::exception {
    public:
        explicit Error(Failure failure) noexcept : failure_(failure) {}
        Failure failure() const noexcept { return failure_; }
        const char* what() const noexcept override;
        friend bool operator==(const Error& a, const Error& b) noexcept { return a.failure_ == b.failure_; }

    private:
        Failure failure_;
    };

    // Reads `data` from `offset` (0 to the byte count). The reader is a view:
    // the bytes must outlive it. Positions count from the view's first byte.
    explicit ByteReader(std::span<const std::uint8_t> data, std::int64_t offset = 0);

    std::span<const std::uint8_t> data() const { return data_; }
    // The position of the next byte to read.
    std::int64_t offset() const { return offset_; }
    std::int64_t remaining() const { return static_cast<std::int64_t>(data_.size()) - offset_; }
    bool atEnd() const { return remaining() <= 0; }

    std::uint8_t byte() {
        if (offset_ >= static_cast<std::int64_t>(data_.size())) [[unlikely]]
            throwShort();
        return data_[static_cast<std::size_t>(offset_++)];
    }
    // The next n bytes, copied; `short_` when fewer remain or n is negative.
    Bytes bytes(std::int64_t count);
    // Little-endian words; on failure the offset does not move.
    std::uint16_t uint16();
    std::uint32_t uint32();
    // Also the bits of signed 64-bit integers and of doubles.
    std::uint64_t uint64();
    // A double from the little-endian bits of a 64-bit word.
    double float64();
    // An unsigned LEB128 value of at most ten bytes; bits past bit 63 are
    // dropped. `short_` when the bytes end inside it, `malformed` when an
    // eleventh byte would be needed.
    std::uint64_t varint() {
        // Most stored numbers are small: one or two bytes, read here.
        const auto at = static_cast<std::size_t>(offset_);
        if (at + 1 < data_.size()) [[likely]] {
            const std::uint8_t first = data_[at];
            if (first < 0x80) {
                offset_ += 1;
                return first;
            }
            const std::uint8_t second = data_[at + 1];
            if (second < 0x80) {
                offset_ += 2;
                return static_cast<std::uint64_t>(first & 0x7F) | static_cast<std::uint64_t>(second) << 7;
            }
        }
        return longVarint();
    }
    // A varint that must not exceed `limit`: `malformed` when it does.
    std::uint64_t varint(std::uint64_t limit) {
        const std::uint64_t value = varint();
        require(value <= limit);
        return value;
    }
    // A varint byte length (at most `limit`, else `malformed`), then that
    // many bytes decoded as UTF-8, each ill-formed sequence replaced by
    // U+FFFD.
    std::string string(std::uint64_t limit);

    // Throws Error(malformed) unless the condition holds: for callers that
    // check their own limits.
    static void require(bool condition) {
        if (!condition) [[unlikely]]
            throwMalformed();
    }

private:
    const std::uint8_t* need(std::int64_t count);
    std::uint64_t longVarint();
    [[noreturn]] static void throwShort();
    [[noreturn]] static void throwMalformed();

    std::span<const std::uint8_t> data_;
    std::int64_t offset_ = 0;
};

} // namespace tavrick

template <>
struct std::hash<tavrick::ByteReader::Failure> {
    std::size_t operator()(tavrick::ByteReader::Failure failure) const noexcept {
        return std::hash<int>{}(static_cast<int>(failure));
    }
};
