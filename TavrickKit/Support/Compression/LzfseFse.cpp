/*
 * Turns symbol counts into frequencies, expands frequencies into the tables that code and decode a
 * stream, and packs them into bytes and back. On the encoding side normalizeCounts scales the
 * counts, and its result feeds both buildEncoder and writeFrequencies. On the decoding side
 * readFrequencies restores the values and the two decoder builders expand them. Both sides give
 * each symbol a run of consecutive states in increasing symbol order and take their shift from
 * shiftFor, so a change to either must be mirrored in the other. Nothing is kept between calls.
 */
#include "Support/Compression/LzfseFse.h"

#include <algorithm>
#include <cmath>

namespace tavrick::lzfse {

std::uint32_t frequencySum(std::span<const std::uint16_t> frequencies) {
    std::uint32_t sum = 0;
    for (std::uint16_t f : frequencies) sum += f;
    return sum;
}

namespace {

// The shift that brings a frequency f into [states, 2 * states).
unsigned shiftFor(std::uint32_t frequency, int states) {
    // For f = 3 and 64 states this is 30 - 25 = 5, and 3 << 5 = 96 lies in [64, 128). It needs 1
    // <= f <= states and a power of two for states; a larger f would make the difference negative
    // and wrap.
    return static_cast<unsigned>(std::countl_zero(frequency) -
                                 std::countl_zero(static_cast<std::uint32_t>(states)));
}

// Walks the states of every symbol. For the j-th state of a symbol of
// frequency f, the encoder's value x = f + j is shifted left so that it lands
// in [states, 2 * states); the low values of x need one bit more than the
// high ones.
template <typename Entry>
bool forEachState(std::span<const std::uint16_t> frequencies, int states, Entry entry) {
    // An exact sum keeps `state` inside the table, leaves no entry undefined and bounds each f by
    // `states`, as shiftFor requires.
    if (frequencySum(frequencies) != static_cast<std::uint32_t>(states)) return false;
    int state = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        std::uint32_t f = frequencies[symbol];
        if (f == 0) continue;
        unsigned k = shiftFor(f, states);
        // The first j0 states read k bits, the rest k - 1. With f = 3 and 64 states, k = 5 and j0
        // = 4 - 3 = 1: state 0 reads 5 bits from delta 32, the other two read 4 bits from deltas 0
        // and 16, so together they reach each of the 64 next states once. When f is a power of two
        // j0 equals f, so k - 1 is not used even for k = 0.
        std::uint32_t j0 = ((2u * static_cast<std::uint32_t>(states)) >> k) - f;
        for (std::uint32_t j = 0; j < f; ++j, ++state) {
            if (j < j0)
                entry(state, symbol, k, ((f + j) << k) - static_cast<std::uint32_t>(states));
            else
                entry(state, symbol, k - 1, (j - j0) << (k - 1));
        }
    }
    return true;
}

} // namespace

bool buildLiteralDecoder(std::span<const std::uint16_t> frequencies, int states,
                         LiteralDecoderEntry* table) {
    return forEachState(frequencies, states,
                        [&](int state, std::size_t symbol, unsigned bits, std::uint32_t delta) {
                            table[state] = LiteralDecoderEntry{static_cast<std::uint8_t>(bits),
                                                               static_cast<std::uint8_t>(symbol),
                                                               static_cast<std::uint16_t>(delta)};
                        });
}

bool buildValueDecoder(std::span<const std::uint16_t> frequencies, int states,
                       const std::uint8_t* extraBits, const std::uint32_t* bases,
                       ValueDecoderEntry* table) {
    return forEachState(frequencies, states,
                        [&](int state, std::size_t symbol, unsigned bits, std::uint32_t delta) {
                            // State bits and extra bits are counted together so that one pull can
                            // fetch both; the value's offset from its base is in the low extraBits
                            // of the result, as the encoder packs it.
                            table[state] = ValueDecoderEntry{
                                static_cast<std::uint8_t>(bits + extraBits[symbol]),
                                extraBits[symbol], static_cast<std::uint16_t>(delta),
                                bases[symbol]};
                        });
}

void normalizeCounts(std::span<const std::uint32_t> counts, int states,
                     std::span<std::uint16_t> frequencies) {
    std::fill(frequencies.begin(), frequencies.end(), std::uint16_t{0});
    std::uint64_t total = 0;
    std::size_t used = 0;
    std::size_t only = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        total += counts[i];
        if (counts[i] != 0) {
            ++used;
            only = i;
        }
    }
    if (total == 0) return;
    // A lone symbol owns every state, which makes its shift 0, so coding it costs no state bits.
    if (used == 1) {
        frequencies[only] = static_cast<std::uint16_t>(states);
        return;
    }

    // Proportional shares, rounded, at least 1 for every counted symbol...
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) continue;
        // Adding half the divisor rounds to nearest in integers. Counts 100, 1, 1 over 64 states
        // give 63, 1, 1, a sum of 65, and the loop below then takes one state from the first
        // symbol.
        std::uint64_t share = (2 * std::uint64_t{counts[i]} * static_cast<std::uint64_t>(states) + total) /
                              (2 * total);
        frequencies[i] = static_cast<std::uint16_t>(std::max<std::uint64_t>(share, 1));
        sum += frequencies[i];
    }
    // ...then moved one state at a time to where it costs least: a symbol
    // counted c times with frequency f costs about c * log2(states / f) bits.
    while (sum > states) {
        std::size_t best = counts.size();
        double bestLoss = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // A counted symbol must keep one state or it could not be coded. There is a candidate
            // as long as no more than `states` symbols were counted.
            if (frequencies[i] <= 1) continue;
            double loss = counts[i] * (std::log2(frequencies[i]) - std::log2(frequencies[i] - 1.0));
            if (best == counts.size() || loss < bestLoss) {
                best = i;
                bestLoss = loss;
            }
        }
        --frequencies[best];
        --sum;
    }
    while (sum < states) {
        std::size_t best = counts.size();
        double bestGain = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // Uncounted symbols stay at 0, which also keeps log2 away from zero. Counts 1, 1, 1
            // over 64 states round to 21 each, and the spare state goes to the first, as ties keep
            // the lowest index.
            if (counts[i] == 0) continue;
            double gain = counts[i] * (std::log2(frequencies[i] + 1.0) - std::log2(frequencies[i]));
            if (best == counts.size() || gain > bestGain) {
                best = i;
                bestGain = gain;
            }
        }
        ++frequencies[best];
        ++sum;
    }
}

