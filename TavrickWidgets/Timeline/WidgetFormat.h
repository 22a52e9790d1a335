#pragma once

#include "Readings/QuantityBounds.h"

#include <QString>

#include <optional>

namespace tavrick::widgets {

// The widgets' own short number texts: fractions, bytes, watts, watt-hours
// and degrees, in the current locale without grouping separators. A value
// that cannot be shown, or that is outside its quantity's range
// (Readings/QuantityBounds, as in the application), is one en dash. They
// differ from the application's formatters on purpose (fewer decimals, to
// fit a widget).
namespace WidgetFormat {

// The text of a value that cannot be shown: "–".
QString missing();

// The number with exactly `fractionDigits` decimals (0 to 20); a value that
// is not finite, or past what any quantity reaches (`isShowable`), gives
// the dash, as in the application.
QString number(double value, int fractionDigits);
// The locale's percent text of a share with no decimals (0.24: "24%"); a
// `fraction` within rounding of 0...1 is held to them, shares of `cores`
// pass 100 %.
QString percent(std::optional<double> share, Quantity quantity = Quantity::fraction);
// Bytes in B, KB, MB, GB or TB by steps of `base` (1000 or 1024; anything
// else counts as 1000): one decimal above B while below 100, else none.
// Steps of 1024 are memory (`memoryBytes`), of 1000 any other `bytes`.
QString bytes(std::optional<double> value, double base);
// Energy spent over `seconds`: "1.25 Wh", "12 Wh", two decimals below 10,
// else none; the dash past what 10 kW adds up to over them
// (`isSensibleTotal`, as in the application).
QString wattHours(double value, double seconds);
// Degrees Celsius shown in Celsius or Fahrenheit, "58°", no scale letter.
QString degrees(std::optional<double> celsiusValue, bool celsius);
// "4.2 W", "14 W": one decimal below 10, else none.
QString watts(std::optional<double> value);
// Bytes per second in steps of 1000: "1.2 MB/s"; "–/s" when missing.
QString rate(std::optional<double> bytesPerSecond);

} // namespace WidgetFormat

} // namespace tavrick::widgets
