#pragma once

// LZVN, the byte-oriented LZ77 coding of "bvxn" blocks: a decoder resumable
// at any output byte and an encoder (internal to the codec).
//
// Each instruction is an opcode byte, perhaps with operand bytes, followed
// by the literal bytes it announces; the match it describes is copied after
// those literals. The kinds (L literals, M match bytes, D distance):
//   LLMMMDDD DDDDDDDD            small distance (D < 1536 in practice)
//   101LLMMM DDDDDDMM DDDDDDDD   medium distance, M up to 34
//   LLMMM111 DDDDDDDD DDDDDDDD   large distance (16 bits)
//   LLMMM110                     previous distance
//   1111MMMM / 11110000 MMMMMMMM match with the previous distance
//   1110LLLL / 11100000 LLLLLLLL literals only
//   00000110 + 7 bytes           end of stream; 00001110, 00010110 do nothing
// and some byte values are undefined.

#include "Support/Compression/LzfseOutput.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrick::lzfse {

class LzvnBlockDecoder {
public:
    // `payload` is the block's instruction stream; the block must produce
    // exactly `rawBytes` bytes and end with the end-of-stream instruction.
    void start(std::span<const std::uint8_t> payload, std::uint32_t rawBytes);

    BlockProgress run(OutputWindow& out);

private:
    // Reads the next instruction. False when it breaks the block.
    bool nextInstruction(std::size_t position, bool& ended);

    std::span<const std::uint8_t> payload_;
    std::size_t next_ = 0;
    std::uint64_t rawLeft_ = 0;
    std::size_t previousDistance_ = 0;

    std::size_t literalSource_ = 0;
    std::size_t pendingLiterals_ = 0;
    std::size_t pendingMatch_ = 0;
    std::size_t distance_ = 0;
};

// Appends the LZVN instructions for `input` (the end-of-stream instruction
// included) to `out`. Matches stay inside `input`.
void lzvnEncode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

} // namespace tavrick::lzfse
