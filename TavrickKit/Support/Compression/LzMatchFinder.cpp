#include "Support/Compression/LzMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrick::lzfse {

namespace {

constexpr std::size_t minMatch = 4;

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

LzMatchFinder::LzMatchFinder(std::span<const std::uint8_t> input, LzMatchOptions options)
    : input_(input), options_(options) {
    // Tables sized to the input, so small buffers stay cheap.
    unsigned hashBits = std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(input.size())) - 1, 10, 16);
    hashShift_ = 32 - hashBits;
    head_.assign(std::size_t{1} << hashBits, -1);
    std::size_t window = std::bit_ceil(std::size_t{options.maxDistance} + 1);
    std::size_t chainSize = std::min(window, std::bit_ceil(std::max<std::size_t>(input.size(), 16)));
    chain_.reset(new std::int32_t[chainSize]);
    chainMask_ = chainSize - 1;
}

std::uint32_t LzMatchFinder::hashAt(std::size_t position) const {
    return (load32(input_.data() + position) * 2654435761u) >> hashShift_;
}

void LzMatchFinder::insertUpTo(std::size_t position) {
    std::size_t last = std::min(position, input_.size() >= minMatch ? input_.size() - minMatch + 1 : 0);
    std::int32_t* const chain = chain_.get();
    for (; inserted_ < last; ++inserted_) {
        std::uint32_t h = hashAt(inserted_);
        chain[inserted_ & chainMask_] = head_[h];
        head_[h] = static_cast<std::int32_t>(inserted_);
    }
    if (inserted_ < position) inserted_ = position;
}

std::uint32_t LzMatchFinder::matchLength(std::size_t position, std::size_t candidate) const {
    const std::uint8_t* a = input_.data() + position;
    const std::uint8_t* b = input_.data() + candidate;
    std::size_t limit = input_.size() - position;
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) return static_cast<std::uint32_t>(n + (std::countr_zero(diff) >> 3));
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return static_cast<std::uint32_t>(n);
}

std::int64_t LzMatchFinder::score(const Match& match) const {
    // About four bits saved per matched byte, less the bits of the distance;
    // repeating the last distance costs next to nothing. In 64 bits: a match
    // may run for the whole of a piece.
    const int distanceCost = match.distance == lastDistance_ ? 0 : std::bit_width(match.distance);
    return std::int64_t{match.length} * 4 - distanceCost;
}

LzMatchFinder::Match LzMatchFinder::find(std::size_t position, std::int64_t toBeat) {
    Match best;
    if (position + minMatch > input_.size()) return best;
    insertUpTo(position);
    const std::uint8_t* const data = input_.data();
    std::int32_t* const chain = chain_.get();
    const std::uint8_t* const here = data + position;
    const std::uint32_t limit =
        static_cast<std::uint32_t>(std::min<std::size_t>(input_.size() - position, 0x7fffffff));
    // Only a match scoring above `toBeat` is of use to the caller. A match
    // must be longer than the best so far to score higher (candidates come
    // nearest first, so a later one of the same length costs more bits), so
    // `floor` is the length a candidate must pass: one below the shortest
    // that could beat the threshold.
    std::int64_t bestScore = toBeat;
    std::uint32_t floor = toBeat < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(toBeat / 4, limit));
    if (lastDistance_ != 0 && lastDistance_ <= position) {
        std::uint32_t length = matchLength(position, position - lastDistance_);
        if (length >= minMatch && score(Match{length, lastDistance_}) > bestScore) {
            best = Match{length, lastDistance_};
            bestScore = score(best);
            floor = std::max(floor, length);
        }
    }
    const std::uint32_t h = hashAt(position);
    std::int32_t candidate = head_[h];
    for (std::uint32_t tries = options_.maxChain; candidate >= 0 && tries > 0; --tries) {
        const std::size_t distance = position - static_cast<std::size_t>(candidate);
        if (distance == 0 || distance > options_.maxDistance) break;
        const std::uint8_t* there = data + candidate;
        const std::int32_t next = chain[static_cast<std::size_t>(candidate) & chainMask_];
        // Only a candidate that could beat the best is measured.
        if (floor < limit && here[floor] == there[floor] && load32(here) == load32(there)) {
            std::uint32_t length = matchLength(position, static_cast<std::size_t>(candidate));
            Match m{length, static_cast<std::uint32_t>(distance)};
            const std::int64_t s = score(m);
            if (length >= minMatch && s > bestScore) {
                best = m;
                bestScore = s;
                floor = std::max(floor, length);
                if (length >= options_.niceLength || length == limit) break;
            }
        }
        candidate = next;
    }
    chain[position & chainMask_] = head_[h];
    head_[h] = static_cast<std::int32_t>(position);
    inserted_ = position + 1;
    return best;
}

bool LzMatchFinder::next(LzCommand& command) {
    const std::size_t size = input_.size();
    while (position_ + minMatch <= size) {
        Match match = find(position_);
        if (match.length < minMatch) {
            ++position_;
            continue;
        }
        // Lazy evaluation: a better match one byte on is worth a literal.
        while (match.length < options_.lazyLength && position_ + 1 + minMatch <= size) {
            Match later = find(position_ + 1, score(match) + 4);
            if (later.length >= minMatch) {
                ++position_;
                match = later;
                continue;
            }
            break;
        }
        command = LzCommand{static_cast<std::uint32_t>(position_ - literalStart_), match.length,
                            match.distance};
        position_ += match.length;
        literalStart_ = position_;
        lastDistance_ = match.distance;
        return true;
    }
    if (finished_) return false;
    finished_ = true;
    if (literalStart_ >= size) return false;
    command = LzCommand{static_cast<std::uint32_t>(size - literalStart_), 0, 0};
    literalStart_ = size;
    position_ = size;
    return true;
}

} // namespace tavrick::lzfse
