#include "Support/Compression/Compression.h"

#include "Support/Compression/Lzfse.h"

namespace tavrick::Compression {

const char* DecodeError::what() const noexcept {
    switch (case_) {
    case Case::tooLarge: return "The decompressed content is larger than allowed.";
    case Case::corrupt: return "The compressed content is not a valid LZFSE stream.";
    }
    return "";
}

std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> data, std::int64_t limit) {
    if (data.empty()) return {};
    std::vector<std::uint8_t> output;
    // A negative limit is passed by any output at all, even none: the first
    // step's result already holds more bytes than the limit.
    const std::size_t cap = limit < 0 ? 0 : static_cast<std::size_t>(limit);
    if (auto error = lzfseDecompress(data, cap, output, inflateChunkSize)) {
        throw *error == LzfseError::tooLarge ? DecodeError::tooLarge() : DecodeError::corrupt();
    }
    if (limit < 0) throw DecodeError::tooLarge();
    return output;
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data) {
    return lzfseCompress(data);
}

} // namespace tavrick::Compression
