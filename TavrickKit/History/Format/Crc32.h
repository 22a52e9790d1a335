#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrick {

// The CRC-32 of the zlib/IEEE standard (reflected polynomial 0xEDB88320),
// continued from `previous` (0 to start): feeding two buffers one after the
// other gives the CRC of both together. An empty buffer returns `previous`.
// Safe on any thread.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

// The CRC of B from the CRC of A and the CRC of A followed by B, where B is
// `lengthB` bytes long: the inverse of joining two CRCs.
std::uint32_t crc32Remove(std::uint32_t crcOfA, std::uint32_t crcOfAB, std::uint64_t lengthB);

// The CRC-32 of any stretch of one buffer at a small fixed cost, however long
// the stretch: for a reader that checks many overlapping stretches (a head
// file resynchronising after damage), where computing each CRC afresh would
// cost the buffer's size times the stretches' length. Running CRCs from the
// buffer's start are kept every few bytes, computed as far as a stretch asks
// and never twice, so checking any number of stretches costs about one pass
// over the buffer.
class Crc32Stretches {
public:
    // The buffer must outlive this object.
    explicit Crc32Stretches(std::span<const std::uint8_t> bytes);

    // The CRC-32 of bytes[begin, end) (begin <= end <= size).
    std::uint32_t of(std::size_t begin, std::size_t end);

private:
    // The CRC of bytes[0, end).
    std::uint32_t prefix(std::size_t end);

    static constexpr std::size_t stride = 32;
    std::span<const std::uint8_t> bytes_;
    // CRC of bytes[0, i * stride) at index i.
    std::vector<std::uint32_t> running_;
};

} // namespace tavrick
