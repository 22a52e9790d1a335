#pragma once

#include "Style/ThemeColor.h"
#include "Fans/FanCurve.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// The Fan Boost curve across 30 to 105 °C: no floor up to the start, a
// straight rise to the full range at the full temperature, then full; a dot
// where the machine is now.
struct FanCurveChartModel {
    static constexpr double lowest = 30;
    static constexpr double highest = 105;
    static constexpr double dotSize = 7;
    static constexpr double lineWidth = 1.5;
    static constexpr double cornerRadius = 4;

    FanCurve curve;
    std::optional<double> temperature;
    std::optional<double> level;

    // Where a temperature lies across a plot `width` wide (NaN on the left).
    static double x(double celsius, double width);
    // The plot within a chart of `size`: inset by half the dot on every side,
    // so a dot at an edge or a corner is drawn whole.
    static QRectF plot(QSizeF size);
    // The curve's four corners in the chart, from the bottom-left of the plot
    // to its top-right.
    std::vector<QPointF> curvePoints(QSizeF size) const;
    // The floor at the temperature: the helper's level when given, else the
    // curve's; nothing without a temperature.
    std::optional<double> floor() const;
    // The dot's centre in the chart, when there is a temperature.
    std::optional<QPointF> dot(QSizeF size) const;
    // "Now 64 °C: the fans at least 20 % of their range", or empty.
    QString toolTip(bool fahrenheit) const;
    // What a screen reader reads of the chart: the curve's temperatures and,
    // with a temperature, where the machine is on it.
    QString accessibleName(bool fahrenheit) const;
};

} // namespace tavrick
