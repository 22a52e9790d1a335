#include "Timeline/WidgetFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

namespace tavrick::widgets::WidgetFormat {

namespace {

QString fromUnicode(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Building a formatter loads the locale's data: the few in use are kept per
// thread for the locale they were made for, so a change of the default
// locale shows at the next redraw.
const icu::number::LocalizedNumberFormatter& formatterFor(int digits, bool percentStyle) {
    struct Kept {
        std::string locale;
        int digits = 0;
        bool percent = false;
        icu::number::LocalizedNumberFormatter formatter;
    };
    thread_local std::vector<Kept> kept;
    const icu::Locale locale = icu::Locale::getDefault();
    const std::string name = locale.getName();
    for (const Kept& each : kept)
        if (each.digits == digits && each.percent == percentStyle && each.locale == name) return each.formatter;
    auto formatter = icu::number::NumberFormatter::withLocale(locale)
                         .precision(icu::number::Precision::fixedFraction(digits))
                         .roundingMode(UNUM_ROUND_HALFEVEN)
                         .grouping(UNUM_GROUPING_OFF);
    if (percentStyle)
        formatter = formatter.unit(icu::MeasureUnit::getPercent()).scale(icu::number::Scale::powerOfTen(2));
    if (kept.size() >= 16) kept.clear();
    kept.push_back({name, digits, percentStyle, std::move(formatter)});
    return kept.back().formatter;
}

// The rule the application's texts follow too: a number no quantity reaches
// is the dash. Callers that know the quantity hold the value to it first.
QString format(double value, int digits, bool percentStyle) {
    if (!isShowable(value)) return missing();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        formatterFor(std::clamp(digits, 0, 20), percentStyle).formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return missing();
    return fromUnicode(text);
}

QString unitText(int unit, const QString& number) {
    if (number == missing()) return missing();
    switch (unit) {
    case 0:
        //: A size in bytes; %1 is the number.
        return QCoreApplication::translate("WidgetFormat", "%1 B").arg(number);
    case 1:
        //: A size in kilobytes; %1 is the number.
        return QCoreApplication::translate("WidgetFormat", "%1 KB").arg(number);
    case 2:
        //: A size in megabytes; %1 is the number.
        return QCoreApplication::translate("WidgetFormat", "%1 MB").arg(number);
    case 3:
        //: A size in gigabytes; %1 is the number.
        return QCoreApplication::translate("WidgetFormat", "%1 GB").arg(number);
    default:
        //: A size in terabytes; %1 is the number.
        return QCoreApplication::translate("WidgetFormat", "%1 TB").arg(number);
    }
}

} // namespace

QString missing() {
    return QString(QChar(0x2013));
}

QString number(double value, int fractionDigits) {
    return format(value, fractionDigits, false);
}

QString percent(std::optional<double> share, Quantity quantity) {
    share = quantity == Quantity::fraction ? sensibleShare(share) : sensible(quantity, share);
    if (!share) return missing();
    return format(*share, 0, true);
}

QString bytes(std::optional<double> value, double base) {
    const double step = base == 1024 ? 1024 : 1000;
    value = sensible(step == 1024 ? Quantity::memoryBytes : Quantity::bytes, value);
    if (!value) return missing();
    double scaled = *value;
    int unit = 0;
    // Comparisons on the unrounded value: exactly the base moves up a unit.
    while (unit < 4 && scaled >= step) {
        scaled /= step;
        ++unit;
    }
    const int digits = unit > 0 && scaled < 100 ? 1 : 0;
    return unitText(unit, number(scaled, digits));
}

QString wattHours(double value, double seconds) {
    // No app spends negative energy, nor more than a machine draws.
    if (!isSensibleTotal(Quantity::watts, value * 3600, seconds)) return missing();
    const QString shown = number(value, value < 10 ? 2 : 0);
    if (shown == missing()) return missing();
    //: Energy in watt-hours; %1 is the number.
    return QCoreApplication::translate("WidgetFormat", "%1 Wh").arg(shown);
}

QString degrees(std::optional<double> celsiusValue, bool celsius) {
    celsiusValue = sensible(Quantity::celsius, celsiusValue);
    if (!celsiusValue) return missing();
    const double shown = celsius ? *celsiusValue : *celsiusValue * 9 / 5 + 32;
    const QString text = number(shown, 0);
    if (text == missing()) return missing();
    //: A temperature with no scale letter; %1 is the number.
    return QCoreApplication::translate("WidgetFormat", "%1°").arg(text);
}

QString watts(std::optional<double> value) {
    value = sensible(Quantity::watts, value);
    if (!value) return missing();
    const QString shown = number(*value, *value < 10 ? 1 : 0);
    if (shown == missing()) return missing();
    //: Power in watts; %1 is the number.
    return QCoreApplication::translate("WidgetFormat", "%1 W").arg(shown);
}

QString rate(std::optional<double> bytesPerSecond) {
    //: A rate per second; %1 is an amount of bytes such as "1.2 MB".
    return QCoreApplication::translate("WidgetFormat", "%1/s")
        .arg(bytes(sensible(Quantity::byteRate, bytesPerSecond), 1000));
}

} // namespace tavrick::widgets::WidgetFormat
