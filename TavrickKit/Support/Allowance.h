#pragma once

namespace tavrick {

// Goes that refill at a steady rate up to a size: so many at once, then
// one every so many seconds. Times are seconds of a monotonic clock; a time
// before the last one reckoned refills nothing.
class Allowance {
public:
    // Full at `now`. A refill time of 0 or less refills at once.
    Allowance(double size, double refillSeconds, double now) : size_(size), refill_(refillSeconds), left_(size), at_(now) {}

    // The goes left at `now`, refilled, fractions included.
    double available(double now) const;
    // Takes one go when there is one.
    bool take(double now);
    // Seconds from `now` until a go is there; 0 when one is.
    double waitFor(double now) const;

private:
    double size_;
    double refill_;
    double left_;
    double at_;
};

} // namespace tavrick
