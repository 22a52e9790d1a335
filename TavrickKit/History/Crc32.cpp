/*
 * Hands the checksum to zlib, carrying the running value from call to call.
 */
#include "Crc32.h"

#include <zlib.h>

namespace tavrick {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // zlib answers a null pointer, which an empty span may hold, with 0 and would lose the running
    // value.
    if (bytes.empty()) return previous;
    return static_cast<std::uint32_t>(::crc32_z(previous, bytes.data(), bytes.size()));
}

} // namespace tavrick
