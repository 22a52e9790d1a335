/*
 * Places the curve and the present state in a chart of a given size and puts them into words.
 * floor() decides the fans' lowest speed for both the dot and the tooltip, so the two agree.
 */
#include "ModuleViews/Fans/FanCurveChartModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Support/AccessibleView.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

// Temperatures beyond the chart's range land on its edges. NaN is sorted out first because
// std::clamp would pass it through. A value halfway between lowest and highest gives half the
// width.
double FanCurveChartModel::x(double celsius, double width) {
    const double held = std::isnan(celsius) ? lowest : std::clamp(celsius, lowest, highest);
    return width * (held - lowest) / (highest - lowest);
}

// Leaves half a dot free on each side, so a dot at the edge of the range is not cut off. A size
// smaller than the dot gives an empty area, not a negative one.
QRectF FanCurveChartModel::plot(QSizeF size) {
    const double inset = dotSize / 2;
    return QRectF(inset, inset, std::max(0.0, size.width() - 2 * inset), std::max(0.0, size.height() - 2 * inset));
}

// Four points: flat along the bottom to the start, a straight rise to the full temperature, then
// flat along the top. y grows downwards, so bottom() is the lowest speed.
std::vector<QPointF> FanCurveChartModel::curvePoints(QSizeF size) const {
    const QRectF area = plot(size);
    const double w = area.width();
    const double left = area.left();
    return {QPointF(left, area.bottom()), QPointF(left + x(curve.start, w), area.bottom()),
            QPointF(left + x(curve.full, w), area.top()), QPointF(area.right(), area.top())};
}

// A level in the model goes before the one worked out from the curve. 1.3 becomes 1, while NaN and
// infinity both become 0.
std::optional<double> FanCurveChartModel::floor() const {
    if (!temperature) return std::nullopt;
    double value = level ? *level : curve.level(*temperature);
    // A floor that is not a number shows at the bottom; the chart's range is 0…1.
    if (!std::isfinite(value)) value = 0;
    return std::clamp(value, 0.0, 1.0);
}

std::optional<QPointF> FanCurveChartModel::dot(QSizeF size) const {
    const auto shown = floor();
    if (!shown) return std::nullopt;
    const QRectF area = plot(size);
    // floor() has a value only when temperature has one, so it can be read here. In an area 40
    // high, a floor of 0.25 lies 30 below the top.
    return QPointF(area.left() + x(*temperature, area.width()), area.top() + area.height() * (1 - *shown));
}

QString FanCurveChartModel::toolTip(bool fahrenheit) const {
    const auto shown = floor();
    if (!shown) return {};
    return QCoreApplication::translate("FanCurveChart", "Now %1: the fans at least %2 of their range",
                                       "Tooltip of the Fan Boost curve: the temperature now and the lowest speed "
                                       "the fans get there, as a share of their range")
        .arg(formatTemperature(temperature, fahrenheit, false), formatPercent(*shown, 0));
}

// Without a temperature the tooltip is empty, and only the curve's two points are left to read.
QString FanCurveChartModel::accessibleName(bool fahrenheit) const {
    const QString points =
        QCoreApplication::translate("FanCurveChart", "Fan Boost curve: rises from %1, full speed at %2",
                                    "What a screen reader reads of the Fan Boost chart: the curve's start and "
                                    "full-speed temperatures")
            .arg(formatTemperature(curve.start, fahrenheit, false), formatTemperature(curve.full, fahrenheit, false));
    return joinedForReading({points, toolTip(fahrenheit)});
}

} // namespace tavrick
