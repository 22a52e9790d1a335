#pragma once

#include <QString>

namespace tavrick {

// The whole watts of a chart's scale and inspector ("12 W"); the dash for a
// value outside the range of `watts`.
QString formatWholeWatts(double watts);

// A temperature on a chart's scale: whole degrees in the unit shown, then
// "°" ("52°"); the dash for a value outside the range of `celsius`.
QString shortTemperatureLabel(double celsius, bool fahrenheit);

} // namespace tavrick
