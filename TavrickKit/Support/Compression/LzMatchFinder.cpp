#include "Support/Compression/LzMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrick::lzfse {

namespace {

constexpr std::size_t minMatch = 4;

// What a literal is weighed at against the score of a match (see score()).
constexpr std::int64_t literalBits = 4;

constexpr std::uint32_t hashMultiplier = 2654435761u;

// How many sequences of a new best match are weighed as the chain to follow.
constexpr std::size_t switchScan = 16;

// Where a search starts with a length to pass: the farthest sequence into
// the position weighed as the first chain.
constexpr std::size_t startScan = 16;

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The link of a position whose sequence did not occur within reach before:
// farther than any distance, so a walk that follows it ends.
constexpr std::uint32_t noLink = 0xffffff;

// Chain links are 24 bits (the farthest distance needs 18), three bytes
// apart, so the table stays small enough for the cache. A link is stored
// with a 4-byte write whose last byte falls on the next entry: positions are
// linked in order, so that entry is always written after, and until then
// belongs to a position out of reach.
std::uint32_t loadLink(const std::uint8_t* chain, std::size_t index) {
    std::uint32_t v;
    std::memcpy(&v, chain + index * 3, 4);
    return v & 0xffffff;
}

// Stores how far back a position's predecessor lies: `noLink` when farther
// than `reach` (an empty head lies beyond every reach).
void storeLink(std::uint8_t* chain, std::size_t index, std::size_t gap, std::size_t reach) {
    const std::uint32_t link = gap <= reach ? static_cast<std::uint32_t>(gap) : noLink;
    std::memcpy(chain + index * 3, &link, 4);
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
    unsigned hashBits = std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(input.size())) - 1, 10, 17);
    hashShift_ = 32 - hashBits;
    // Empty heads point out of reach of every position.
    head_.assign(std::size_t{1} << hashBits, -static_cast<std::int32_t>(options.maxDistance) - 1);
    std::size_t window = std::bit_ceil(std::size_t{options.maxDistance} + 1);
    std::size_t chainSize = std::min(window, std::bit_ceil(std::max<std::size_t>(input.size(), 16)));
    chain_.reset(new std::uint8_t[chainSize * 3 + 1]);
    chainMask_ = chainSize - 1;
}

inline std::uint32_t LzMatchFinder::hashAt(std::size_t position) const {
    return (load32(input_.data() + position) * hashMultiplier) >> hashShift_;
}

void LzMatchFinder::insertUpTo(std::size_t position) {
    std::size_t last = std::min(position, input_.size() >= minMatch ? input_.size() - minMatch + 1 : 0);
    // The hot loop of long matches: everything in locals, since the stores
    // into the tables might otherwise alias the members.
    const std::uint8_t* const data = input_.data();
    const unsigned shift = hashShift_;
    std::int32_t* const heads = head_.data();
    std::uint8_t* const chain = chain_.get();
    const std::size_t mask = chainMask_;
    const std::size_t reachMax = options_.maxDistance;
    // The heads are far apart: fetch each a few positions ahead.
    constexpr std::size_t ahead = 8;
    for (std::size_t at = inserted_; at < last; ++at) {
        if (at + ahead < last) __builtin_prefetch(heads + ((load32(data + at + ahead) * hashMultiplier) >> shift));
        std::int32_t& head = heads[(load32(data + at) * hashMultiplier) >> shift];
        const std::size_t gap = at - static_cast<std::size_t>(static_cast<std::int64_t>(head));
        storeLink(chain, at & mask, gap, reachMax);
        head = static_cast<std::int32_t>(at);
    }
    inserted_ = std::max(inserted_, position);
}

inline std::size_t LzMatchFinder::gapAt(std::size_t node) const {
    return loadLink(chain_.get(), node & chainMask_);
}

inline void LzMatchFinder::link(std::size_t position, std::uint32_t hash) {
    std::int32_t& head = head_[hash];
    // An empty head lies beyond reach (see the constructor), so one test
    // covers both.
    const std::size_t gap = position - static_cast<std::size_t>(static_cast<std::int64_t>(head));
    storeLink(chain_.get(), position & chainMask_, gap, options_.maxDistance);
    head = static_cast<std::int32_t>(position);
}

