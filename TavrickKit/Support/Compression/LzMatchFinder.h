#pragma once

// Splits a buffer into LZ77 commands (literals, then a match) for the
// encoders of the codec (internal). Hash chains over four-byte sequences,
// with lazy evaluation one and two bytes on. Once a match is found, the
// search goes on along the chain of its rarest sequence, which any longer
// match must also contain. A match taken also covers the literals before it
// that repeat at its distance.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace tavrick::lzfse {

struct LzCommand {
    std::uint32_t literals = 0;     // bytes copied from the input first
    std::uint32_t matchLength = 0;  // then this many bytes from `distance` back; 0 at the end
    std::uint32_t distance = 0;
};

struct LzMatchOptions {
    std::uint32_t maxDistance = 65535;
    std::uint32_t maxChain = 32;    // candidates tried at each position
    std::uint32_t niceLength = 128; // a match this long is taken at once
    std::uint32_t lazyLength = 32;  // a match this long is not second-guessed
    // A match shorter than this is also weighed against one two bytes on,
    // when none one byte on beats it; 0 for never.
    std::uint32_t lazyTwoLength = 0;
};

class LzMatchFinder {
public:
    LzMatchFinder(std::span<const std::uint8_t> input, LzMatchOptions options);

    // The next command, covering the input from where the last one ended.
    // The last command may have no match. False when the input is covered.
    bool next(LzCommand& command);

private:
    // The helpers marked inline are defined, and used, in the source file
    // only: inline lets the compiler fold them into the search even where
    // calls between functions of a library are otherwise kept.
    struct Match {
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
    };

    // The best match at a position that scores above `toBeat` (none when no
    // candidate does); inserts the position.
    Match find(std::size_t position, std::int64_t toBeat = std::numeric_limits<std::int64_t>::min());
    void insertUpTo(std::size_t position);
    // Puts a position at the head of its chain (`hash` is its sequence's).
    inline void link(std::size_t position, std::uint32_t hash);
    // How far back the previous position in `node`'s chain lies; beyond
    // reach when there is none.
    inline std::size_t gapAt(std::size_t node) const;
    inline std::uint32_t hashAt(std::size_t position) const;
    inline std::uint32_t matchLength(std::size_t position, std::size_t candidate) const;
    inline std::int64_t score(const Match& match) const;

    std::span<const std::uint8_t> input_;
    LzMatchOptions options_;
    unsigned hashShift_ = 0;
    std::size_t chainMask_ = 0;
    std::vector<std::int32_t> head_;
    // How far back each inserted position's predecessor in its chain lies,
    // `noLink` for none within reach, in 24 bits per position (see loadLink()).
    // Not initialised: an entry is written when its position is inserted,
    // and only inserted positions are followed.
    std::unique_ptr<std::uint8_t[]> chain_;
    std::size_t position_ = 0;
    std::size_t literalStart_ = 0;
    std::size_t inserted_ = 0;
    std::uint32_t lastDistance_ = 0;
    bool finished_ = false;
};

} // namespace tavrick::lzfse
