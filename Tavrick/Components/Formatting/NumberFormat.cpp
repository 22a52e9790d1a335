/*
 * Writes numbers, counts and shares in the current locale. The public functions for counts and
 * shares first check the value against the range of its quantity; then all go through one function
 * that picks a formatter by digits and style. Missing values, values out of range and ICU failures
 * give the same dash.
 */
#include "Components/Formatting/NumberFormat.h"

#include "Components/Formatting/LocaleText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

namespace tavrick {

namespace {

// Plain has no thousands separators, grouped has those of the locale, and percent takes a share
// and multiplies it by 100.
enum class NumberStyle { plain, grouped, percent };

// Building a formatter loads the locale's data: the last few built are kept
// per thread, for the locale they were built for.
const icu::number::LocalizedNumberFormatter& formatterFor(int digits, NumberStyle style) {
    struct Kept {
        std::string locale;
        int digits = 0;
        NumberStyle style = NumberStyle::plain;
        icu::number::LocalizedNumberFormatter formatter;
    };
    thread_local std::vector<Kept> kept;
    const icu::Locale locale = currentFormattingLocale();
    const std::string name = locale.getName();
    for (const Kept& each : kept)
        if (each.digits == digits && each.style == style && each.locale == name) return each.formatter;
    // Ties go to the even neighbour: with no fraction digits, 2.5 reads "2" and 3.5 reads "4".
    auto formatter = icu::number::NumberFormatter::withLocale(locale)
                         .precision(icu::number::Precision::fixedFraction(digits))
                         .roundingMode(UNUM_ROUND_HALFEVEN)
                         // A value that rounds to zero reads "0", never "-0".
                         .sign(UNUM_SIGN_NEGATIVE)
                         .grouping(style == NumberStyle::grouped ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    // Scaling comes before rounding, so the digits count on the percentage: 0.1234 with one digit
    // gives 12.3.
    if (style == NumberStyle::percent)
        formatter = formatter.unit(icu::MeasureUnit::getPercent()).scale(icu::number::Scale::powerOfTen(2));
    // Clearing or growing the vector moves its entries, so the returned reference holds only until
    // the next call on this thread. format() uses it at once.
    if (kept.size() >= 32) kept.clear();
    kept.push_back({name, digits, style, std::move(formatter)});
    return kept.back().formatter;
}

// The last step of every number here. The digits are held to 0 to 20, so a negative count means
// none.
QString format(double value, int fractionDigits, NumberStyle style) {
    if (!isShowable(value)) return missingValueText();
    // ICU accepts 0...999 digits; callers pass small counts.
    const int digits = std::clamp(fractionDigits, 0, 20);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatterFor(digits, style).formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return missingValueText();
    return toQString(text);
}

} // namespace

QString missingValueText() {
    return QString(QChar(missingValueCharacter));
}

// Checks only that the value can be shown; a caller with a quantity in mind checks its range
// first, as the chart labels do.
QString formatPlainNumber(double value, int fractionDigits) {
    return format(value, fractionDigits, NumberStyle::plain);
}

QString formatNumber(std::optional<double> value, int fractionDigits) {
    if (!value) return missingValueText();
    return format(*value, fractionDigits, NumberStyle::grouped);
}

// The range is checked on the count as a double, the same value that is then formatted.
QString formatCount(std::optional<std::int64_t> count) {
    if (!count || !isSensible(Quantity::count, static_cast<double>(*count))) return missingValueText();
    return format(static_cast<double>(*count), 0, NumberStyle::plain);
}

// Expects a share, not a percentage: 0.5 reads as 50 percent. Fractions have a check of their own,
// other quantities go by their bounds.
QString formatPercent(std::optional<double> share, int fractionDigits, Quantity quantity) {
    const std::optional<double> shown = quantity == Quantity::fraction ? sensibleShare(share) : sensible(quantity, share);
    if (!shown) return missingValueText();
    return format(*shown, fractionDigits, NumberStyle::percent);
}

QString formatPercentTenths(double share, Quantity quantity) {
    return formatPercent(share, 1, quantity);
}

QString formatWholePercent(double share, Quantity quantity) {
    return formatPercent(share, 0, quantity);
}

} // namespace tavrick