void buildEncoder(std::span<const std::uint16_t> frequencies, int states,
                  std::span<EncoderSymbol> table) {
    std::uint32_t first = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        std::uint32_t f = frequencies[symbol];
        EncoderSymbol entry;
        // A symbol with frequency 0 keeps an all-zero entry and must not be passed to encodeStep,
        // which would give a state outside the table.
        if (f != 0) {
            unsigned k = shiftFor(f, states);
            // encodeStep drops k bits from x at or above this threshold and k - 1 below it,
            // leaving a value in [f, 2f). For f = 3 and 64 states the threshold is 96: x = 100
            // drops 5 bits and leaves 3, the symbol's first state.
            entry.threshold = f << k;
            entry.firstState = static_cast<std::uint16_t>(first);
            entry.frequency = static_cast<std::uint16_t>(f);
            entry.shift = static_cast<std::uint8_t>(k);
        }
        table[symbol] = entry;
        first += f;
    }
}

namespace {

// The variable-length code of one frequency, returned as (bits, count):
//   0 -> 00, 1 -> 10 (2 bits)      2 -> 001, 3 -> 101 (3 bits)
//   4...7 -> xx011 (5 bits)        8...23 -> xxxx0111 (8 bits)
//   24...1047 -> 10 bits then 1111 (14 bits)
// (bit strings written from the high end; the low bits come first.)
std::pair<std::uint32_t, unsigned> frequencyCode(std::uint32_t value) {
    if (value == 0) return {0, 2};
    if (value == 1) return {2, 2};
    if (value == 2) return {1, 3};
    if (value == 3) return {5, 3};
    if (value < 8) return {3 | ((value - 4) << 3), 5};
    if (value < 24) return {7 | ((value - 8) << 4), 8};
    return {15 | ((value - 24) << 4), 14};
}

// Inverse of frequencyCode. The low bits alone settle the length, so every pattern decodes to
// something and the caller must check that enough bits were present. The pattern 1101111 ends in
// 1111 and gives 24 + 6 = 30.
std::pair<std::uint32_t, unsigned> decodeFrequency(std::uint32_t bits) {
    switch (bits & 3) {
    case 0: return {0, 2};
    case 2: return {1, 2};
    default: break;
    }
    if ((bits & 7) == 1) return {2, 3};
    if ((bits & 7) == 5) return {3, 3};
    if ((bits & 7) == 3) return {4 + ((bits >> 3) & 3), 5};
    if ((bits & 15) == 7) return {8 + ((bits >> 4) & 15), 8};
    return {24 + ((bits >> 4) & 1023), 14};
}

} // namespace

void writeFrequencies(std::span<const std::uint16_t, frequencyCount> frequencies,
                      std::vector<std::uint8_t>& out) {
    std::uint64_t accumulator = 0;
    unsigned pending = 0;
    for (std::uint16_t f : frequencies) {
        // The cap keeps the value within the ten bits of the longest code; frequencies from
        // normalizeCounts, at most 1024, are unaffected.
        auto [bits, count] = frequencyCode(std::min<std::uint32_t>(f, 1047));
        accumulator |= std::uint64_t{bits} << pending;
        pending += count;
        while (pending >= 8) {
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            pending -= 8;
        }
    }
    if (pending > 0) out.push_back(static_cast<std::uint8_t>(accumulator));
}

bool readFrequencies(std::span<const std::uint8_t> bytes,
                     std::span<std::uint16_t, frequencyCount> frequencies) {
    if (bytes.empty()) {
        std::fill(frequencies.begin(), frequencies.end(), std::uint16_t{0});
        return true;
    }
    std::uint64_t accumulator = 0;
    unsigned available = 0;
    std::size_t next = 0;
    for (auto& f : frequencies) {
        // Stopping above 56 bits keeps the shift below 64 and the new byte within the word.
        while (available <= 56 && next < bytes.size()) {
            accumulator |= std::uint64_t{bytes[next++]} << available;
            available += 8;
        }
        auto [value, count] = decodeFrequency(static_cast<std::uint32_t>(accumulator));
        // Past the end of the bytes the accumulator supplies zeros, which would decode as valid
        // codes; this check rejects them. Entries already stored remain changed on failure.
        if (count > available) return false;
        f = static_cast<std::uint16_t>(value);
        accumulator >>= count;
        available -= count;
    }
    // The tables must fill the given bytes, with less than a byte left over.
    return next == bytes.size() && available < 8;
}

} // namespace tavrick::lzfse
