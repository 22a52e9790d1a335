#pragma once

// What a real machine can measure of each kind of value. A figure outside
// its kind's range is one the kernel, a driver or a peer got wrong (a
// counter that wrapped, a sensor that reports 1e300, a rate of a negative
// number of bytes): the views show it as missing, the history does not keep
// it and a watched machine's reading drops it. This is the one table of
// those ranges.

#include <cstdint>
#include <optional>

namespace tavrick {

enum class Quantity : std::uint8_t {
    // A share of a whole: 0 to 1 (a load, a charge, memory pressure).
    fraction,
    // A share counted in cores: a process's or an app's CPU, 1 for one
    // whole core.
    cores,
    // A share that may pass its whole: a battery's capacity of its design,
    // an SSD's endurance used (the drive counts up to 255 %), an app's part
    // of the energy a stretch on battery took.
    rating,
    // Degrees Celsius.
    celsius,
    // Power drawn, in watts.
    watts,
    // Power with a sign: a battery's, negative while it discharges.
    signedWatts,
    // An amount of memory: a machine's, its swap, a process's.
    memoryBytes,
    // Any other amount of bytes: a volume's space, traffic, a drive's
    // lifetime writes, a disk's bytes read since boot.
    bytes,
    // Bytes a second.
    byteRate,
    // A network link's speed, in bits a second.
    bitRate,
    // Events a second: packets, reads, page-ins, wake-ups.
    eventRate,
    // A clock, in megahertz.
    megahertz,
    // A fan's speed, in revolutions a minute.
    rpm,
    // A duration or an age, in seconds: an uptime, a sleep, a round trip.
    seconds,
    // Things counted: processes, threads, charge cycles, errors, mAh.
    count,
    // A radio's signal or noise, in dBm.
    signal,
};

struct QuantityBounds {
    double lowest = 0;
    double highest = 0;
};

// The range of a kind of value, both ends included.
QuantityBounds boundsOf(Quantity quantity);

// Whether a value is finite and within its kind's range; NaN never is.
bool isSensible(Quantity quantity, double value);
// The value when it is sensible, else nothing.
std::optional<double> sensible(Quantity quantity, std::optional<double> value);

// A share of a whole may come out of its arithmetic this far past 0 or 1.
inline constexpr double shareRounding = 0.01;
// A share within rounding of 0...1, held to them; nothing for a missing
// share or one further out.
std::optional<double> sensibleShare(std::optional<double> share);

// The largest value any kind of quantity reaches: a drawing that knows no
// kind (a chart's scale) takes what lies past it for a broken figure.
double largestSensible();

// Whether a number can be shown or drawn at all: finite and no further from
// zero than `largestSensible`. The rule under every number text of both
// programs, for what no quantity is known of; one whose quantity is known
// is held to that quantity's range first.
bool isShowable(double value);

// Whether a total over a span of `seconds` is one a rate of the quantity
// `rate` could add up to: between the rate's lowest and its highest times
// the span (an app cannot spend more energy in a week than 10 kW all the
// week long). The total is in the rate's unit times seconds: joules for
// `watts`, bytes for `byteRate`. A span that is not a positive number
// allows nothing.
bool isSensibleTotal(Quantity rate, double total, double seconds);

} // namespace tavrick
