#pragma once

#include <algorithm>

namespace tavrick {

// So many things at once, then one more every `refillSeconds`: what is left
// refills at a steady rate up to `size`. Times are seconds of a monotonic
// clock; the owner keeps size and rate, so a table of many costs two
// numbers each.
struct Allowance {
    double left = 0;
    // When `left` was last reckoned.
    double at = 0;

    // A whole allowance at `now`.
    static Allowance whole(double size, double now) { return Allowance{size, now}; }

    // What is left at `now`, refilled.
    double available(double now, double size, double refillSeconds) const {
        const double refilled = refillSeconds > 0 ? std::max(0.0, now - at) / refillSeconds : size;
        return std::min(size, left + refilled);
    }

    // Takes `count` (one unless said) when there are as many.
    bool take(double now, double size, double refillSeconds, double count = 1) {
        left = available(now, size, refillSeconds);
        at = now;
        if (left < count) return false;
        left -= count;
        return true;
    }

    // Takes one whether there is one or not: what is owed is paid back by
    // the refill before another may be taken (never more than `size` owed).
    void charge(double now, double size, double refillSeconds) {
        left = std::max(-size, available(now, size, refillSeconds) - 1);
        at = now;
    }

    // Gives back one taken before (never past `size`).
    void giveBack(double now, double size, double refillSeconds) {
        left = std::min(size, available(now, size, refillSeconds) + 1);
        at = now;
    }

    // Seconds from `now` until `count` (one unless said) are there (0 when
    // they are).
    double secondsToNext(double now, double size, double refillSeconds, double count = 1) const {
        const double have = available(now, size, refillSeconds);
        if (have >= count) return 0;
        return refillSeconds > 0 ? (count - have) * refillSeconds : 0;
    }
};

} // namespace tavrick
