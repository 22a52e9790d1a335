#include "Support/Compression/Lzfse.h"

#include "Support/Compression/LzMatchFinder.h"
#include "Support/Compression/LzfseBlockDecoder.h"
#include "Support/Compression/LzfseBlockEncoder.h"
#include "Support/Compression/LzfseFse.h"
#include "Support/Compression/LzfseOutput.h"
#include "Support/Compression/Lzvn.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavrick {

using namespace lzfse;

static_assert(LzfseDecoder::workSpace >= outputSlack);

// ---------------------------------------------------------------------------
// Encoding

namespace {

// Inputs below this size are also tried as a single LZVN block, which has no
// tables to carry and so wins on small buffers.
constexpr std::size_t lzvnCandidateLimit = 4096;

// From this input size on, the output is reserved whole (see lzfseCompress).
constexpr std::size_t largeOutput = std::size_t{1} << 20;

// Matches never reach across pieces of this size, which keeps positions in
// 32 bits.
constexpr std::size_t maxPiece = std::size_t{1} << 30;

void appendRawBlock(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    appendLe32(out, rawBlockMagic);
    appendLe32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Gathers commands into blocks within the format's per-block limits and
// writes each block compressed, or stored when that is smaller.
class BlockWriter {
public:
    BlockWriter(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out)
        : input_(input), out_(out) {
        literals_.reserve(literalsPerBlock);
        lmds_.reserve(matchesPerBlock);
    }

    void add(const LzCommand& command) {
        std::uint32_t l = command.literals;
        while (l > maxLValue) {
            push(Lmd{maxLValue, 0, 0});
            l -= maxLValue;
        }
        std::uint32_t m = command.matchLength;
        if (m == 0) {
            if (l > 0) push(Lmd{l, 0, 0});
            return;
        }
        std::uint32_t first = std::min(m, maxMValue);
        push(Lmd{l, first, command.distance});
        m -= first;
        while (m > 0) {
            std::uint32_t n = std::min(m, maxMValue);
            push(Lmd{0, n, command.distance});
            m -= n;
        }
    }

    void flush() {
        if (lmds_.empty()) return;
        auto raw = input_.subspan(blockStart_, blockBytes_);
        scratch_.clear();
        encodeCompressedBlock(literals_, lmds_, static_cast<std::uint32_t>(blockBytes_), scratch_);
        if (scratch_.size() < raw.size() + 8)
            out_.insert(out_.end(), scratch_.begin(), scratch_.end());
        else
            appendRawBlock(raw, out_);
        blockStart_ += blockBytes_;
        blockBytes_ = 0;
        literals_.clear();
        lmds_.clear();
    }

private:
    void push(const Lmd& lmd) {
        if (lmds_.size() == matchesPerBlock || literals_.size() + lmd.l > literalsPerBlock) flush();
        std::size_t at = blockStart_ + blockBytes_;
        literals_.insert(literals_.end(), input_.begin() + at, input_.begin() + at + lmd.l);
        lmds_.push_back(lmd);
        blockBytes_ += std::size_t{lmd.l} + lmd.m;
    }

    std::span<const std::uint8_t> input_;
    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> literals_;
    std::vector<Lmd> lmds_;
    std::vector<std::uint8_t> scratch_;
    std::size_t blockStart_ = 0;
    std::size_t blockBytes_ = 0;
};

void appendCompressedBlocks(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    for (std::size_t start = 0; start < input.size(); start += maxPiece) {
        auto piece = input.subspan(start, std::min(maxPiece, input.size() - start));
        // Following the rarest sequence of the best match so far makes each
        // candidate count, and weighing matches two bytes on finds better
        // ones than a longer walk would, so a short walk does. A match of 20
        // bytes is seldom beaten one byte on: most of the time a second look
        // would cost is spent on shorter ones.
        LzMatchFinder finder(piece, LzMatchOptions{maxDValue, 11, 128, 20, 20});
        BlockWriter writer(piece, out);
        LzCommand command;
        while (finder.next(command)) writer.add(command);
        writer.flush();
    }
}

} // namespace

std::vector<std::uint8_t> lzfseCompress(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    // A large output is given room for the worst case at once (the input,
    // plus a stored block's header per 10,000 bytes at most, since a block
    // holds at least that many), so that it is never regrown and copied: so
    // large an allocation is normally mapped, and its pages cost memory only
    // once written. Small ones grow as usual, so they keep no slack.
    if (input.size() >= largeOutput) out.reserve(input.size() + input.size() / 1250 + 64);
    if (!input.empty()) {
        appendCompressedBlocks(input, out);
        if (input.size() < lzvnCandidateLimit) {
            std::vector<std::uint8_t> lzvn;
            appendLe32(lzvn, lzvnBlockMagic);
            appendLe32(lzvn, static_cast<std::uint32_t>(input.size()));
            appendLe32(lzvn, 0);
            lzvnEncode(input, lzvn);
            std::uint32_t payload = static_cast<std::uint32_t>(lzvn.size() - 12);
            std::memcpy(lzvn.data() + 8, &payload, 4);
            if (lzvn.size() < out.size()) out = std::move(lzvn);
        }
    }
    appendLe32(out, endOfStreamMagic);
    return out;
}

std::vector<std::uint8_t> lzfseStore(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    out.reserve(input.size() + input.size() / 1250 + 16);
    for (std::size_t start = 0; start < input.size(); start += maxPiece)
        appendRawBlock(input.subspan(start, std::min(maxPiece, input.size() - start)), out);
    appendLe32(out, endOfStreamMagic);
    return out;
}

// ---------------------------------------------------------------------------
// Decoding

struct LzfseDecoder::State {
    enum class Phase { header, raw, lzvn, compressed, ended, failed };

