#pragma once

// Bounded LZFSE compression and decompression, as the remote link's message
// frames and the history's block files use it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <vector>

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

// Compresses a buffer into one LZFSE stream closed by its end-of-stream block.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data);

} // namespace tavrick::Compression

template <>
struct std::hash<tavrick::Compression::DecodeError> {
    std::size_t operator()(const tavrick::Compression::DecodeError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
