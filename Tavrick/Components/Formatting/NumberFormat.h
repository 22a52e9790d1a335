#pragma once

#include <QString>

#include <optional>

namespace tavrick {

// The en dash that stands for a value that is missing or cannot be shown.
inline constexpr char16_t missingValueCharacter = u'\u2013';
QString missingValueText();

// The current locale's decimal format with exactly `fractionDigits` digits
// after the separator and no grouping; ties round half to even. The number
// part of every unit text. Not finite: the dash.
QString formatPlainNumber(double value, int fractionDigits);

// The same with the locale's grouping; the dash for missing or not finite.
QString formatNumber(std::optional<double> value, int fractionDigits);

// A fraction (1.0 is 100 %) in the locale's percent format, not clamped;
// the dash for missing or not finite.
QString formatPercent(std::optional<double> fraction, int fractionDigits);
QString formatPercentTenths(double fraction);
QString formatWholePercent(double fraction);

} // namespace tavrick
