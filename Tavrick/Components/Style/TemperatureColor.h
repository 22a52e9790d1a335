#pragma once

#include "Style/ThemeColor.h"

namespace tavrick {

// The colour of a temperature in degrees Celsius, whatever unit it is shown
// in: green below 60, yellow below 80, orange below 95, red from 95 on and
// for a value that is not a number.
ThemeColor temperatureColor(double celsius);

} // namespace tavrick
