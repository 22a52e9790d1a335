#pragma once

// Finite-state entropy coding as LZFSE blocks use it: the constants of the
// format, the bit streams (written forwards, read backwards), the decoding
// and encoding tables, and the packed frequency tables of a block header.
// Internal to the codec (Lzfse.h is the public face).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tavrick::lzfse {

static_assert(std::endian::native == std::endian::little,
              "the codec loads and stores little-endian words directly");

inline constexpr std::uint32_t endOfStreamMagic = 0x24787662;  // "bvx$"
inline constexpr std::uint32_t rawBlockMagic = 0x2d787662;     // "bvx-"
inline constexpr std::uint32_t v1BlockMagic = 0x31787662;      // "bvx1"
inline constexpr std::uint32_t v2BlockMagic = 0x32787662;      // "bvx2"
inline constexpr std::uint32_t lzvnBlockMagic = 0x6e787662;    // "bvxn"

inline constexpr int literalSymbols = 256;
inline constexpr int lSymbols = 20;
inline constexpr int mSymbols = 20;
inline constexpr int dSymbols = 64;
inline constexpr int frequencyCount = lSymbols + mSymbols + dSymbols + literalSymbols;

inline constexpr int literalStates = 1024;
inline constexpr int lStates = 64;
inline constexpr int mStates = 64;
inline constexpr int dStates = 256;

inline constexpr std::uint32_t maxLValue = 315;
inline constexpr std::uint32_t maxMValue = 2359;
inline constexpr std::uint32_t maxDValue = 262139;

// What a block may hold, so that any decoder's fixed buffers suffice.
inline constexpr std::uint32_t literalsPerBlock = 40000;
inline constexpr std::uint32_t matchesPerBlock = 10000;

// Sizes of the fixed block headers.
inline constexpr std::size_t v1HeaderSize = 772;
inline constexpr std::size_t v2FixedHeaderSize = 32;

// Offsets of each table inside the 360 frequencies of a header.
inline constexpr int lFrequencyOffset = 0;
inline constexpr int mFrequencyOffset = lSymbols;
inline constexpr int dFrequencyOffset = lSymbols + mSymbols;
inline constexpr int literalFrequencyOffset = lSymbols + mSymbols + dSymbols;

// Extra bits and base value of each L, M and D symbol: a value is its
// symbol's base plus that many raw bits.
inline constexpr std::array<std::uint8_t, lSymbols> lExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<std::uint8_t, mSymbols> mExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};

constexpr std::array<std::uint8_t, dSymbols> makeDExtraBits() {
    // Four symbols without extra bits, then four for each count 1...15.
    std::array<std::uint8_t, dSymbols> bits{};
    for (int i = 0; i < dSymbols; ++i) bits[i] = static_cast<std::uint8_t>(i / 4);
    return bits;
}
inline constexpr std::array<std::uint8_t, dSymbols> dExtraBits = makeDExtraBits();

template <std::size_t N>
constexpr std::array<std::uint32_t, N> makeBases(const std::array<std::uint8_t, N>& extra) {
    std::array<std::uint32_t, N> base{};
    for (std::size_t i = 1; i < N; ++i) base[i] = base[i - 1] + (1u << extra[i - 1]);
    return base;
}
inline constexpr std::array<std::uint32_t, lSymbols> lBase = makeBases(lExtraBits);
inline constexpr std::array<std::uint32_t, mSymbols> mBase = makeBases(mExtraBits);
inline constexpr std::array<std::uint32_t, dSymbols> dBase = makeBases(dExtraBits);

static_assert(lBase[lSymbols - 1] + (1u << lExtraBits[lSymbols - 1]) - 1 == maxLValue);
static_assert(mBase[mSymbols - 1] + (1u << mExtraBits[mSymbols - 1]) - 1 == maxMValue);
static_assert(dBase[dSymbols - 1] + (1u << dExtraBits[dSymbols - 1]) - 1 == maxDValue);

inline std::uint32_t loadLe32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline std::uint64_t loadLe64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}
inline void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    std::memcpy(out.data() + at, &v, 8);
}

