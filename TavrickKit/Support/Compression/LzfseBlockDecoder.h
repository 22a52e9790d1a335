#pragma once

// Decoding of one LZFSE compressed block ("bvx1" or "bvx2"), resumable at
// any output byte (internal to the codec).

#include "Support/Compression/LzfseFse.h"
#include "Support/Compression/LzfseOutput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavrick::lzfse {

// The fields of a v1 or v2 header, in the v1 form.
struct CompressedBlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    int literalBits = 0;
    int lmdBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    std::array<std::uint16_t, frequencyCount> frequencies{};
    std::size_t headerSize = 0;  // bytes from the magic to the first payload byte
};

// Parses the header of a block starting at `block` (its magic included).
// Nothing when the bytes are too few or a field is out of range.
std::optional<CompressedBlockHeader> parseV1Header(std::span<const std::uint8_t> block);
std::optional<CompressedBlockHeader> parseV2Header(std::span<const std::uint8_t> block);

class CompressedBlockDecoder {
public:
    // Checks the header against the payload (the literal stream followed by
    // the L/M/D stream) and decodes the literals. False when corrupt.
    bool start(const CompressedBlockHeader& header, std::span<const std::uint8_t> payload);

    // Writes the block's bytes into the window until it is full or the
    // block ends.
    BlockProgress run(OutputWindow& out);

private:
    bool decodeLiterals(const CompressedBlockHeader& header, std::span<const std::uint8_t> payload);
    // Reads the next L, M and D values. False when they break the block.
    // Inline (defined in the source file, the only user): it runs per command.
    inline bool nextCommand(std::size_t position);

    // Sized for the largest block so far; not cleared, as every literal is
    // written before it is read (bar the slack behind the last one).
    std::unique_ptr<std::uint8_t[]> literals_;
    std::size_t literalCapacity_ = 0;
    std::size_t literalNext_ = 0;
    std::size_t literalCount_ = 0;

    std::array<ValueDecoderEntry, lStates> lTable_{};
    std::array<ValueDecoderEntry, mStates> mTable_{};
    std::array<ValueDecoderEntry, dStates> dTable_{};
    BackwardBitReader lmd_;
    std::uint32_t lState_ = 0;
    std::uint32_t mState_ = 0;
    std::uint32_t dState_ = 0;

    std::uint32_t matchesLeft_ = 0;
    std::uint64_t rawLeft_ = 0;
    std::uint32_t previousDistance_ = 0;

    // The command being copied: literals first, then the match.
    std::uint32_t pendingLiterals_ = 0;
    std::uint32_t pendingMatch_ = 0;
    std::uint32_t distance_ = 0;
};

} // namespace tavrick::lzfse
