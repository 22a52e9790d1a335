#include "Support/Compression/LzfseBlockEncoder.h"

#include "Support/Compression/LzfseFse.h"

#include <array>
#include <cassert>

namespace tavrick::lzfse {

namespace {

// A stream shorter than a word is padded in front: decoders may load whole
// words while reading backwards, and the padding is never read as bits.
void padStream(std::vector<std::uint8_t>& stream) {
    if (stream.size() < 8) stream.insert(stream.begin(), 8 - stream.size(), 0);
}

} // namespace

void encodeCompressedBlock(std::span<const std::uint8_t> literals, std::span<const Lmd> lmds,
                           std::uint32_t rawBytes, std::vector<std::uint8_t>& out) {
    assert(!lmds.empty() && lmds.size() <= matchesPerBlock && literals.size() <= literalsPerBlock);

    // The distances as written: 0 repeats the previous match's distance.
    // A block starts without one, and commands without a match state 1
    // until a match has set it (decoders may check the distance even then).
    std::vector<std::uint32_t> distances(lmds.size());
    {
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < lmds.size(); ++i) {
            const Lmd& c = lmds[i];
            if (c.m == 0) {
                distances[i] = previous != 0 ? 0 : 1;
            } else {
                distances[i] = c.d == previous ? 0 : c.d;
                previous = c.d;
            }
        }
    }

    // Literals are coded in groups of four; the last group is padded.
    std::vector<std::uint8_t> padded(literals.begin(), literals.end());
    while (padded.size() % 4 != 0) padded.push_back(padded.back());

    std::array<std::uint32_t, literalSymbols> literalCounts{};
    std::array<std::uint32_t, lSymbols> lCounts{};
    std::array<std::uint32_t, mSymbols> mCounts{};
    std::array<std::uint32_t, dSymbols> dCounts{};
    for (std::uint8_t b : padded) ++literalCounts[b];
    for (std::size_t i = 0; i < lmds.size(); ++i) {
        ++lCounts[lSymbolOf(lmds[i].l)];
        ++mCounts[mSymbolOf(lmds[i].m)];
        ++dCounts[dSymbolOf(distances[i])];
    }

    std::array<std::uint16_t, frequencyCount> frequencies{};
    std::span<std::uint16_t> all(frequencies);
    auto lFreq = all.subspan(lFrequencyOffset, lSymbols);
    auto mFreq = all.subspan(mFrequencyOffset, mSymbols);
    auto dFreq = all.subspan(dFrequencyOffset, dSymbols);
    auto literalFreq = all.subspan(literalFrequencyOffset, literalSymbols);
    normalizeCounts(lCounts, lStates, lFreq);
    normalizeCounts(mCounts, mStates, mFreq);
    normalizeCounts(dCounts, dStates, dFreq);
    normalizeCounts(literalCounts, literalStates, literalFreq);

    std::array<EncoderSymbol, lSymbols> lEncoder;
    std::array<EncoderSymbol, mSymbols> mEncoder;
    std::array<EncoderSymbol, dSymbols> dEncoder;
    std::array<EncoderSymbol, literalSymbols> literalEncoder;
    buildEncoder(lFreq, lStates, lEncoder);
    buildEncoder(mFreq, mStates, mEncoder);
    buildEncoder(dFreq, dStates, dEncoder);
    buildEncoder(literalFreq, literalStates, literalEncoder);

    // Literals, last group first, each group's last place first: the decoder
    // reads them back in the opposite order.
    std::vector<std::uint8_t> literalStream;
    literalStream.reserve(padded.size() + 16);
    std::uint32_t literalState[4] = {0, 0, 0, 0};
    int literalBits = 0;
    {
        ForwardBitWriter writer(literalStream);
        for (std::size_t i = padded.size(); i > 0;) {
            i -= 4;
            for (int j = 3; j >= 0; --j) {
                EncodedStep step = encodeStep(literalState[j], literalEncoder[padded[i + j]], literalStates);
                writer.push(step.bits, step.count);
            }
        }
        literalBits = writer.finish();
    }
    padStream(literalStream);

    // Commands, last first, and within each D, M, then L, so that the
    // decoder reads L, M, D. A value's state bits sit above its extra bits.
    std::vector<std::uint8_t> lmdStream;
    lmdStream.reserve(lmds.size() * 6 + 16);
    std::uint32_t lState = 0;
    std::uint32_t mState = 0;
    std::uint32_t dState = 0;
    int lmdBits = 0;
    {
        ForwardBitWriter writer(lmdStream);
        auto encodeValue = [&](std::uint32_t value, std::uint8_t symbol, const EncoderSymbol* encoder,
                               std::uint32_t& state, int states, const std::uint8_t* extraBits,
                               const std::uint32_t* bases) {
            EncodedStep step = encodeStep(state, encoder[symbol], states);
            unsigned extra = extraBits[symbol];
            writer.push((std::uint64_t{step.bits} << extra) | (value - bases[symbol]), step.count + extra);
        };
        for (std::size_t i = lmds.size(); i > 0;) {
            --i;
            encodeValue(distances[i], dSymbolOf(distances[i]), dEncoder.data(), dState, dStates,
                        dExtraBits.data(), dBase.data());
            encodeValue(lmds[i].m, mSymbolOf(lmds[i].m), mEncoder.data(), mState, mStates,
                        mExtraBits.data(), mBase.data());
            encodeValue(lmds[i].l, lSymbolOf(lmds[i].l), lEncoder.data(), lState, lStates,
                        lExtraBits.data(), lBase.data());
        }
        lmdBits = writer.finish();
    }
    padStream(lmdStream);

    std::vector<std::uint8_t> tables;
    writeFrequencies(frequencies, tables);

    assert(literalStream.size() < (1u << 20) && lmdStream.size() < (1u << 20));
    const std::uint64_t v0 = std::uint64_t{padded.size()} | (std::uint64_t{literalStream.size()} << 20) |
                             (std::uint64_t{lmds.size()} << 40) |
                             (static_cast<std::uint64_t>(literalBits + 7) << 60);
    const std::uint64_t v1 = std::uint64_t{literalState[0]} | (std::uint64_t{literalState[1]} << 10) |
                             (std::uint64_t{literalState[2]} << 20) | (std::uint64_t{literalState[3]} << 30) |
                             (std::uint64_t{lmdStream.size()} << 40) |
                             (static_cast<std::uint64_t>(lmdBits + 7) << 60);
    const std::uint64_t v2 = std::uint64_t{v2FixedHeaderSize + tables.size()} | (std::uint64_t{lState} << 32) |
                             (std::uint64_t{mState} << 42) | (std::uint64_t{dState} << 52);

    out.reserve(out.size() + v2FixedHeaderSize + tables.size() + literalStream.size() + lmdStream.size());
    appendLe32(out, v2BlockMagic);
    appendLe32(out, rawBytes);
    appendLe64(out, v0);
    appendLe64(out, v1);
    appendLe64(out, v2);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), literalStream.begin(), literalStream.end());
    out.insert(out.end(), lmdStream.begin(), lmdStream.end());
}

} // namespace tavrick::lzfse
