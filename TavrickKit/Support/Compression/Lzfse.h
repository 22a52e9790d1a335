#pragma once

// LZFSE streams: a sequence of blocks, each starting with a four-byte magic
// ("bvx-" stored, "bvxn" LZVN, "bvx1"/"bvx2" LZ77 with finite-state entropy
// coding), closed by the end-of-stream block "bvx$".
//
// The codec keeps no global state; every call and every decoder object is
// independent, so it can be used from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavrick {

// Compresses a buffer into one complete stream. Each block is written in
// whichever form is smallest, so incompressible input grows by a few bytes
// per 40 kB at most.
std::vector<std::uint8_t> lzfseCompress(std::span<const std::uint8_t> input);
// A stream holding the input as it is, in stored blocks: no work but the copy.
std::vector<std::uint8_t> lzfseStore(std::span<const std::uint8_t> input);

enum class LzfseStatus {
    progress,  // the output step is full; call again
    end,       // the end-of-stream block was reached
    corrupt,   // the stream is not valid (or ends early)
};

// Decodes one stream step by step, so that the caller decides how much
// output it accepts. Hostile input is safe: every size and distance is
// checked against the input and the output, and memory stays bounded by
// what the caller accepts plus about one block's literals.
class LzfseDecoder {
public:
    // Extra capacity a step may use past the bytes it returns.
    static constexpr std::size_t workSpace = 32;

    // The input must outlive the decoder.
    explicit LzfseDecoder(std::span<const std::uint8_t> input);
    ~LzfseDecoder();
    LzfseDecoder(LzfseDecoder&&) noexcept;
    LzfseDecoder& operator=(LzfseDecoder&&) noexcept;

    // Appends up to `maxBytes` (> 0) decoded bytes to `output`, which must
    // hold exactly the bytes this decoder produced before (matches refer back
    // into them). Returns `progress` only with `maxBytes` bytes appended.
    // After `end` or `corrupt`, further calls return the same.
    LzfseStatus decode(std::vector<std::uint8_t>& output, std::size_t maxBytes);

    // The same into memory the caller owns, which spares it from being
    // cleared first: `data[0, size)` holds the bytes this decoder produced
    // before, and `data` has room for `size + maxBytes + workSpace` bytes
    // (`maxBytes` > 0).
    // Advances `size` by the bytes appended.
    LzfseStatus decodeInto(std::uint8_t* data, std::size_t& size, std::size_t maxBytes);

    // Input bytes used so far; after `end`, the length of the stream (any
    // bytes after it are not looked at).
    std::size_t consumed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The output size that a stream's block headers announce, read by hopping
// from header to header (up to the end of the stream or the first header
// that does not read). Only a hint for sizing a buffer: nothing checks that
// the blocks keep to it.
std::uint64_t lzfseAnnouncedSize(std::span<const std::uint8_t> input);

enum class LzfseError { tooLarge, corrupt };

// Decodes a whole stream into `output` in steps of `chunkSize` bytes. Fails
// with `tooLarge` as soon as the output after a step holds more than `limit`
// bytes (exactly `limit` is fine), and with `corrupt` when the stream is not
// valid; `output` then holds what was decoded so far. The output never
// allocates more than `limit` plus one step.
std::optional<LzfseError> lzfseDecompress(std::span<const std::uint8_t> input, std::size_t limit,
                                          std::vector<std::uint8_t>& output,
                                          std::size_t chunkSize = 65536);

} // namespace tavrick
