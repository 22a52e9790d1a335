#include "Readings/QuantityBounds.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrick {

namespace {

struct Row {
    Quantity quantity;
    QuantityBounds bounds;
};

// Generous: a figure inside a range may be odd, one outside it is broken.
constexpr std::array<Row, 16> table = {{
    {Quantity::fraction, {0, 1}},
    // More cores than any machine has.
    {Quantity::cores, {0, 4096}},
    // 255 % is the most an SSD reports of its endurance used.
    {Quantity::rating, {0, 2.55}},
    {Quantity::celsius, {-50, 150}},
    {Quantity::watts, {0, 10'000}},
    {Quantity::signedWatts, {-10'000, 10'000}},
    // A petabyte of memory.
    {Quantity::memoryBytes, {0, 1e15}},
    // An exabyte: below a 64-bit counter that wrapped (1.8e19).
    {Quantity::bytes, {0, 1e18}},
    // A terabyte a second.
    {Quantity::byteRate, {0, 1e12}},
    {Quantity::bitRate, {0, 1e13}},
    {Quantity::eventRate, {0, 1e9}},
    {Quantity::megahertz, {0, 100'000}},
    {Quantity::rpm, {0, 100'000}},
    // About a century.
    {Quantity::seconds, {0, 3.2e9}},
    {Quantity::count, {0, 1e12}},
    {Quantity::signal, {-150, 0}},
}};

constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].quantity) != i) return false;
    return true;
}
static_assert(tableInOrder(), "one row per quantity, in the order of the enumeration");

} // namespace

QuantityBounds boundsOf(Quantity quantity) {
    const auto index = static_cast<std::size_t>(quantity);
    return index < table.size() ? table[index].bounds : QuantityBounds{};
}

bool isSensible(Quantity quantity, double value) {
    const QuantityBounds bounds = boundsOf(quantity);
    // Written so that NaN is never within.
    return value >= bounds.lowest && value <= bounds.highest;
}

std::optional<double> sensible(Quantity quantity, std::optional<double> value) {
    if (!value || !isSensible(quantity, *value)) return std::nullopt;
    return value;
}

std::optional<double> sensibleShare(std::optional<double> share) {
    if (!share || !(*share >= -shareRounding && *share <= 1 + shareRounding)) return std::nullopt;
    // Adding 0 turns a negative zero into zero, which prints without a sign.
    return std::clamp(*share, 0.0, 1.0) + 0.0;
}

double largestSensible() {
    double largest = 0;
    for (const Row& row : table) largest = std::max({largest, row.bounds.highest, -row.bounds.lowest});
    return largest;
}

bool isShowable(double value) {
    // Written so that NaN never is.
    return std::fabs(value) <= largestSensible();
}

bool isSensibleTotal(Quantity rate, double total, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return false;
    const QuantityBounds bounds = boundsOf(rate);
    return total >= bounds.lowest * seconds && total <= bounds.highest * seconds;
}

} // namespace tavrick
