#pragma once

#include "Dashboard/TimeScale.h"
#include "History/HistorySlice.h"
#include "History/Metric.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

// The value texts of the look-back charts and rows. Each writes its number
// in the current locale, without grouping; a value that is not finite gives
// the dash.

// "<traffic>/s": bytes per second in steps of 1000.
QString rateText(double bytesPerSecond);
// "<n> W": two decimals below 10 W in magnitude, else one.
QString wattsText(double watts);
// "<n> ms" of seconds: one decimal below 10 ms, else none.
QString roundTripText(double seconds);
// "<n> rpm", no decimals.
QString fanSpeedText(double rpm);
// A share as a percent with one decimal; above 1 is written as 1.
QString healthText(double share);
// The short temperature "<n>°" of degrees Celsius, in Fahrenheit when the
// unit setting says "fahrenheit", no decimals.
QString lookBackTemperatureText(double celsius, const QString& unitName);

// The first and last values of a series of the slice; none when the slice
// holds no such series or it has no points.
std::optional<std::pair<double, double>> seriesEnds(const Metric& metric, const HistorySlice& slice);

// The subtitle under a look-back page's title: the slice's step, and where
// its recording starts when that lies more than three steps into the span.
QString resolutionText(const HistorySlice& slice);
// The step alone: "Every minute", "Every 5 minutes", "Every hour" …
QString stepText(double step);
// The line above the battery health chart; empty when nothing applies.
QString batteryHistoryText(const HistorySlice& slice);
// The label of an accessory battery's series.
QString accessorySeriesName(const std::string& accessory, const std::string& part);

// Plain code-point order of two texts after canonical normalisation: cluster
// and accessory names are listed in this order.
bool isStringOrdered(const std::string& a, const std::string& b);
void sortAccessoryPairs(std::vector<std::pair<std::string, std::string>>& pairs);

// Whether a span is long: more than one day.
bool isLongSpan(const HistorySlice& slice);

// The stepper's tooltips: by scale, or "The span before/after" for a custom range.
QString earlierToolTip(TimeScale scale, bool custom);
QString laterToolTip(TimeScale scale, bool custom);
QString nowToolTip();

} // namespace tavrick
