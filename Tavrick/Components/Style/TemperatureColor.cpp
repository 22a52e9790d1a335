#include "Components/Style/TemperatureColor.h"

namespace tavrick {

ThemeColor temperatureColor(double celsius) {
    // Comparisons with NaN are false, so NaN falls through to red.
    if (celsius < 60) return {ColorName::green};
    if (celsius < 80) return {ColorName::yellow};
    if (celsius < 95) return {ColorName::orange};
    return {ColorName::red};
}

} // namespace tavrick