// ---------------------------------------------------------------------------
// Bit streams. The encoder appends bits from the low end of each byte
// upwards; the decoder takes them back from the far end, so it meets the
// values in the reverse order of writing. Encoders therefore write a block's
// symbols last to first.

class ForwardBitWriter {
public:
    explicit ForwardBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Appends the low `count` bits of `bits` (count <= 32).
    void push(std::uint64_t bits, unsigned count) {
        accumulator_ |= bits << pending_;
        pending_ += count;
        if (pending_ >= 32) {
            appendLe32(out_, static_cast<std::uint32_t>(accumulator_));
            accumulator_ >>= 32;
            pending_ -= 32;
        }
    }

    // Writes the last partial byte. Returns the number of unused (zero) bits
    // at the top of that byte as a value in -7...0, as block headers store it.
    int finish() {
        int pending = static_cast<int>(pending_);
        while (pending > 0) {
            out_.push_back(static_cast<std::uint8_t>(accumulator_));
            accumulator_ >>= 8;
            pending -= 8;
        }
        accumulator_ = 0;
        pending_ = 0;
        return pending;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t accumulator_ = 0;
    unsigned pending_ = 0;
};

// Reads a stream written by ForwardBitWriter from its end. Never reads
// outside the bytes it was given: asking for more bits than remain marks the
// reader as overrun and yields zeros. Bits are buffered in a word; callers
// refill() before each group of pulls (up to 56 bits per refill).
class BackwardBitReader {
public:
    // `unusedBits` is the header's value in -7...0. Fails when it is out of
    // range or the unused bits of the last byte are not zero.
    bool reset(std::span<const std::uint8_t> bytes, int unusedBits) {
        begin_ = bytes.data();
        next_ = bytes.data() + bytes.size();
        accumulator_ = 0;
        available_ = 0;
        overrun_ = false;
        if (unusedBits > 0 || unusedBits < -7) return false;
        if (bytes.empty()) return unusedBits == 0;
        const unsigned unused = static_cast<unsigned>(-unusedBits);
        if ((bytes.back() >> (8 - unused)) != 0) return false;
        refill();
        available_ -= unused;
        return true;
    }

    // Tops the buffer up to at least 56 bits, or to what is left.
    void refill() {
        if (next_ - begin_ >= 8) {
            unsigned bytes = (63 - available_) >> 3;
            if (bytes == 0) return;
            next_ -= bytes;
            accumulator_ = (accumulator_ << (8 * bytes)) | (loadLe64(next_ + bytes - 8) >> (64 - 8 * bytes));
            available_ += 8 * bytes;
        } else {
            while (available_ <= 55 && next_ > begin_) {
                accumulator_ = (accumulator_ << 8) | *--next_;
                available_ += 8;
            }
        }
    }

    // The next `count` bits (count <= 32), the first written bit lowest.
    std::uint32_t pull(unsigned count) {
        if (count > available_) [[unlikely]] {
            overrun_ = true;
            available_ = 0;
            return 0;
        }
        available_ -= count;
        return static_cast<std::uint32_t>((accumulator_ >> available_) & ((std::uint64_t{1} << count) - 1));
    }

