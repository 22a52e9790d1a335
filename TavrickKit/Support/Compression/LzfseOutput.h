#pragma once

// The output side shared by the block decoders of the codec (internal).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavrick::lzfse {

// Bytes the decoders may scribble past `end` when copying in wide steps;
// the buffer behind `data` must extend that far.
inline constexpr std::size_t outputSlack = 32;

// Everything decoded so far is data[0, position); a step may write up to
// `end`. Matches refer back into the whole of it.
struct OutputWindow {
    std::uint8_t* data;
    std::size_t position;
    std::size_t end;

    std::size_t room() const { return end - position; }
};

// How a block decoder stopped.
enum class BlockProgress {
    full,     // the window is full; call again with more room
    done,     // the block is complete
    corrupt,  // the block is not valid
};

// Copies `length` bytes from `source`, which must be readable 16 bytes
// further, to the window in 16-byte steps (may write up to 15 bytes past the
// copied ones).
inline void wildCopy(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    std::uint8_t* const stop = to + length;
    do {
        std::memcpy(to, from, 16);
        to += 16;
        from += 16;
    } while (to < stop);
}

// Copies a match of `length` bytes from `distance` back (distance >= 1, at
// most the position). Overlapping matches repeat their pattern. May write up
// to 15 bytes past the match.
inline void copyMatch(std::uint8_t* data, std::size_t position, std::size_t distance,
                      std::size_t length) {
    std::uint8_t* to = data + position;
    const std::uint8_t* from = to - distance;
    if (distance >= 16) {
        wildCopy(to, from, length);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else if (distance >= 8) {
        std::uint8_t* const stop = to + length;
        do {
            std::memcpy(to, from, 8);
            to += 8;
            from += 8;
        } while (to < stop);
    } else {
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

} // namespace tavrick::lzfse
