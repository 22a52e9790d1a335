#pragma once

#include <cstdint>
#include <span>

namespace tavrick {

// The CRC-32 of the zlib/IEEE standard (reflected polynomial 0xEDB88320),
// continued from `previous` (0 to start): feeding two buffers one after the
// other gives the CRC of both together. An empty buffer returns `previous`.
// Safe on any thread.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

} // namespace tavrick
