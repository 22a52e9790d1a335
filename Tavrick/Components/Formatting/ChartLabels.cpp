#include "Components/Formatting/ChartLabels.h"

#include "Components/Formatting/NumberFormat.h"

#include <QCoreApplication>

#include <cmath>

namespace tavrick {

QString formatWholeWatts(double watts) {
    return QCoreApplication::translate("ChartLabels", "%1 W",
                                       "Whole watts on the scale and in the pointer's inspector of a power chart")
        .arg(std::isfinite(watts) ? formatPlainNumber(watts, 0) : missingValueText());
}

QString shortTemperatureLabel(double celsius, bool fahrenheit) {
    if (!std::isfinite(celsius)) return missingValueText();
    const double shown = fahrenheit ? celsius * 9 / 5 + 32 : celsius;
    return QCoreApplication::translate("ChartLabels", "%1°",
                                       "A whole temperature on a chart's scale, without its unit letter")
        .arg(formatPlainNumber(shown, 0));
}

} // namespace tavrick
