#include "Dashboard/LookBack/LookBackTexts.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "History/TextOrder.h"
#include "Readings/QuantityBounds.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavrick {
namespace {

const std::vector<HistoryPoint>* seriesOf(const Metric& metric, const HistorySlice& slice) {
    const auto it = slice.values.find(metric);
    if (it == slice.values.end() || it->second.empty()) return nullptr;
    return &it->second;
}

// 0 for what is not a positive finite number; else rounded, halves away
// from zero, and capped so it always fits.
long long wholeCount(double value) {
    if (!std::isfinite(value) || !(value > 0)) return 0;
    return static_cast<long long>(std::llround(std::min(value, 1e9)));
}

} // namespace

QString rateText(double bytesPerSecond) {
    if (!isSensible(Quantity::byteRate, bytesPerSecond)) return missingValueText();
    //: A rate in a look-back chart: %1 an amount of data such as "12 MB"
    return QCoreApplication::translate("LookBack", "%1/s").arg(formatTraffic(bytesPerSecond));
}

QString wattsText(double watts) {
    // A battery's power is negative while it discharges.
    if (!isSensible(Quantity::signedWatts, watts)) return missingValueText();
    //: Power in a look-back chart: %1 the number of watts
    return QCoreApplication::translate("LookBack", "%1 W").arg(formatPlainNumber(watts, std::fabs(watts) < 10 ? 2 : 1));
}

QString roundTripText(double seconds) {
    if (!isSensible(Quantity::seconds, seconds)) return missingValueText();
    //: A round-trip time in a look-back chart: %1 the milliseconds
    return QCoreApplication::translate("LookBack", "%1 ms")
        .arg(formatPlainNumber(seconds * 1000, seconds < 0.01 ? 1 : 0));
}

QString fanSpeedText(double rpm) {
    if (!isSensible(Quantity::rpm, rpm)) return missingValueText();
    //: A fan's speed in a look-back chart: %1 revolutions per minute
    return QCoreApplication::translate("LookBack", "%1 rpm").arg(formatPlainNumber(rpm, 0));
}

QString healthText(double share) {
    // A battery's capacity may pass its design; it reads as full health.
    if (!isSensible(Quantity::rating, share)) return missingValueText();
    return formatPercentTenths(std::min(share, 1.0));
}

QString lookBackTemperatureText(double celsius, const QString& unitName) {
    if (!std::isfinite(celsius)) return missingValueText();
    return formatTemperature(celsius, unitName == QLatin1String("fahrenheit"), true);
}

std::optional<std::pair<double, double>> seriesEnds(const Metric& metric, const HistorySlice& slice) {
    const auto* points = seriesOf(metric, slice);
    if (!points) return std::nullopt;
    return std::pair{points->front().value, points->back().value};
}

QString stepText(double step) {
    if (!(step >= 120)) {
        //: The resolution of a look-back page's charts
        return QCoreApplication::translate("LookBack", "Every minute");
    }
    if (step < 3600) {
        const int minutes = translationCount(static_cast<std::int64_t>(step / 60));
        //: The resolution of a look-back page's charts: %n the minutes between points
        return QCoreApplication::translate("LookBack", "Every %n minutes", nullptr, minutes);
    }
    if (step >= 86400)
        //: The resolution of a look-back page's charts
        return QCoreApplication::translate("LookBack", "Every day");
    if (step == 3600)
        //: The resolution of a look-back page's charts
        return QCoreApplication::translate("LookBack", "Every hour");
    const int hours = translationCount(static_cast<std::int64_t>(step / 3600));
    //: The resolution of a look-back page's charts: %n the hours between points
    return QCoreApplication::translate("LookBack", "Every %n hours", nullptr, hours);
}

QString resolutionText(const HistorySlice& slice) {
    const double step = std::isfinite(slice.step) ? slice.step : 60;
    QString text = stepText(step);
    const std::vector<HistoryPoint>* longest = nullptr;
    for (const auto& [metric, points] : slice.values)
        if (!longest || points.size() > longest->size()) longest = &points;
    if (!longest || longest->empty()) return text;
    const Date first = longest->front().date;
    if (!(first.secondsSince(slice.start) > 3 * step)) return text;
    const Date bucketStart = first.adding(-step / 2);
    const bool shortSpan = slice.end.secondsSince(slice.start) <= 129600;
    const QString when = formatDate(bucketStart, shortSpan ? "jmm" : "MMMdjmm");
    //: Where the look-back page's data begins, after its resolution: %1 a time
    return text + QStringLiteral(" · ") + QCoreApplication::translate("LookBack", "recorded from %1").arg(when);
}