    std::span<const std::uint8_t> input;
    std::size_t offset = 0;    // start of the current block
    std::size_t blockEnd = 0;  // where the next block starts
    Phase phase = Phase::header;

    std::size_t rawSource = 0;
    std::size_t rawLeft = 0;
    LzvnBlockDecoder lzvn;
    CompressedBlockDecoder compressed;

    LzfseStatus fail() {
        phase = Phase::failed;
        return LzfseStatus::corrupt;
    }

    // Reads the header of the block at `offset`.
    bool beginBlock() {
        const std::size_t remaining = input.size() - offset;
        if (remaining < 4) return false;
        const std::uint8_t* p = input.data() + offset;
        const std::uint32_t magic = loadLe32(p);
        switch (magic) {
        case endOfStreamMagic:
            blockEnd = offset + 4;
            phase = Phase::ended;
            return true;
        case rawBlockMagic: {
            if (remaining < 8) return false;
            std::uint32_t size = loadLe32(p + 4);
            if (size > remaining - 8) return false;
            rawSource = offset + 8;
            rawLeft = size;
            blockEnd = offset + 8 + size;
            phase = Phase::raw;
            return true;
        }
        case lzvnBlockMagic: {
            if (remaining < 12) return false;
            std::uint32_t rawBytes = loadLe32(p + 4);
            std::uint32_t payload = loadLe32(p + 8);
            if (payload > remaining - 12) return false;
            lzvn.start(input.subspan(offset + 12, payload), rawBytes);
            blockEnd = offset + 12 + payload;
            phase = Phase::lzvn;
            return true;
        }
        case v1BlockMagic:
        case v2BlockMagic: {
            auto block = input.subspan(offset);
            auto header = magic == v1BlockMagic ? parseV1Header(block) : parseV2Header(block);
            if (!header) return false;
            std::uint64_t payload = std::uint64_t{header->literalPayloadBytes} + header->lmdPayloadBytes;
            if (payload > remaining - header->headerSize) return false;
            if (!compressed.start(*header, block.subspan(header->headerSize, payload))) return false;
            blockEnd = offset + header->headerSize + payload;
            phase = Phase::compressed;
            return true;
        }
        default:
            return false;
        }
    }

    LzfseStatus run(OutputWindow& out) {
        for (;;) {
            switch (phase) {
            case Phase::ended:
                return LzfseStatus::end;
            case Phase::failed:
                return LzfseStatus::corrupt;
            case Phase::header:
                if (!beginBlock()) return fail();
                if (phase == Phase::ended) {
                    offset = blockEnd;
                    return LzfseStatus::end;
                }
                break;
            case Phase::raw: {
                std::size_t n = std::min(rawLeft, out.room());
                std::memcpy(out.data + out.position, input.data() + rawSource, n);
                out.position += n;
                rawSource += n;
                rawLeft -= n;
                if (rawLeft > 0) return LzfseStatus::progress;
                nextBlock();
                break;
            }
            case Phase::lzvn:
            case Phase::compressed: {
                BlockProgress progress = phase == Phase::lzvn ? lzvn.run(out) : compressed.run(out);
                if (progress == BlockProgress::corrupt) return fail();
                if (progress == BlockProgress::full) return LzfseStatus::progress;
                nextBlock();
                break;
            }
            }
        }
    }

