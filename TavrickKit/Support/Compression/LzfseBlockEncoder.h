#pragma once

// Encoding of one LZFSE compressed block in the v2 form ("bvx2"), with
// entropy-coded literals and L/M/D values (internal to the codec).

#include <cstdint>
#include <span>
#include <vector>

namespace tavrick::lzfse {

// One command of a block: `l` literals, then `m` bytes from `d` back.
// l <= 315 and m <= 2359; d is the real distance (ignored when m is 0).
struct Lmd {
    std::uint32_t l = 0;
    std::uint32_t m = 0;
    std::uint32_t d = 0;
};

// Appends a block that produces `rawBytes` bytes (the sum of all l and m)
// from `literals` (the sum of all l, at most 40000) and `lmds` (at most
// 10000, at least one).
void encodeCompressedBlock(std::span<const std::uint8_t> literals, std::span<const Lmd> lmds,
                           std::uint32_t rawBytes, std::vector<std::uint8_t>& out);

} // namespace tavrick::lzfse