QString batteryHistoryText(const HistorySlice& slice) {
    QStringList parts;
    if (const auto health = seriesEnds(Metric::batteryHealth(), slice)) {
        const auto [start, end] = *health;
        if (std::fabs(end - start) < 0.0005)
            //: Battery health over a span that did not change: %1 a percent
            parts << QCoreApplication::translate("LookBack", "Health %1").arg(healthText(end));
        else
            //: Battery health over a span: %1 at its start, %2 at its end
            parts << QCoreApplication::translate("LookBack", "Health %1 to %2").arg(healthText(start), healthText(end));
    }
    if (const auto capacity = seriesEnds(Metric::batteryCapacity(), slice)) {
        const auto [start, end] = *capacity;
        if (start == end)
            //: A battery's full-charge capacity: %1 milliampere-hours
            parts << QCoreApplication::translate("LookBack", "%1 mAh").arg(formatNumber(end, 0));
        else
            //: A battery's full-charge capacity over a span: %1 at its start, %2 at its end
            parts << QCoreApplication::translate("LookBack", "%1 to %2 mAh")
                         .arg(formatNumber(start, 0), formatNumber(end, 0));
    }
    if (const auto cycles = seriesEnds(Metric::batteryCycles(), slice)) {
        const auto [start, end] = *cycles;
        const long long total = wholeCount(end);
        if (start < end) {
            //: Charge cycles of the battery during a span: %n their number
            const QString during = QCoreApplication::translate("LookBack", "%n cycles", nullptr,
                                                               translationCount(wholeCount(end - start)));
            //: Charge cycles: %1 those of the span such as "12 cycles", %2 the battery's total
            parts << QCoreApplication::translate("LookBack", "%1, %2 in all").arg(during).arg(total);
        } else {
            //: The battery's total charge cycles: %n their number
            parts << QCoreApplication::translate("LookBack", "%n cycles", nullptr, translationCount(total));
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QString accessorySeriesName(const std::string& accessory, const std::string& part) {
    const QString name = QString::fromStdString(accessory);
    if (part == "Main") return name;
    //: The left part of an accessory such as earbuds: %1 the accessory
    if (part == "Left") return QCoreApplication::translate("LookBack", "%1 Left").arg(name);
    //: The right part of an accessory such as earbuds: %1 the accessory
    if (part == "Right") return QCoreApplication::translate("LookBack", "%1 Right").arg(name);
    //: The case of an accessory such as earbuds: %1 the accessory
    if (part == "Case") return QCoreApplication::translate("LookBack", "%1 Case").arg(name);
    return name + QLatin1Char(' ') + QString::fromStdString(part);
}

bool isStringOrdered(const std::string& a, const std::string& b) { return compareText(a, b) < 0; }

void sortAccessoryPairs(std::vector<std::pair<std::string, std::string>>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        const int byName = compareText(a.first, b.first);
        if (byName != 0) return byName < 0;
        return compareText(a.second, b.second) < 0;
    });
}

bool isLongSpan(const HistorySlice& slice) { return slice.end.secondsSince(slice.start) > 86400; }

QString earlierToolTip(TimeScale scale, bool custom) {
    //: Tooltip of the stepper's Earlier button while a custom range is shown
    if (custom) return QCoreApplication::translate("LookBack", "The span before (Ctrl+←)");
    switch (scale) {
    //: Tooltip of the stepper's Earlier button
    case TimeScale::live:
        return QCoreApplication::translate("LookBack", "The 10 minutes before (Ctrl+←)");
    //: Tooltip of the stepper's Earlier button
    case TimeScale::hour:
        return QCoreApplication::translate("LookBack", "The hour before (Ctrl+←)");
    //: Tooltip of the stepper's Earlier button
    case TimeScale::day:
        return QCoreApplication::translate("LookBack", "The day before (Ctrl+←)");
    //: Tooltip of the stepper's Earlier button
    case TimeScale::week:
        return QCoreApplication::translate("LookBack", "The week before (Ctrl+←)");
    //: Tooltip of the stepper's Earlier button
    case TimeScale::month:
        return QCoreApplication::translate("LookBack", "The month before (Ctrl+←)");
    //: Tooltip of the stepper's Earlier button
    case TimeScale::year:
        return QCoreApplication::translate("LookBack", "The year before (Ctrl+←)");
    }
    return {};
}

QString laterToolTip(TimeScale scale, bool custom) {
    //: Tooltip of the stepper's Later button while a custom range is shown
    if (custom) return QCoreApplication::translate("LookBack", "The span after (Ctrl+→)");
    switch (scale) {
    //: Tooltip of the stepper's Later button
    case TimeScale::live:
        return QCoreApplication::translate("LookBack", "The 10 minutes after (Ctrl+→)");
    //: Tooltip of the stepper's Later button
    case TimeScale::hour:
        return QCoreApplication::translate("LookBack", "The hour after (Ctrl+→)");
    //: Tooltip of the stepper's Later button
    case TimeScale::day:
        return QCoreApplication::translate("LookBack", "The day after (Ctrl+→)");
    //: Tooltip of the stepper's Later button
    case TimeScale::week:
        return QCoreApplication::translate("LookBack", "The week after (Ctrl+→)");
    //: Tooltip of the stepper's Later button
    case TimeScale::month:
        return QCoreApplication::translate("LookBack", "The month after (Ctrl+→)");
    //: Tooltip of the stepper's Later button
    case TimeScale::year:
        return QCoreApplication::translate("LookBack", "The year after (Ctrl+→)");
    }
    return {};
}

//: Tooltip of the stepper's Now button
QString nowToolTip() {
    return QCoreApplication::translate("LookBack", "Back to the present (Ctrl+T)");
}

} // namespace tavrick
