#pragma once

#include "Readings/QuantityBounds.h"

#include <QString>

#include <optional>

namespace tavrick {

// The en dash that stands for a value that is missing or cannot be shown.
inline constexpr char16_t missingValueCharacter = u'\u2013';
QString missingValueText();

// The current locale's decimal format with exactly `fractionDigits` digits
// after the separator and no grouping; ties round half to even. The number
// part of every unit text. Not finite, or past what any quantity reaches
// (`largestSensible`): the dash.
QString formatPlainNumber(double value, int fractionDigits);

// The same with the locale's grouping; the dash for missing, not finite or
// past what any quantity reaches. A caller that knows the quantity holds the
// value to it first (`sensible`).
QString formatNumber(std::optional<double> value, int fractionDigits);

// A share of a whole may come out of its arithmetic this far past 0 or 1.
inline constexpr double shareRounding = 0.01;
// A share within rounding of 0...1, held to them; nothing for a missing
// share or one further out.
std::optional<double> sensibleShare(std::optional<double> share);

// A share (1.0 is 100 %) in the locale's percent format; the dash for one
// that is missing or outside its quantity's range. A `fraction` within
// rounding of 0...1 is held to them; the other quantities (`cores`,
// `rating`) print as they are.
QString formatPercent(std::optional<double> share, int fractionDigits, Quantity quantity = Quantity::fraction);
QString formatPercentTenths(double share, Quantity quantity = Quantity::fraction);
QString formatWholePercent(double share, Quantity quantity = Quantity::fraction);

} // namespace tavrick
