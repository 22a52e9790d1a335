#pragma once

#include "History/Culprits/Culprit.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tavrick {

// Unit indexes of byte amounts: 0 B, 1 KB, 2 MB, 3 GB, 4 TB, 5 PB.
// Any index outside 0...4 reads as PB.
QString byteUnitText(const QString& number, int unit);

// Every formatter below prints the dash for a value that is missing or
// outside the range of its quantity (Readings/QuantityBounds): not finite,
// negative where the quantity cannot be, or past what a machine measures.

// Memory amounts (`memoryBytes`), in steps of 1024.
QString formatBytes(double bytes);
QString formatBytes(std::optional<std::uint64_t> count);
// Disk sizes and amounts moved (`bytes`), in steps of 1000.
QString formatDecimalBytes(double bytes);
QString formatDecimalBytes(std::optional<std::int64_t> count);
// Traffic amounts (`bytes`): below one byte "0 KB", whole bytes below
// 1000, then steps of 1000.
QString formatTraffic(double bytes);
// "<traffic>/s" of a `byteRate`.
QString formatRate(std::optional<double> bytesPerSecond);
// Gbit/s from 1e9 bit/s with two decimals, else whole Mbit/s (`bitRate`).
QString formatLinkSpeed(std::optional<double> bitsPerSecond);
// Milliseconds: one decimal below 10 ms, else none (`seconds`).
QString formatRoundTrip(std::optional<double> seconds);
// Two decimals below 10 W, else one (`watts`).
QString formatWatts(std::optional<double> watts);
// GHz with two decimals from 1000 MHz, else whole MHz (`megahertz`).
QString formatFrequency(std::optional<double> megahertz);
// Whole degrees of a Celsius value (`celsius`), converted with
// `fahrenheit`; `isShort` leaves the scale out ("52°").
QString formatTemperature(std::optional<double> celsius, bool fahrenheit, bool isShort);
QString formatRPM(std::optional<double> rpm);

// An app's total over a span of `seconds`, by kind: cpu a whole percent of
// a core, memory 1024-step bytes, energy watt-hours, disk and network
// 1000-step bytes. An energy or an amount moved past what its rate's range
// adds up to over the span (`isSensibleTotal`) is the dash.
QString formatCulpritTotal(CulpritKind kind, double value, double seconds);
// Energy in watt-hours ("1.25 Wh", "12 Wh") spent over `seconds`; the dash
// past what 10 kW adds up to over them.
QString formatWattHours(double wattHours, double seconds);
// An app's value for one minute: cpu a whole percent, memory bytes, energy
// watts, disk and network a rate.
QString formatCulpritRate(CulpritKind kind, double value);

// "<day>, <start> – <end>" and "<start> – <end>" of texts already formatted.
QString daySpanText(const QString& day, const QString& start, const QString& end);
QString spanText(const QString& start, const QString& end);

} // namespace tavrick
