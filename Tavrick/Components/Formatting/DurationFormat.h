#pragma once

#include <QString>

#include <optional>

namespace tavrick {

// Abbreviated durations ("2h 5m", "3d 4h", "0m"): whole minutes, shown as
// days and hours from a day on, hours and minutes from an hour on, else
// minutes; zero units are kept. The dash for missing, not finite, negative
// or past a century (`seconds` of Readings/QuantityBounds).
QString formatDuration(std::optional<double> seconds);

// The units one duration formatter shows.
enum class DurationUnits { daysAndHours, hoursAndMinutes, minutes };

// Formats whole minutes in its units, in the current locale's narrow unit
// style. Holds nothing but its units, so one is shared freely.
class DurationFormatter {
public:
    explicit DurationFormatter(DurationUnits units) : units_(units) {}

    DurationUnits units() const { return units_; }
    // Nothing when the locale's data cannot format it.
    std::optional<QString> format(long long wholeMinutes) const;

private:
    DurationUnits units_;
};

// The shared formatter of each unit set, made on first use.
const DurationFormatter& makeDurationFormatter(DurationUnits units);

} // namespace tavrick
