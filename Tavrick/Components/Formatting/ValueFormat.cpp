#include "Components/Formatting/ValueFormat.h"

#include "Components/Formatting/NumberFormat.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <cmath>

namespace tavrick {

namespace {

// The translation context of unit texts.
class Units {
    Q_DECLARE_TR_FUNCTIONS(Units)
};

// The value scaled down in steps of `base` to at most PB, with the number of
// decimals its unscaled size calls for.
struct Scaled {
    double value;
    int unit;
    int digits;
};

Scaled scaled(double value, double base) {
    int unit = 0;
    while (value >= base && unit < 5) {
        value /= base;
        ++unit;
    }
    const int digits = unit == 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return {value, unit, digits};
}

QString formatScaled(double value, double base) {
    const Scaled s = scaled(value, base);
    return byteUnitText(formatPlainNumber(s.value, s.digits), s.unit);
}

// An amount of its quantity in steps of `base`; the dash for one outside
// the quantity's range.
QString formatAmount(std::optional<double> value, Quantity quantity, double base) {
    value = sensible(quantity, value);
    if (!value) return missingValueText();
    return formatScaled(*value, base);
}

std::optional<double> wider(std::optional<std::uint64_t> count) {
    if (!count) return std::nullopt;
    return static_cast<double>(*count);
}

std::optional<double> wider(std::optional<std::int64_t> count) {
    if (!count) return std::nullopt;
    return static_cast<double>(*count);
}

} // namespace

QString byteUnitText(const QString& number, int unit) {
    switch (unit) {
    case 0:
        //: An amount of bytes: "512 B"
        return Units::tr("%1 B").arg(number);
    case 1:
        //: An amount of kilobytes: "860 KB"
        return Units::tr("%1 KB").arg(number);
    case 2:
        //: An amount of megabytes: "1.2 MB"
        return Units::tr("%1 MB").arg(number);
    case 3:
        //: An amount of gigabytes: "15.2 GB"
        return Units::tr("%1 GB").arg(number);
    case 4:
        //: An amount of terabytes: "1.36 TB"
        return Units::tr("%1 TB").arg(number);
    default:
        //: An amount of petabytes: "1.2 PB"
        return Units::tr("%1 PB").arg(number);
    }
}

QString formatBytes(double bytes) {
    return formatAmount(bytes, Quantity::memoryBytes, 1024);
}

QString formatBytes(std::optional<std::uint64_t> count) {
    return formatAmount(wider(count), Quantity::memoryBytes, 1024);
}

QString formatDecimalBytes(double bytes) {
    return formatAmount(bytes, Quantity::bytes, 1000);
}

QString formatDecimalBytes(std::optional<std::int64_t> count) {
    return formatAmount(wider(count), Quantity::bytes, 1000);
}

QString formatTraffic(double bytes) {
    if (!isSensible(Quantity::bytes, bytes)) return missingValueText();
    if (bytes < 1) return byteUnitText(formatPlainNumber(0, 0), 1);
    if (bytes < 1000) return byteUnitText(formatPlainNumber(bytes, 0), 0);
    return formatScaled(bytes, 1000);
}

QString formatRate(std::optional<double> bytesPerSecond) {
    bytesPerSecond = sensible(Quantity::byteRate, bytesPerSecond);
    if (!bytesPerSecond) return missingValueText();
    //: A rate: an amount of bytes ("1.2 MB") per second
    return Units::tr("%1/s")
        .arg(formatTraffic(*bytesPerSecond));
}

QString formatLinkSpeed(std::optional<double> bitsPerSecond) {
    bitsPerSecond = sensible(Quantity::bitRate, bitsPerSecond);
    if (!bitsPerSecond) return missingValueText();
    if (*bitsPerSecond >= 1e9)
        //: A network link's speed in gigabits a second: "1.20 Gbit/s"
        return Units::tr("%1 Gbit/s").arg(formatPlainNumber(*bitsPerSecond / 1e9, 2));
    //: A network link's speed in megabits a second: "940 Mbit/s"
    return Units::tr("%1 Mbit/s").arg(formatPlainNumber(*bitsPerSecond / 1e6, 0));
}

QString formatRoundTrip(std::optional<double> seconds) {
    seconds = sensible(Quantity::seconds, seconds);
    if (!seconds) return missingValueText();
    //: A network round trip in milliseconds: "24 ms"
    return Units::tr("%1 ms").arg(formatPlainNumber(*seconds * 1000, *seconds < 0.01 ? 1 : 0));
}

QString formatWatts(std::optional<double> watts) {
    watts = sensible(Quantity::watts, watts);
    if (!watts) return missingValueText();
    //: Power in watts: "4.25 W"
    return Units::tr("%1 W").arg(formatPlainNumber(*watts, *watts < 10 ? 2 : 1));
}

QString formatFrequency(std::optional<double> megahertz) {
    megahertz = sensible(Quantity::megahertz, megahertz);
    if (!megahertz) return missingValueText();
    if (*megahertz >= 1000)
        //: A chip's frequency in gigahertz: "3.20 GHz"
        return Units::tr("%1 GHz").arg(formatPlainNumber(*megahertz / 1000, 2));
    //: A chip's frequency in megahertz: "912 MHz"
    return Units::tr("%1 MHz").arg(formatPlainNumber(*megahertz, 0));
}

QString formatTemperature(std::optional<double> celsius, bool fahrenheit, bool isShort) {
    celsius = sensible(Quantity::celsius, celsius);
    if (!celsius) return missingValueText();
    const QString number = formatPlainNumber(fahrenheit ? *celsius * 9 / 5 + 32 : *celsius, 0);
    if (isShort)
        //: A temperature in degrees without its scale, where space is short: "52°"
        return Units::tr("%1°").arg(number);
    if (fahrenheit)
        //: A temperature in degrees Fahrenheit: "126 °F"
        return Units::tr("%1 °F").arg(number);
    //: A temperature in degrees Celsius: "52 °C"
    return Units::tr("%1 °C").arg(number);
}

QString formatRPM(std::optional<double> rpm) {
    rpm = sensible(Quantity::rpm, rpm);
    if (!rpm) return missingValueText();
    //: A fan's speed in revolutions per minute: "2317 rpm"
    return Units::tr("%1 rpm").arg(formatPlainNumber(*rpm, 0));
}

QString formatWattHours(double wattHours, double seconds) {
    // No app spends negative energy, nor more than a machine draws.
    if (!isSensibleTotal(Quantity::watts, wattHours * 3600, seconds)) return missingValueText();
    //: Energy in watt-hours, an app's over a span: "1.25 Wh"
    return Units::tr("%1 Wh").arg(formatPlainNumber(wattHours, wattHours < 10 ? 2 : 0));
}

QString formatCulpritTotal(CulpritKind kind, double value, double seconds) {
    switch (kind) {
    case CulpritKind::cpu:
        // An average, whatever the span.
        return formatWholePercent(value, Quantity::cores);
    case CulpritKind::memory:
        // A peak.
        return formatBytes(value);
    case CulpritKind::energy:
        return formatWattHours(value, seconds);
    case CulpritKind::disk:
    case CulpritKind::network:
        if (!isSensibleTotal(Quantity::byteRate, value, seconds)) return missingValueText();
        return formatDecimalBytes(value);
    }
    return missingValueText();
}

QString formatCulpritRate(CulpritKind kind, double value) {
    switch (kind) {
    case CulpritKind::cpu:
        return formatWholePercent(value, Quantity::cores);
    case CulpritKind::memory:
        return formatBytes(value);
    case CulpritKind::energy:
        return formatWatts(value);
    case CulpritKind::disk:
    case CulpritKind::network:
        return formatRate(value);
    }
    return missingValueText();
}

QString daySpanText(const QString& day, const QString& start, const QString& end) {
    //: A span of time within one day, on the dashboard and in a chart's inspector: the day, then its start and end times ("Tue, Oct 13, 01:00 – 02:00")
    return Units::tr("%1, %2 – %3")
        .arg(day, start, end);
}

QString spanText(const QString& start, const QString& end) {
    //: A span of time on the dashboard: its start and its end, each already formatted ("23:00 – 00:00", "Oct 18, 09:00 – Oct 20, 15:55")
    return Units::tr("%1 – %2")
        .arg(start, end);
}

} // namespace tavrick
