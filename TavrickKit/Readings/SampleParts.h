/*
 * Packs a set of parts into one integer, one bit per part, and does set algebra with bit
 * operations. The algebra methods such as unionWith return a new set, while insert, remove and the
 * form methods change the set in place. Equality, ordering and hashing rest on the raw value
 * alone.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace tavrick {

// What one sampling tick reads. The raw values travel in demands between
// programs and machines, so they never change.
class SampleParts {
public:
    using RawValue = std::int64_t;

    // Only declared here, since the class is still incomplete at this point; the constexpr
    // definitions follow the class.
    static const SampleParts cpu;
    static const SampleParts gpu;
    static const SampleParts power;
    static const SampleParts memory;
    static const SampleParts sensors;
    static const SampleParts battery;
    static const SampleParts disks;
    static const SampleParts volumes;
    static const SampleParts network;
    static const SampleParts processes;
    // Widens sensors to the temperatures outside the named groups; on its own
    // it reads nothing.
    static const SampleParts allSensors;
    static const SampleParts sleep;
    static const SampleParts all;

    constexpr SampleParts() = default;
    // Explicit, so that cpu{1} reaches this constructor: if an integer converted to SampleParts by
    // itself, the braces would pick the initializer-list constructor, which is not constexpr.
    constexpr explicit SampleParts(RawValue raw) : raw_(raw) {}
    SampleParts(std::initializer_list<SampleParts> members);

    constexpr RawValue rawValue() const { return raw_; }

    // True only when all of the member's bits are present, so an empty set is contained in every
    // set; intersects asks for just one shared bit.
    bool contains(SampleParts member) const { return (raw_ & member.raw_) == member.raw_; }
    bool isEmpty() const { return raw_ == 0; }
    bool isSubset(SampleParts other) const { return (raw_ & ~other.raw_) == 0; }
    bool isSuperset(SampleParts other) const { return other.isSubset(*this); }
    bool isDisjoint(SampleParts other) const { return (raw_ & other.raw_) == 0; }
    bool intersects(SampleParts other) const { return !isDisjoint(other); }

    SampleParts unionWith(SampleParts other) const { return SampleParts(raw_ | other.raw_); }
    SampleParts intersection(SampleParts other) const { return SampleParts(raw_ & other.raw_); }
    SampleParts symmetricDifference(SampleParts other) const { return SampleParts(raw_ ^ other.raw_); }
    // Bits of other that are absent here have no effect: 7 without 10 gives 5.
    SampleParts subtracting(SampleParts other) const { return SampleParts(raw_ & ~other.raw_); }

    // Inserts the members; true when any of them was not yet present.
    bool insert(SampleParts member);
    // Removes the members; true when any of them was present.
    bool remove(SampleParts member);
    void formUnion(SampleParts other) { raw_ |= other.raw_; }
    void formIntersection(SampleParts other) { raw_ &= other.raw_; }
    void formSymmetricDifference(SampleParts other) { raw_ ^= other.raw_; }

    SampleParts operator|(SampleParts other) const { return unionWith(other); }
    SampleParts operator&(SampleParts other) const { return intersection(other); }
    SampleParts& operator|=(SampleParts other) { raw_ |= other.raw_; return *this; }

    bool operator==(const SampleParts&) const = default;
    // Orders by number and not by inclusion: gpu (2) is less than power (4) though neither holds
    // the other.
    bool operator<(const SampleParts& other) const { return raw_ < other.raw_; }

private:
    RawValue raw_ = 0;
};


inline constexpr SampleParts SampleParts::cpu{1};
inline constexpr SampleParts SampleParts::gpu{2};
inline constexpr SampleParts SampleParts::power{4};
inline constexpr SampleParts SampleParts::memory{8};
inline constexpr SampleParts SampleParts::sensors{16};
inline constexpr SampleParts SampleParts::battery{32};
inline constexpr SampleParts SampleParts::disks{64};
inline constexpr SampleParts SampleParts::volumes{128};
inline constexpr SampleParts SampleParts::network{256};
inline constexpr SampleParts SampleParts::processes{512};
inline constexpr SampleParts SampleParts::allSensors{1024};
inline constexpr SampleParts SampleParts::sleep{2048};
// The twelve bits from 1 to 2048 together, 4096 - 1; a new part needs a free bit and this value
// raised to include it.
inline constexpr SampleParts SampleParts::all{4095};

} // namespace tavrick

template <>
struct std::hash<tavrick::SampleParts> {
    std::size_t operator()(tavrick::SampleParts parts) const noexcept {
        return std::hash<std::int64_t>()(parts.rawValue());
    }
};