    void nextBlock() {
        offset = blockEnd;
        phase = Phase::header;
    }
};

LzfseDecoder::LzfseDecoder(std::span<const std::uint8_t> input) : state_(std::make_unique<State>()) {
    state_->input = input;
}

LzfseDecoder::~LzfseDecoder() = default;
LzfseDecoder::LzfseDecoder(LzfseDecoder&&) noexcept = default;
LzfseDecoder& LzfseDecoder::operator=(LzfseDecoder&&) noexcept = default;

LzfseStatus LzfseDecoder::decode(std::vector<std::uint8_t>& output, std::size_t maxBytes) {
    State& s = *state_;
    if (s.phase == State::Phase::ended) return LzfseStatus::end;
    if (s.phase == State::Phase::failed) return LzfseStatus::corrupt;
    // The vector is grown a little at a time, so that a short stream does
    // not pay for clearing the whole step.
    constexpr std::size_t growth = 16384;
    std::size_t left = maxBytes;
    for (;;) {
        const std::size_t start = output.size();
        const std::size_t step = std::min(left, growth);
        output.resize(start + step + workSpace);
        OutputWindow window{output.data(), start, start + step};
        LzfseStatus status = s.run(window);
        output.resize(window.position);
        left -= window.position - start;
        if (status != LzfseStatus::progress || left == 0) return status;
    }
}

LzfseStatus LzfseDecoder::decodeInto(std::uint8_t* data, std::size_t& size, std::size_t maxBytes) {
    OutputWindow window{data, size, size + maxBytes};
    const LzfseStatus status = state_->run(window);
    size = window.position;
    return status;
}

std::size_t LzfseDecoder::consumed() const {
    return state_->offset;
}

std::uint64_t lzfseAnnouncedSize(std::span<const std::uint8_t> input) {
    std::uint64_t total = 0;
    std::size_t at = 0;
    while (input.size() - at >= 8) {
        const std::uint8_t* p = input.data() + at;
        const std::uint32_t rawBytes = loadLe32(p + 4);
        std::uint64_t blockSize = 0;
        switch (loadLe32(p)) {
        case rawBlockMagic:
            blockSize = 8 + std::uint64_t{rawBytes};
            break;
        case lzvnBlockMagic:
            if (input.size() - at < 12) return total;
            blockSize = 12 + std::uint64_t{loadLe32(p + 8)};
            break;
        case v1BlockMagic:
            if (input.size() - at < v1HeaderSize) return total;
            blockSize = v1HeaderSize + std::uint64_t{loadLe32(p + 8)};
            break;
        case v2BlockMagic: {
            if (input.size() - at < v2FixedHeaderSize) return total;
            const std::uint64_t v0 = loadLe64(p + 8);
            const std::uint64_t v1 = loadLe64(p + 16);
            const std::uint64_t v2 = loadLe64(p + 24);
            blockSize = (v2 & 0xffffffffu) + ((v0 >> 20) & 0xfffff) + ((v1 >> 40) & 0xfffff);
            break;
        }
        default:
            return total;
        }
        total += rawBytes;
        // A header that claims less than its own length would never move on.
        if (blockSize < 8 || blockSize > input.size() - at) return total;
        at += static_cast<std::size_t>(blockSize);
    }
    return total;
}

std::optional<LzfseError> lzfseDecompress(std::span<const std::uint8_t> input, std::size_t limit,
                                          std::vector<std::uint8_t>& output, std::size_t chunkSize) {
    output.clear();
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    constexpr std::size_t maxSize = std::numeric_limits<std::size_t>::max() / 2;
    // The most the output may ever need: the limit plus one step.
    const std::size_t ceiling = std::min(limit, maxSize) + chunkSize + LzfseDecoder::workSpace;
    LzfseDecoder decoder(input);
    // Sized once from what the headers announce, so a whole stream is
    // decoded without regrowing (and copying) the output. The hint is not
    // trusted: a stream that lies only wastes untouched capacity, which
    // costs no memory pages.
    const std::uint64_t announced = lzfseAnnouncedSize(input);
    output.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(ceiling, std::max<std::uint64_t>(announced, chunkSize) + chunkSize +
                                             LzfseDecoder::workSpace)));
    for (;;) {
        const std::size_t needed = output.size() + chunkSize + LzfseDecoder::workSpace;
        if (output.capacity() < needed)
            output.reserve(std::max(needed, std::min(output.capacity() * 2, ceiling)));
        LzfseStatus status = decoder.decode(output, chunkSize);
        if (status == LzfseStatus::corrupt) return LzfseError::corrupt;
        if (output.size() > limit) return LzfseError::tooLarge;
        if (status == LzfseStatus::end) return std::nullopt;
    }
}

} // namespace tavrick
