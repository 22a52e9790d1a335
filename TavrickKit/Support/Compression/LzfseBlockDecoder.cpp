/*
 * Decodes one entropy-coded LZ77 block into output bytes. Either header layout is parsed into the
 * same struct; start() then checks its counts, sizes and states, decodes the literals into a
 * buffer and builds the tables for the command values. After start() has returned true, run()
 * decodes commands one by one and copies their literals and matches into the window. A command
 * that does not fit stays in the pending fields, so a later call with more room resumes in the
 * middle of it.
 */
#include "Support/Compression/LzfseBlockDecoder.h"

#include <algorithm>

namespace tavrick::lzfse {

namespace {

std::uint16_t loadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Takes `width` bits from bit `offset` up: offset 20 and width 20 give bits 20 to 39. The width
// must stay below 64 for the shift to be defined, and at most 32 for the result to fit.
std::uint32_t field(std::uint64_t packed, unsigned offset, unsigned width) {
    return static_cast<std::uint32_t>((packed >> offset) & ((std::uint64_t{1} << width) - 1));
}

} // namespace

std::optional<CompressedBlockHeader> parseV1Header(std::span<const std::uint8_t> block) {
    if (block.size() < v1HeaderSize) return std::nullopt;
    const std::uint8_t* p = block.data();
    CompressedBlockHeader h;
    h.rawBytes = loadLe32(p + 4);
    std::uint32_t payloadBytes = loadLe32(p + 8);
    h.literalCount = loadLe32(p + 12);
    h.matchCount = loadLe32(p + 16);
    h.literalPayloadBytes = loadLe32(p + 20);
    h.lmdPayloadBytes = loadLe32(p + 24);
    h.literalBits = static_cast<std::int32_t>(loadLe32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalStates[i] = loadLe16(p + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(loadLe32(p + 40));
    h.lState = loadLe16(p + 44);
    h.mState = loadLe16(p + 46);
    h.dState = loadLe16(p + 48);
    for (int i = 0; i < frequencyCount; ++i) h.frequencies[i] = loadLe16(p + 50 + 2 * i);
    h.headerSize = v1HeaderSize;
    // Added in 64 bits, since a 32-bit sum could wrap and match by accident: 0xffffffff + 2 would
    // pass for 1.
    if (std::uint64_t{h.literalPayloadBytes} + h.lmdPayloadBytes != payloadBytes) return std::nullopt;
    return h;
}

std::optional<CompressedBlockHeader> parseV2Header(std::span<const std::uint8_t> block) {
    if (block.size() < v2FixedHeaderSize) return std::nullopt;
    const std::uint8_t* p = block.data();
    CompressedBlockHeader h;
    h.rawBytes = loadLe32(p + 4);
    std::uint64_t v0 = loadLe64(p + 8);
    std::uint64_t v1 = loadLe64(p + 16);
    std::uint64_t v2 = loadLe64(p + 24);
    h.literalCount = field(v0, 0, 20);
    h.literalPayloadBytes = field(v0, 20, 20);
    h.matchCount = field(v0, 40, 20);
    // The three stored bits hold 0 to 7, so the result runs from -7 to 0.
    h.literalBits = static_cast<int>(field(v0, 60, 3)) - 7;
    for (unsigned i = 0; i < 4; ++i) h.literalStates[i] = static_cast<std::uint16_t>(field(v1, 10 * i, 10));
    h.lmdPayloadBytes = field(v1, 40, 20);
    h.lmdBits = static_cast<int>(field(v1, 60, 3)) - 7;
    h.headerSize = field(v2, 0, 32);
    h.lState = static_cast<std::uint16_t>(field(v2, 32, 10));
    h.mState = static_cast<std::uint16_t>(field(v2, 42, 10));
    h.dState = static_cast<std::uint16_t>(field(v2, 52, 10));
    // Must come before the subspan below: a smaller size would wrap the subtraction, and a larger
    // one would reach past the block.
    if (h.headerSize < v2FixedHeaderSize || h.headerSize > block.size()) return std::nullopt;
    if (!readFrequencies(block.subspan(v2FixedHeaderSize, h.headerSize - v2FixedHeaderSize),
                         std::span<std::uint16_t, frequencyCount>(h.frequencies)))
        return std::nullopt;
    return h;
}

bool CompressedBlockDecoder::start(const CompressedBlockHeader& header,
                                   std::span<const std::uint8_t> payload) {
    // The split into literal and command streams further down relies on this exact sum.
    if (payload.size() != std::uint64_t{header.literalPayloadBytes} + header.lmdPayloadBytes)
        return false;
    // Every literal and every command ends up as output (bar the padding of
    // the literals to groups of four and one closing command), so the counts
    // are bounded by the block's size: no block costs more work or memory
    // than the bytes it must produce.
    if (header.literalCount > (1u << 20) || header.literalCount > std::uint64_t{header.rawBytes} + 3)
        return false;
    if (header.matchCount > std::uint64_t{header.rawBytes} + 1) return false;
    // These states index the value tables directly, so they must be in range before the first
    // command is read.
    if (header.lState >= lStates || header.mState >= mStates || header.dState >= dStates) return false;

    std::span<const std::uint16_t> all(header.frequencies);
    auto lFreq = all.subspan(lFrequencyOffset, lSymbols);
    auto mFreq = all.subspan(mFrequencyOffset, mSymbols);
    auto dFreq = all.subspan(dFrequencyOffset, dSymbols);
    // A symbol takes as many table states as its frequency, so a larger sum would not fit in the
    // table.
    if (frequencySum(lFreq) > lStates || frequencySum(mFreq) > mStates || frequencySum(dFreq) > dStates ||
        frequencySum(all.subspan(literalFrequencyOffset, literalSymbols)) > literalStates)
        return false;

    if (!decodeLiterals(header, payload.first(header.literalPayloadBytes))) return false;

    if (!lmd_.reset(payload.subspan(header.literalPayloadBytes), header.lmdBits)) return false;
    // Without commands run() never looks at the tables, so they may keep what an earlier block
    // left there.
    if (header.matchCount > 0) {
        if (!buildValueDecoder(lFreq, lStates, lExtraBits.data(), lBase.data(), lTable_.data()) ||
            !buildValueDecoder(mFreq, mStates, mExtraBits.data(), mBase.data(), mTable_.data()) ||
            !buildValueDecoder(dFreq, dStates, dExtraBits.data(), dBase.data(), dTable_.data()))
            return false;
    }
    lState_ = header.lState;
    mState_ = header.mState;
    dState_ = header.dState;
    matchesLeft_ = header.matchCount;
    rawLeft_ = header.rawBytes;
    // A block never repeats a distance it has not stated itself.
    previousDistance_ = 0;
    // The object is reused from block to block; anything left pending would make run() copy before
    // it decodes this block's first command.
    pendingLiterals_ = 0;
    pendingMatch_ = 0;
    distance_ = 0;
    return true;
}

bool CompressedBlockDecoder::decodeLiterals(const CompressedBlockHeader& header,
                                            std::span<const std::uint8_t> stream) {
    // Literals come in groups of four, one state for each place in a group.
    std::size_t count = (static_cast<std::size_t>(header.literalCount) + 3) & ~std::size_t{3};
    // The unpadded count is kept as the limit for commands: with 5 literals, 8 are decoded but
    // commands may use just 5.
    literalCount_ = header.literalCount;
    literalNext_ = 0;
    // The buffer is kept between blocks and replaced when too small; its old contents are not
    // needed.
    if (literalCapacity_ < count + outputSlack) {
        literalCapacity_ = count + outputSlack;
        literals_.reset(new std::uint8_t[literalCapacity_]);
    }
    // Wide copies in run() may read past the last literal, and this gives them defined bytes to
    // read.
    std::memset(literals_.get() + count, 0, outputSlack);
    BackwardBitReader reader;
    if (!reader.reset(stream, header.literalBits)) return false;
    for (auto s : header.literalStates)
        if (s >= literalStates) return false;
    if (count == 0) return true;

    std::array<LiteralDecoderEntry, literalStates> table;
    if (!buildLiteralDecoder(std::span<const std::uint16_t>(header.frequencies)
                                 .subspan(literalFrequencyOffset, literalSymbols),
                             literalStates, table.data()))
        return false;
    std::uint32_t states[4] = {header.literalStates[0], header.literalStates[1],
                               header.literalStates[2], header.literalStates[3]};
    std::uint8_t* out = literals_.get();
    // Overrun is tested once per 4096 literals and again at the end, not per group. What was
    // decoded past the end of the stream is dropped with the false return.
    for (std::size_t i = 0; i < count; i += 4) {
        // Stop early once the stream has run dry.
        if ((i & 4095) == 0 && reader.overrun()) return false;
        reader.refill();  // a group takes at most 40 bits
        for (int j = 0; j < 4; ++j) {
            const LiteralDecoderEntry e = table[states[j]];
            out[i + j] = e.symbol;
            // The four states share one bit stream, so they must be advanced in this order.
            states[j] = e.delta + reader.pull(e.bits);
        }
    }
    return !reader.overrun();
}

// Decodes one command and checks it against the literals, the block size and the `position` bytes
// of output so far. The pending fields are set only once it has passed.
inline bool CompressedBlockDecoder::nextCommand(std::size_t position) {
    // One pull serves both purposes: the high bits move the state, the low `extraBits` add to the
    // base. With 5 bits in total, 2 of them extra, and 22 read, the state becomes delta + 5 and
    // the value base + 2.
    auto value = [this](const ValueDecoderEntry* table, std::uint32_t& state) {
        const ValueDecoderEntry e = table[state];
        std::uint32_t bits = lmd_.pull(e.totalBits);
        state = e.delta + (bits >> e.extraBits);
        return e.base + (bits & ((1u << e.extraBits) - 1u));
    };
    lmd_.refill();  // a command takes at most 54 bits
    std::uint32_t l = value(lTable_.data(), lState_);
    std::uint32_t m = value(mTable_.data(), mState_);
    std::uint32_t d = value(dTable_.data(), dState_);
    if (lmd_.overrun()) return false;
    --matchesLeft_;
    // A distance of 0 repeats the previous one.
    if (d == 0) d = previousDistance_;
    // Kept even when the command has no match, so a distance stated there can be repeated by the
    // next one.
    previousDistance_ = d;
    if (l > literalCount_ - literalNext_) return false;
    if (std::uint64_t{l} + m > rawLeft_) return false;
    // The match starts after this command's literals and may reach into them: at position 10 with
    // 3 literals, distances up to 13 are valid. A distance still 0 here means there was none to
    // repeat.
    if (m > 0 && (d == 0 || d > position + l)) return false;
    pendingLiterals_ = l;
    pendingMatch_ = m;
    distance_ = d;
    // Lowered on decoding, not on copying, so it says nothing about bytes still pending.
    rawLeft_ -= std::uint64_t{l} + m;
    return true;
}

BlockProgress CompressedBlockDecoder::run(OutputWindow& out) {
    for (;;) {
        if (pendingLiterals_ == 0 && pendingMatch_ == 0) {
            // Tested before the room, so a block that exactly fills the window reports done, not
            // full. Bytes still owed mean the commands fell short of the announced size.
            if (matchesLeft_ == 0) return rawLeft_ == 0 ? BlockProgress::done : BlockProgress::corrupt;
            if (out.room() == 0) return BlockProgress::full;
            if (!nextCommand(out.position)) return BlockProgress::corrupt;
            std::size_t l = pendingLiterals_;
            std::size_t m = pendingMatch_;
            if (l + m <= out.room()) {
                // The usual case: the whole command fits, copy in wide steps.
                if (l > 0) {
                    wildCopy(out.data + out.position, literals_.get() + literalNext_, l);
                    literalNext_ += l;
                    out.position += l;
                }
                if (m > 0) {
                    // The literals must already be in place, as the match may copy from them.
                    copyMatch(out.data, out.position, distance_, m);
                    out.position += m;
                }
                pendingLiterals_ = 0;
                pendingMatch_ = 0;
                continue;
            }
        }
        if (out.room() == 0) return BlockProgress::full;
        if (pendingLiterals_ > 0) {
            // With room for 10, 6 literals and a match of 20, this pass copies the literals and
            // the next one 4 match bytes; the other 16 wait for the next call.
            std::size_t n = std::min<std::size_t>(pendingLiterals_, out.room());
            std::memcpy(out.data + out.position, literals_.get() + literalNext_, n);
            literalNext_ += n;
            out.position += n;
            pendingLiterals_ -= static_cast<std::uint32_t>(n);
        } else {
            std::size_t n = std::min<std::size_t>(pendingMatch_, out.room());
            copyMatch(out.data, out.position, distance_, n);
            out.position += n;
            // The distance stays as it is: the output position has moved on by `n`, and the source
            // moves with it.
            pendingMatch_ -= static_cast<std::uint32_t>(n);
        }
    }
}

} // namespace tavrick::lzfse
