#pragma once

// Bounded LZFSE compression and decompression, as the remote link's message
// frames and the history's block files use it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tavrick {
class LzfseDecoder;
}

namespace tavrick::Compression {

// Why decompression failed. Two errors are equal when their cases are.
class DecodeError : public std::exception {
public:
    enum class Case {
        tooLarge,  // the decompressed content passed the limit
        corrupt,   // the compressed content is not a valid LZFSE stream
    };

    explicit DecodeError(Case errorCase) noexcept : case_(errorCase) {}
    static DecodeError tooLarge() noexcept { return DecodeError(Case::tooLarge); }
    static DecodeError corrupt() noexcept { return DecodeError(Case::corrupt); }

    Case errorCase() const noexcept { return case_; }
    const char* what() const noexcept override;

    friend bool operator==(const DecodeError& a, const DecodeError& b) noexcept {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// Output is collected in steps of this many bytes.
inline constexpr std::size_t inflateChunkSize = 65536;

// Decompresses one LZFSE stream. After each step of 65536 bytes, fails with
// `tooLarge` when the result holds more than `limit` bytes (a result of
// exactly `limit` bytes is returned); fails with `corrupt` when the stream is
// not valid or ends before its end-of-stream block. Bytes after that block
// are ignored; an empty input gives an empty result. Holds at most `limit`
// plus one step of output. Throws DecodeError.
std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> data, std::int64_t limit);

// Decompresses one LZFSE stream a step of `inflateChunkSize` bytes at a
// time, so that a caller who reads the output as it comes can stop as soon
// as it has seen enough, having paid only for what came out so far. The
// limit, the errors and the end are those of `inflate`; the input must
// outlive the inflater.
class Inflater {
public:
    Inflater(std::span<const std::uint8_t> input, std::int64_t limit);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Adds one more step to the output; false once the stream has ended
    // (then the output is whole). Throws DecodeError: `tooLarge` as soon as
    // the output holds more than the limit, `corrupt` when the stream is
    // not valid or ends before its end-of-stream block.
    bool step();
    bool ended() const { return ended_; }
    // Another limit from here on; throws `tooLarge` when the output already
    // passes it. Room for the output is made once, for the smaller of the
    // limit and what the stream's headers announce.
    void setLimit(std::int64_t limit);

    std::span<const std::uint8_t> output() const { return output_; }
    // The output, handed over.
    std::vector<std::uint8_t> take() { return std::move(output_); }

private:
    void makeRoom();

    std::span<const std::uint8_t> input_;
    std::unique_ptr<LzfseDecoder> decoder_;
    std::vector<std::uint8_t> output_;
    std::size_t limit_ = 0;
    bool ended_ = false;
};

// Bytes decompressed by `inflate` and every Inflater since the process
// started, for tests and benchmarks of what decoding costs.
std::uint64_t inflatedBytes();

// Compresses a buffer into one LZFSE stream closed by its end-of-stream block.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data);
// The buffer as an LZFSE stream of stored blocks: larger than `compress`
// makes it, but at the cost of a copy, for data too small to gain.
std::vector<std::uint8_t> store(std::span<const std::uint8_t> data);

} // namespace tavrick::Compression

template <>
struct std::hash<tavrick::Compression::DecodeError> {
    std::size_t operator()(const tavrick::Compression::DecodeError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
