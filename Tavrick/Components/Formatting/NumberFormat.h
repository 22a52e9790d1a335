#pragma once

#include "Readings/QuantityBounds.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tavrick {

// The en dash that stands for a value that is missing or cannot be shown.
inline constexpr char16_t missingValueCharacter = u'\u2013';
QString missingValueText();

// The current locale's decimal format with exactly `fractionDigits` digits
// after the separator and no grouping; ties round half to even. The number
// part of every unit text. Not finite, or past what any quantity reaches
// (`isShowable`): the dash.
QString formatPlainNumber(double value, int fractionDigits);

// The same with the locale's grouping; the dash for missing, not finite or
// past what any quantity reaches. A caller that knows the quantity holds the
// value to it first (`sensible`).
QString formatNumber(std::optional<double> value, int fractionDigits);

// A count a machine keeps (charge cycles, mAh, sensors) as a plain whole
// number; the dash for a missing one or one outside `count`'s range.
QString formatCount(std::optional<std::int64_t> count);

// A share (1.0 is 100 %) in the locale's percent format; the dash for one
// that is missing or outside its quantity's range. A `fraction` within
// rounding of 0...1 is held to them; the other quantities (`cores`,
// `rating`) print as they are.
QString formatPercent(std::optional<double> share, int fractionDigits, Quantity quantity = Quantity::fraction);
QString formatPercentTenths(double share, Quantity quantity = Quantity::fraction);
QString formatWholePercent(double share, Quantity quantity = Quantity::fraction);

} // namespace tavrick
