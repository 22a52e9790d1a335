/*
 * Formats the short whole-number labels of chart scales, with the missing-value text for readings
 * out of range.
 */
#include "Components/Formatting/ChartLabels.h"

#include "Components/Formatting/NumberFormat.h"

#include <QCoreApplication>

namespace tavrick {

QString formatWholeWatts(double watts) {
    const std::optional<double> shown = sensible(Quantity::watts, watts);
    return QCoreApplication::translate("ChartLabels", "%1 W",
                                       "Whole watts on the scale and in the pointer's inspector of a power chart")
        .arg(shown ? formatPlainNumber(*shown, 0) : missingValueText());
}

// The range is one of Celsius values, so the check comes before the conversion. In Fahrenheit 52
// becomes 125.6 and reads "126°".
QString shortTemperatureLabel(double celsius, bool fahrenheit) {
    if (!isSensible(Quantity::celsius, celsius)) return missingValueText();
    const double shown = fahrenheit ? celsius * 9 / 5 + 32 : celsius;
    return QCoreApplication::translate("ChartLabels", "%1°",
                                       "A whole temperature on a chart's scale, without its unit letter")
        .arg(formatPlainNumber(shown, 0));
}

} // namespace tavrick