inline std::uint32_t LzMatchFinder::matchLength(std::size_t position, std::size_t candidate) const {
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

inline std::int64_t LzMatchFinder::score(const Match& match) const {
    // About four bits saved per matched byte, less the bits of the distance;
    // repeating the last distance costs next to nothing. In 64 bits: a match
    // may run for the whole of a piece.
    const int distanceCost = match.distance == lastDistance_ ? 0 : std::bit_width(match.distance);
    return std::int64_t{match.length} * 4 - distanceCost;
}

LzMatchFinder::Match LzMatchFinder::find(std::size_t position, std::int64_t toBeat) {
    Match best;
    if (position + minMatch > input_.size()) return best;
    // After a match, the positions it covers are linked first: meanwhile,
    // fetch this one's head.
    const std::uint32_t hash = hashAt(position);
    __builtin_prefetch(head_.data() + hash);
    if (inserted_ < position) insertUpTo(position);
    const std::uint8_t* const data = input_.data();
    const std::uint8_t* const here = data + position;
    // The search at the next position nearly always follows: fetch its head
    // while this walk waits on its links. (Going on to fetch that head's
    // link and bytes would make this search wait for the head.)
    if (position + 1 + minMatch <= input_.size()) __builtin_prefetch(head_.data() + hashAt(position + 1));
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
    // Candidates come from the hash chain of the sequence `offset` bytes
    // into the position: `node` is the candidate's place in that chain.
    std::int64_t node = head_[hash];
    std::size_t offset = 0;
    if (floor >= minMatch && floor < limit) {
        // Already bound to pass `floor` (a lazy look, or after the last
        // distance), a candidate must repeat every sequence up to it: start
        // from the farthest one in, if it last occurred farther back. (Only
        // candidates nearer than its offset are passed over; weighing more
        // of the sequences finds no better start, and each costs a load.)
        const std::size_t k = std::min<std::size_t>(floor - (minMatch - 1), startScan);
        const std::int64_t n = head_[hashAt(position + k)];
        if (static_cast<std::int64_t>(position + k) - n > static_cast<std::int64_t>(position) - node) {
            node = n;
            offset = k;
        }
    }
    const std::uint32_t first = load32(here);
    // The walk is bound by the latency of each link, so everything it reads
    // is in locals, and one bound on `node` stands for both "there is a
    // candidate" and "it is within reach".
    const std::uint8_t* const chain = chain_.get();
    const std::size_t mask = chainMask_;
    const std::int64_t reachFloor = static_cast<std::int64_t>(position) - options_.maxDistance;
    auto lowestNode = [&](std::size_t o) {
        return std::max<std::int64_t>(static_cast<std::int64_t>(o), reachFloor + static_cast<std::int64_t>(o));
    };
    std::int64_t lowest = lowestNode(offset);
    // No candidate can beat a match that reaches the end.
    std::uint32_t tries = floor < limit ? options_.maxChain : 0;
    for (;;) {
        // The tight part of the walk: on to the first candidate that could
        // beat the best. Candidates only lie farther back from here on, and
        // a distance costs at least as many bits as it takes, so a candidate
        // must be longer than `need` bytes to score higher: the byte past
        // that and the first four are tested in one go (not two branches).
        // A node lies `offset` bytes past its candidate.
        const std::int64_t start = -static_cast<std::int64_t>(offset);
        const auto nearest = static_cast<std::uint64_t>(static_cast<std::int64_t>(position) - (node + start));
        const std::int64_t need = std::max<std::int64_t>(
            floor, (std::max<std::int64_t>(bestScore, -64) + static_cast<std::int64_t>(std::bit_width(nearest))) >> 2);
        if (need >= limit) break;
        const std::int64_t past = start + need;
        const std::uint8_t hereNeed = here[need];
        std::size_t gap = 0;
        bool hit = false;
        while (tries > 0 && node >= lowest) {
            // The link onwards is loaded first: the walk waits on it, not on
            // the test of this candidate.
            gap = loadLink(chain, static_cast<std::size_t>(node) & mask);
            if ((hereNeed == data[node + past]) & (load32(data + (node + start)) == first)) {
                hit = true;
                break;
            }
            --tries;
            node -= static_cast<std::int64_t>(gap);
        }
        if (!hit) break;
        --tries;
        const std::size_t candidate = static_cast<std::size_t>(node) - offset;
        const std::size_t distance = position - candidate;
        const std::uint32_t length = matchLength(position, candidate);
        const Match m{length, static_cast<std::uint32_t>(distance)};
        const std::int64_t s = score(m);
        if (s > bestScore) {
            best = m;
            bestScore = s;
            floor = std::max(floor, length);
            if (length >= options_.niceLength || length == limit) break;
            // A better candidate must repeat every sequence of this match,
            // so follow the chain of the one that occurred least recently
            // before it: it skips the most candidates that cannot match it.
            // Sequences at or past the position itself are not linked yet.
            // When one never occurred before, no candidate can beat this one.
            const std::size_t last = std::min<std::size_t>({length - minMatch, distance - 1, switchScan});
            // "None" comes out widest. No branches: the winner is hard to
            // predict.
            std::size_t widest = offset;
            std::uint32_t widestKey = static_cast<std::uint32_t>(gap);
            for (std::size_t k = 0; k <= last; ++k) {
                const auto key = loadLink(chain, (candidate + k) & mask);
                const bool wider = key > widestKey;
                widest = wider ? k : widest;
                widestKey = wider ? key : widestKey;
            }
            if (widestKey == noLink) break;
            offset = widest;
            lowest = lowestNode(offset);
            node = static_cast<std::int64_t>(candidate + widest - gapAt(candidate + widest));
            continue;
        }
        node -= static_cast<std::int64_t>(gap);
    }
    link(position, hash);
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
        // Lazy evaluation: a better match one byte on is worth a literal,
        // two bytes on worth two.
        while (match.length < options_.lazyLength && position_ + 1 + minMatch <= size) {
            Match later = find(position_ + 1, score(match) + literalBits);
            if (later.length >= minMatch) {
                ++position_;
                match = later;
                continue;
            }
            if (match.length >= options_.lazyTwoLength || position_ + 2 + minMatch > size) break;
            later = find(position_ + 2, score(match) + 2 * literalBits);
            if (later.length < minMatch) break;
            position_ += 2;
            match = later;
        }
        // A short walk may find a match a byte or two after where it could
        // have started: the literals before it that repeat at the same
        // distance join it.
        const std::uint8_t* const data = input_.data();
        while (position_ > literalStart_ && position_ > match.distance &&
               data[position_ - 1] == data[position_ - 1 - match.distance]) {
            --position_;
            ++match.length;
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
