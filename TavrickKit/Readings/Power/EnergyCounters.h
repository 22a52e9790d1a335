#pragma once

#include "Support/JsonFwd.h"

namespace tavrick {

// Whether the chip's energy counters are moving: `moving`, `frozen` for
// `seconds` (they have stood still that long), or `unavailable`.
struct EnergyCounters {
    enum class Kind { moving, frozen, unavailable };

    Kind kind = Kind::unavailable;
    double seconds = 0; // only for `frozen`

    static EnergyCounters moving() { return {Kind::moving, 0}; }
    static EnergyCounters frozen(double seconds) { return {Kind::frozen, seconds}; }
    static EnergyCounters unavailable() { return {Kind::unavailable, 0}; }

    Json toJson() const;
    static EnergyCounters fromJson(const Json& json);
    bool operator==(const EnergyCounters& other) const {
        return kind == other.kind && (kind != Kind::frozen || seconds == other.seconds);
    }
};

} // namespace tavrick
