#include "Support/Compression/Compression.h"

#include "Support/Compression/Lzfse.h"

#include <algorithm>
#include <atomic>

namespace tavrick::Compression {

const char* DecodeError::what() const noexcept {
    switch (case_) {
    case Case::tooLarge: return "The decompressed content is larger than allowed.";
    case Case::corrupt: return "The compressed content is not a valid LZFSE stream.";
    }
    return "";
}

namespace {
std::atomic<std::uint64_t> inflatedTotal{0};
} // namespace

std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> data, std::int64_t limit) {
    if (data.empty()) return {};
    std::vector<std::uint8_t> output;
    // A negative limit is passed by any output at all, even none: the first
    // step's result already holds more bytes than the limit.
    const std::size_t cap = limit < 0 ? 0 : static_cast<std::size_t>(limit);
    const auto error = lzfseDecompress(data, cap, output, inflateChunkSize);
    inflatedTotal.fetch_add(output.size(), std::memory_order_relaxed);
    if (error) {
        throw *error == LzfseError::tooLarge ? DecodeError::tooLarge() : DecodeError::corrupt();
    }
    if (limit < 0) throw DecodeError::tooLarge();
    return output;
}

namespace {

std::size_t limitOf(std::int64_t limit) { return limit < 0 ? 0 : static_cast<std::size_t>(limit); }

} // namespace

Inflater::Inflater(std::span<const std::uint8_t> input, std::int64_t limit)
    : input_(input), limit_(limitOf(limit)), ended_(input.empty()) {
    if (!ended_) decoder_ = std::make_unique<LzfseDecoder>(input);
    // A negative limit is passed by any output, even none.
    if (limit < 0) throw DecodeError::tooLarge();
}

Inflater::~Inflater() = default;

void Inflater::setLimit(std::int64_t limit) {
    limit_ = limitOf(limit);
    if (limit < 0 || output_.size() > limit_) throw DecodeError::tooLarge();
}

void Inflater::makeRoom() {
    const std::size_t needed = output_.size() + inflateChunkSize + LzfseDecoder::workSpace;
    if (output_.capacity() >= needed) return;
    // Sized from what the headers announce, within the limit, so a whole
    // stream comes out without regrowing; the hint is not trusted, and
    // room never touched costs no memory.
    const std::uint64_t ceiling = std::uint64_t(limit_) + inflateChunkSize + LzfseDecoder::workSpace;
    const std::uint64_t announced = lzfseAnnouncedSize(input_) + inflateChunkSize + LzfseDecoder::workSpace;
    const std::uint64_t doubled = std::uint64_t(output_.capacity()) * 2;
    output_.reserve(static_cast<std::size_t>(
        std::max<std::uint64_t>(needed, std::min(ceiling, std::max(announced, doubled)))));
}

bool Inflater::step() {
    if (ended_) return false;
    makeRoom();
    const std::size_t before = output_.size();
    const LzfseStatus status = decoder_->decode(output_, inflateChunkSize);
    inflatedTotal.fetch_add(output_.size() - before, std::memory_order_relaxed);
    if (status == LzfseStatus::corrupt) throw DecodeError::corrupt();
    if (output_.size() > limit_) throw DecodeError::tooLarge();
    if (status == LzfseStatus::end) {
        ended_ = true;
        decoder_.reset();
        return false;
    }
    return true;
}

std::uint64_t inflatedBytes() { return inflatedTotal.load(std::memory_order_relaxed); }

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data) {
    return lzfseCompress(data);
}

std::vector<std::uint8_t> store(std::span<const std::uint8_t> data) { return lzfseStore(data); }

} // namespace tavrick::Compression