    bool overrun() const { return overrun_; }

private:
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* next_ = nullptr;  // bytes below this are not yet buffered
    std::uint64_t accumulator_ = 0;       // the low `available_` bits are unread
    unsigned available_ = 0;
    bool overrun_ = false;
};

// ---------------------------------------------------------------------------
// Decoding tables. A symbol of frequency f owns f consecutive states, the
// symbols in increasing order. Leaving a state reads `bits` bits and adds
// them to `delta`, which gives the next state.

struct LiteralDecoderEntry {
    std::uint8_t bits;
    std::uint8_t symbol;
    std::uint16_t delta;
};

struct ValueDecoderEntry {
    std::uint8_t totalBits;  // state bits followed by the value's extra bits
    std::uint8_t extraBits;
    std::uint16_t delta;
    std::uint32_t base;
};

// The sum of a table's frequencies.
std::uint32_t frequencySum(std::span<const std::uint16_t> frequencies);

// Both builders need frequencies that sum to exactly `states` (a power of
// two), so that every state of the table is defined; false otherwise.
bool buildLiteralDecoder(std::span<const std::uint16_t> frequencies, int states,
                         LiteralDecoderEntry* table);
bool buildValueDecoder(std::span<const std::uint16_t> frequencies, int states,
                       const std::uint8_t* extraBits, const std::uint32_t* bases,
                       ValueDecoderEntry* table);

// ---------------------------------------------------------------------------
// Encoding.

// Scales symbol counts to frequencies that sum to `states`, every counted
// symbol keeping at least 1, chosen to keep the coded size small. All zero
// when nothing was counted.
void normalizeCounts(std::span<const std::uint32_t> counts, int states,
                     std::span<std::uint16_t> frequencies);

struct EncoderSymbol {
    std::uint32_t threshold = 0;  // frequency << shift
    std::uint16_t firstState = 0;
    std::uint16_t frequency = 0;
    std::uint8_t shift = 0;
};

// Encoding tables for normalized frequencies (summing to `states`).
void buildEncoder(std::span<const std::uint16_t> frequencies, int states,
                  std::span<EncoderSymbol> table);

// One encoding step: from the state the decoder must reach next, the state
// it must be in to emit `symbol`, and the bits that lead from one to the
// other (returned with their count).
struct EncodedStep {
    std::uint32_t bits;
    unsigned count;
};
inline EncodedStep encodeStep(std::uint32_t& state, const EncoderSymbol& symbol, int states) {
    std::uint32_t x = state + static_cast<std::uint32_t>(states);
    unsigned count = x >= symbol.threshold ? symbol.shift : symbol.shift - 1u;
    EncodedStep step{x & ((1u << count) - 1u), count};
    state = symbol.firstState + (x >> count) - symbol.frequency;
    return step;
}

// ---------------------------------------------------------------------------
// The frequency tables of a v2 header: 360 values (L, M, D, literals), each
// in a variable-length code of 2 to 14 bits, packed from the low bit up.

void writeFrequencies(std::span<const std::uint16_t, frequencyCount> frequencies,
                      std::vector<std::uint8_t>& out);
// Reads the tables from exactly the given bytes; an empty span means all
// frequencies are zero. False when the bytes do not hold exactly 360 values.
bool readFrequencies(std::span<const std::uint8_t> bytes,
                     std::span<std::uint16_t, frequencyCount> frequencies);

// Symbol of an L, M or D value (the value must be within range). Inline
// table lookups: the encoder asks for every command.
template <std::size_t N, std::size_t Values>
constexpr std::array<std::uint8_t, Values> makeSymbolTable(const std::array<std::uint32_t, N>& bases) {
    std::array<std::uint8_t, Values> table{};
    std::size_t symbol = 0;
    for (std::size_t value = 0; value < Values; ++value) {
        while (symbol + 1 < N && bases[symbol + 1] <= value) ++symbol;
        table[value] = static_cast<std::uint8_t>(symbol);
    }
    return table;
}
inline constexpr auto lSymbolTable = makeSymbolTable<lSymbols, maxLValue + 1>(lBase);
inline constexpr auto mSymbolTable = makeSymbolTable<mSymbols, maxMValue + 1>(mBase);

inline std::uint8_t lSymbolOf(std::uint32_t value) {
    return lSymbolTable[value];
}
inline std::uint8_t mSymbolOf(std::uint32_t value) {
    return mSymbolTable[value];
}
inline std::uint8_t dSymbolOf(std::uint32_t value) {
    if (value < 4) return static_cast<std::uint8_t>(value);
    // Symbols 4e...4e+3 carry e extra bits and start at 4 * 2^e - 4.
    const unsigned e = static_cast<unsigned>(std::bit_width(value + 4)) - 3;
    return static_cast<std::uint8_t>(4 * e + ((value + 4 - (4u << e)) >> e));
}

} // namespace tavrick::lzfse
