/*
 * Turns a number of seconds into a short text of one or two units. The value is checked for range,
 * cut to whole minutes and given to the formatter of the units that suit its size, which splits it
 * and lets ICU write the parts. One ICU formatter per thread serves all unit sets, as the units
 * travel with the values. A failure on the way ends as the missing-value text.
 */
#include "Components/Formatting/DurationFormat.h"

#include "Components/Formatting/LocaleText.h"
#include "Components/Formatting/NumberFormat.h"
#include "Readings/QuantityBounds.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/measunit.h>

namespace tavrick {

// Splits by integer division and drops what is smaller than the second unit: 4000 minutes as days
// and hours are 2 days and 18 hours, and the 40 minutes left are not shown.
std::optional<QString> DurationFormatter::format(long long wholeMinutes) const {
    UErrorCode status = U_ZERO_ERROR;
    // Days are whole 24-hour days: the count is of elapsed time, not of
    // calendar days in a time zone.
    long long first = 0;
    long long second = 0;
    // Stays null when only minutes are shown, which leaves the second measure out below.
    icu::MeasureUnit* firstUnit = nullptr;
    icu::MeasureUnit* secondUnit = nullptr;
    switch (units_) {
    case DurationUnits::daysAndHours:
        first = wholeMinutes / 1440;
        second = wholeMinutes % 1440 / 60;
        firstUnit = icu::MeasureUnit::createDay(status);
        secondUnit = icu::MeasureUnit::createHour(status);
        break;
    case DurationUnits::hoursAndMinutes:
        first = wholeMinutes / 60;
        second = wholeMinutes % 60;
        firstUnit = icu::MeasureUnit::createHour(status);
        secondUnit = icu::MeasureUnit::createMinute(status);
        break;
    case DurationUnits::minutes:
        first = wholeMinutes;
        firstUnit = icu::MeasureUnit::createMinute(status);
        break;
    }
    std::vector<icu::Measure> measures;
    measures.reserve(2);
    // Measure adopts its unit, also when it fails.
    measures.emplace_back(icu::Formattable(static_cast<int64_t>(first)), firstUnit, status);
    if (secondUnit) measures.emplace_back(icu::Formattable(static_cast<int64_t>(second)), secondUnit, status);
    // One status runs through the creation of units and measures, so this check covers them all.
    if (U_FAILURE(status)) return std::nullopt;
    // Building the formatter loads the locale's unit patterns: the last one
    // built is kept per thread, for its locale.
    thread_local std::string keptLocale;
    thread_local std::unique_ptr<icu::MeasureFormat> kept;
    const icu::Locale locale = currentFormattingLocale();
    // The new formatter replaces the kept one only once it is built, and the locale's name is
    // stored with it, so the two always belong together.
    if (!kept || keptLocale != locale.getName()) {
        UErrorCode built = U_ZERO_ERROR;
        auto made = std::make_unique<icu::MeasureFormat>(locale, UMEASFMT_WIDTH_NARROW, built);
        if (U_FAILURE(built)) return std::nullopt;
        kept = std::move(made);
        keptLocale = locale.getName();
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    kept->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    // An empty text counts as a failure, so the caller shows the dash instead of a blank.
    if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
    return toQString(text);
}

// Function-local statics are built once, even with several threads calling, and the references
// stay valid until the program ends.
const DurationFormatter& makeDurationFormatter(DurationUnits units) {
    static const DurationFormatter daysAndHours(DurationUnits::daysAndHours);
    static const DurationFormatter hoursAndMinutes(DurationUnits::hoursAndMinutes);
    static const DurationFormatter minutes(DurationUnits::minutes);
    switch (units) {
    case DurationUnits::daysAndHours:
        return daysAndHours;
    case DurationUnits::hoursAndMinutes:
        return hoursAndMinutes;
    case DurationUnits::minutes:
        break;
    }
    return minutes;
}

QString formatDuration(std::optional<double> seconds) {
    seconds = sensible(Quantity::seconds, seconds);
    if (!seconds) return missingValueText();
    // Cut, not rounded: 119 seconds are 1 minute. The range check above keeps the value within
    // what the cast can hold.
    const auto wholeMinutes = static_cast<long long>(*seconds / 60);
    // 1439 minutes still read as 23 hours and 59 minutes; 1440 switch to 1 day and 0 hours.
    const DurationUnits units = wholeMinutes >= 1440 ? DurationUnits::daysAndHours
                                : wholeMinutes >= 60 ? DurationUnits::hoursAndMinutes
                                                     : DurationUnits::minutes;
    return makeDurationFormatter(units).format(wholeMinutes).value_or(missingValueText());
}

} // namespace tavrick
