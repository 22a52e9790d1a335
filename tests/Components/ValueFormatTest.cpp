/*
 * Feeds chosen numbers, dates and lists to the display formatters and compares the finished text,
 * separators and special spaces included. The formatters read the process's locale and time zone,
 * so a test first creates a PinnedLocale and keeps it alive until its last formatter has run. Two
 * tests are tables of deferred calls: one pairs single inputs with their English text, the other
 * takes each listed quantity's bounds from boundsOf and tries values at and beyond them. The
 * remaining tests cover tie rounding, German number forms, date skeletons, and formatters that are
 * kept while locale and zone change under them.
 */
#include "Components/Formatting/ChartLabels.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "PinnedLocale.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

// One row of the English table: a call that is stored now and run later, with the text it must
// give.
struct Case {
    const char* name;
    // Held as a call rather than a finished string, so that formatting happens in the loop and a
    // failure can be tied to its row. std::function is needed because each lambda has a type of
    // its own and one of them captures KB.
    std::function<QString()> format;
    // Compared byte for byte with the UTF-8 of the result, so the kind of dash matters: missing or
    // senseless values give the en dash, not a hyphen.
    const char* expected;
};

// The reference outputs of every formatter in English.
TEST(ValueFormat, EnglishReferenceOutputs) {
    // Has to stay in scope until the loop at the end of the test, because the rows call their
    // formatters there and not while the table is built.
    test::PinnedLocale pinned(test::english24);
    // formatBytes steps its units by 1024, while the decimal and traffic formatters step by 1000.
    // The one row using this constant passes 99.996 * 1024: being under 100 before rounding, it
    // keeps one decimal and reads "100.0 KB", whereas exactly 100 * 1024 reads "100 KB".
    const double KB = 1024;
    // The culprit totals are judged by the average rate they imply over the span in seconds, the
    // last argument. 200 Wh within 60 s would be 12 kW, above the 10 kW that watts may reach, so
    // the dash is expected; 1,680,000 Wh over a week of 168 hours is exactly 10 kW and still
    // prints. 2e18 bytes over a year is a plausible rate, but passes the limit on an amount of
    // bytes. A cpu total is already a share of cores, so 2.5 reads "250%" whatever the span.
    const Case cases[] = {
        {"bytes 0", [] { return formatBytes(0.0); }, "0 B"},
        {"bytes negative", [] { return formatBytes(-5.0); }, "–"},
        {"bytes NaN", [] { return formatBytes(nan); }, "–"},
        {"bytes infinity", [] { return formatBytes(inf); }, "–"},
        {"bytes 1023", [] { return formatBytes(1023.0); }, "1023 B"},
        {"bytes 1024", [] { return formatBytes(1024.0); }, "1.00 KB"},
        {"bytes 10240", [] { return formatBytes(10240.0); }, "10.0 KB"},
        {"bytes 102400", [] { return formatBytes(102400.0); }, "100 KB"},
        {"bytes 1024^4", [] { return formatBytes(std::pow(1024.0, 4)); }, "1.00 TB"},
        {"bytes 1024^6 is no machine's memory", [] { return formatBytes(std::pow(1024.0, 6)); }, "–"},
        {"decimals from the unrounded value", [KB] { return formatBytes(99.996 * KB); }, "100.0 KB"},
        {"bytes count missing", [] { return formatBytes(std::optional<std::uint64_t>()); }, "–"},
        {"bytes count", [] { return formatBytes(std::optional<std::uint64_t>(16ull << 30)); }, "16.0 GB"},
        {"bytes count wrapped below 0", [] { return formatBytes(std::optional<std::uint64_t>(~0ull - 4)); }, "–"},
        {"decimal 999", [] { return formatDecimalBytes(999.0); }, "999 B"},
        {"decimal 1000", [] { return formatDecimalBytes(1000.0); }, "1.00 KB"},
        {"decimal 1.5 MB", [] { return formatDecimalBytes(1'500'000.0); }, "1.50 MB"},
        {"decimal count negative", [] { return formatDecimalBytes(std::optional<std::int64_t>(-1500)); }, "–"},
        {"decimal 1.2 PB", [] { return formatDecimalBytes(1.2e15); }, "1.20 PB"},
        {"decimal count missing", [] { return formatDecimalBytes(std::optional<std::int64_t>()); }, "–"},
        {"traffic 0", [] { return formatTraffic(0); }, "0 KB"},
        {"traffic 0.4", [] { return formatTraffic(0.4); }, "0 KB"},
        {"traffic -3", [] { return formatTraffic(-3); }, "–"},
        {"traffic 1", [] { return formatTraffic(1); }, "1 B"},
        {"traffic 999", [] { return formatTraffic(999); }, "999 B"},
        {"traffic 999.6 rounds to 1000 B", [] { return formatTraffic(999.6); }, "1000 B"},
        {"traffic 1000", [] { return formatTraffic(1000); }, "1.00 KB"},
        {"rate 0", [] { return formatRate(0.0); }, "0 KB/s"},
        {"rate missing", [] { return formatRate(std::nullopt); }, "–"},
        {"rate NaN", [] { return formatRate(nan); }, "–"},
        {"rate 1.2 MB", [] { return formatRate(1'234'000.0); }, "1.23 MB/s"},
        {"link 1e9", [] { return formatLinkSpeed(1e9); }, "1.00 Gbit/s"},
        {"link 940 M", [] { return formatLinkSpeed(940'000'000.0); }, "940 Mbit/s"},
        {"link infinity", [] { return formatLinkSpeed(inf); }, "–"},
        {"round trip 9.5 ms", [] { return formatRoundTrip(0.0095); }, "9.5 ms"},
        {"round trip 24 ms", [] { return formatRoundTrip(0.024); }, "24 ms"},
        {"watts 4.25", [] { return formatWatts(4.25); }, "4.25 W"},
        {"watts 12.34", [] { return formatWatts(12.34); }, "12.3 W"},
        {"watts negative", [] { return formatWatts(-3.5); }, "–"},
        {"watts NaN", [] { return formatWatts(nan); }, "–"},
        {"frequency 912", [] { return formatFrequency(912.0); }, "912 MHz"},
        {"frequency 3200", [] { return formatFrequency(3200.0); }, "3.20 GHz"},
        {"celsius", [] { return formatTemperature(52.0, false, false); }, "52 °C"},
        {"fahrenheit", [] { return formatTemperature(52.0, true, false); }, "126 °F"},
        {"short", [] { return formatTemperature(52.0, false, true); }, "52°"},
        {"temperature missing", [] { return formatTemperature(std::nullopt, true, true); }, "–"},
        {"rpm", [] { return formatRPM(2317.4); }, "2317 rpm"},
        {"number grouped", [] { return formatNumber(1234.4, 0); }, "1,234"},
        {"number infinity", [] { return formatNumber(-inf, 1); }, "–"},
        {"number past any quantity", [] { return formatNumber(1e300, 0); }, "–"},
        {"count without grouping", [] { return formatCount(5120); }, "5120"},
        {"count negative", [] { return formatCount(-1); }, "–"},
        {"count of a wrapped counter", [] { return formatCount(std::numeric_limits<std::int64_t>::max()); }, "–"},
        {"count missing", [] { return formatCount(std::nullopt); }, "–"},
        {"percent past a share", [] { return formatPercent(1.5, 0); }, "–"},
        {"percent of cores not clamped", [] { return formatPercent(1.5, 0, Quantity::cores); }, "150%"},
        {"percent negative", [] { return formatPercent(-0.25, 0); }, "–"},
        {"percent within rounding of full", [] { return formatPercent(1.004, 1); }, "100.0%"},
        {"percent within rounding of none", [] { return formatPercent(-0.004, 0); }, "0%"},
        {"percent of a rating past it", [] { return formatPercent(1.05, 0, Quantity::rating); }, "105%"},
        {"number negative zero", [] { return formatNumber(-0.0, 0); }, "0"},
        {"number rounds to zero", [] { return formatNumber(-0.3, 0); }, "0"},
        {"number negative", [] { return formatNumber(-1234.6, 0); }, "-1,235"},
        {"percent rounds to zero", [] { return formatPercent(-0.0001, 1); }, "0.0%"},
        {"percent tenths", [] { return formatPercentTenths(0.5); }, "50.0%"},
        {"whole percent NaN", [] { return formatWholePercent(nan); }, "–"},
        {"percent no grouping", [] { return formatPercent(12.345, 0, Quantity::cores); }, "1234%"},
        {"duration negative", [] { return formatDuration(-1.0); }, "–"},
        {"duration NaN", [] { return formatDuration(nan); }, "–"},
        {"duration missing", [] { return formatDuration(std::nullopt); }, "–"},
        {"duration 59 s", [] { return formatDuration(59.0); }, "0m"},
        {"duration 3600 s", [] { return formatDuration(3600.0); }, "1h 0m"},
        {"duration 2h 5m", [] { return formatDuration(7500.0); }, "2h 5m"},
        {"duration 86400 s", [] { return formatDuration(86400.0); }, "1d 0h"},
        {"duration 3d 4h", [] { return formatDuration(3 * 86400.0 + 4 * 3600 + 59); }, "3d 4h"},
        {"duration of a century", [] { return formatDuration(3.2e9); }, "37,037d 0h"},
        {"duration past a century", [] { return formatDuration(1e12); }, "–"},
        {"cpu total", [] { return formatCulpritTotal(CulpritKind::cpu, 0.426, 3600); }, "43%"},
        {"cpu total of several cores", [] { return formatCulpritTotal(CulpritKind::cpu, 2.5, 3600); }, "250%"},
        {"memory total", [] { return formatCulpritTotal(CulpritKind::memory, 2048.0, 3600); }, "2.00 KB"},
        {"energy total small", [] { return formatCulpritTotal(CulpritKind::energy, 1.25, 3600); }, "1.25 Wh"},
        {"energy total large", [] { return formatCulpritTotal(CulpritKind::energy, 12.5, 3600); }, "12 Wh"},
        {"energy total NaN", [] { return formatCulpritTotal(CulpritKind::energy, nan, 3600); }, "–"},
        {"disk total", [] { return formatCulpritTotal(CulpritKind::disk, 1'500'000.0, 3600); }, "1.50 MB"},
        // Totals past their rate's range times the span: 100 kW for a week,
        // a terabyte a second for an hour; and what no span can hold.
        {"energy of 10 kW for a week", [] { return formatCulpritTotal(CulpritKind::energy, 1'680'000.0, 604800); }, "1680000 Wh"},
        {"energy of 100 kW for a week", [] { return formatCulpritTotal(CulpritKind::energy, 16'800'000.0, 604800); }, "–"},
        {"energy of a minute's span", [] { return formatCulpritTotal(CulpritKind::energy, 200.0, 60); }, "–"},
        {"energy negative", [] { return formatCulpritTotal(CulpritKind::energy, -0.5, 3600); }, "–"},
        {"energy of no span", [] { return formatCulpritTotal(CulpritKind::energy, 1.0, 0); }, "–"},
        {"network of a terabyte a second for an hour", [] { return formatCulpritTotal(CulpritKind::network, 3.6e15, 3600); }, "3.60 PB"},
        {"network past a terabyte a second for an hour", [] { return formatCulpritTotal(CulpritKind::network, 3.7e15, 3600); }, "–"},
        {"disk past what bytes reach, over a year", [] { return formatCulpritTotal(CulpritKind::disk, 2e18, 31536000); }, "–"},
        {"cpu total of a minute's span", [] { return formatCulpritTotal(CulpritKind::cpu, 2.5, 60); }, "250%"},
        {"battery's watt-hours of an hour", [] { return formatWattHours(12.5, 3600); }, "12 Wh"},
        {"battery's watt-hours past an hour's", [] { return formatWattHours(12'000.0, 3600); }, "–"},
        {"chart watts", [] { return formatWholeWatts(12.4); }, "12 W"},
        {"chart watts negative", [] { return formatWholeWatts(-5); }, "– W"},
        {"chart watts absurd", [] { return formatWholeWatts(1e17); }, "– W"},
        {"chart temperature", [] { return shortTemperatureLabel(52, true); }, "126°"},
        {"chart temperature absurd", [] { return shortTemperatureLabel(1e17, false); }, "–"},
        {"chart temperature below any", [] { return shortTemperatureLabel(-300, false); }, "–"},
        {"cpu rate", [] { return formatCulpritRate(CulpritKind::cpu, 0.2); }, "20%"},
        {"energy rate", [] { return formatCulpritRate(CulpritKind::energy, 12.34); }, "12.3 W"},
        {"network rate", [] { return formatCulpritRate(CulpritKind::network, 0.0); }, "0 KB/s"},
        {"network rate NaN", [] { return formatCulpritRate(CulpritKind::network, nan); }, "–"},
        {"day span", [] { return daySpanText("Tue, Oct 13", "01:00", "02:00"); }, "Tue, Oct 13, 01:00 – 02:00"},
        {"span", [] { return spanText("23:00", "00:00"); }, "23:00 – 00:00"},
    };
    // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it; the name tells
    // which row failed.
    for (const Case& c : cases) EXPECT_EQ(c.format().toStdString(), c.expected) << c.name;
}

// Each quantity's formatter prints its range and the dash for anything
// outside it: what a broken kernel figure or driver shows (NaN, infinities,
// a negative amount, 1e300, a 64-bit counter that wrapped, read as a rate).
TEST(ValueFormat, ValuesOutsideTheirQuantityShowTheDash) {
    // The expected texts below contain the English decimal point and grouping comma, so they hold
    // only under this locale.
    test::PinnedLocale pinned(test::english24);
    // A counter read as 2^64 - 1000 after it went back by 1000, over 2 s.
    const double wrappedRate = (18446744073709551616.0 - 1000) / 2;
    // Ties a quantity to one formatter that shows it. A quantity may have several rows: bytes are
    // shown by both the decimal and the traffic formatter, seconds by both the duration and the
    // round trip.
    struct Row {
        // Picks the bounds the formatter is tried at; it must be the quantity the formatter itself
        // checks against, or the values outside would not give the dash.
        Quantity quantity;
        // Takes the value as an argument, unlike Case, because the same formatter runs on both
        // bounds and on each value outside them.
        std::function<QString(double)> format;
        // The text at the lowest allowed value, which is itself still inside the range.
        const char* lowestText;
        // The text at the highest allowed value. It changes with the bound, so moving a bound
        // means updating this text too.
        const char* highestText;
    };
    // For quantities tested without a formatter of their own: the value passes through sensible()
    // for its range, then formatNumber() prints it without decimals. The inner lambda captures the
    // quantity by value, since the parameter is gone by the time the row is run.
    const auto plain = [](Quantity quantity) {
        return [quantity](double value) { return formatNumber(sensible(quantity, value), 0); };
    };
    // The number of decimals is each formatter's own choice: large bit rates keep two ("10000.00
    // Gbit/s"), watts keep one ("10000.0 W"). Plain counts are grouped, but rpm, percent and
    // milliseconds are not. The two rows for seconds share one upper bound: 3.2e9 s is 37,037
    // whole days and less than an hour more, or 3,200,000,000,000 ms.
    const Row rows[] = {
        {Quantity::memoryBytes, [](double v) { return formatBytes(v); }, "0 B", "909 TB"},
        {Quantity::bytes, [](double v) { return formatDecimalBytes(v); }, "0 B", "1000 PB"},
        {Quantity::bytes, [](double v) { return formatTraffic(v); }, "0 KB", "1000 PB"},
        {Quantity::byteRate, [](double v) { return formatRate(v); }, "0 KB/s", "1.00 TB/s"},
        {Quantity::bitRate, [](double v) { return formatLinkSpeed(v); }, "0 Mbit/s", "10000.00 Gbit/s"},
        {Quantity::fraction, [](double v) { return formatWholePercent(v); }, "0%", "100%"},
        {Quantity::cores, [](double v) { return formatWholePercent(v, Quantity::cores); }, "0%", "409600%"},
        {Quantity::rating, [](double v) { return formatWholePercent(v, Quantity::rating); }, "0%", "255%"},
        {Quantity::celsius, [](double v) { return formatTemperature(v, false, false); }, "-50 °C", "150 °C"},
        {Quantity::watts, [](double v) { return formatWatts(v); }, "0.00 W", "10000.0 W"},
        {Quantity::megahertz, [](double v) { return formatFrequency(v); }, "0 MHz", "100.00 GHz"},
        {Quantity::rpm, [](double v) { return formatRPM(v); }, "0 rpm", "100000 rpm"},
        {Quantity::seconds, [](double v) { return formatDuration(v); }, "0m", "37,037d 0h"},
        {Quantity::seconds, [](double v) { return formatRoundTrip(v); }, "0.0 ms", "3200000000000 ms"},
        {Quantity::eventRate, plain(Quantity::eventRate), "0", "1,000,000,000"},
        {Quantity::count, plain(Quantity::count), "0", "1,000,000,000,000"},
        {Quantity::signedWatts, plain(Quantity::signedWatts), "-10,000", "10,000"},
        {Quantity::signal, plain(Quantity::signal), "-150", "0"},
    };
    for (const Row& row : rows) {
        // Asked from the code under test instead of being written here, so the values just outside
        // move along with the bounds.
        const QuantityBounds bounds = boundsOf(row.quantity);
        // The enumerator's number stands in for a name. Rows sharing a quantity get the same one,
        // and only the printed texts tell them apart.
        const std::string name = "quantity " + std::to_string(static_cast<int>(row.quantity));
        EXPECT_EQ(row.format(bounds.lowest).toStdString(), row.lowestText) << name;
        EXPECT_EQ(row.format(bounds.highest).toStdString(), row.highestText) << name;
        // The last two values lie just past each end. Scaling by 1.01 is needed for large bounds,
        // since adding 1 to a double near 1e18 changes nothing; adding 1 is needed where the upper
        // bound is 0, as for signal, which scaling would leave at 0. For celsius they come to -51
        // and 152.5. The wrapped rate, about 9.2e18, is above even the largest amount of bytes.
        const double outside[] = {nan, inf, -inf, 1e300, -1e300, wrappedRate, bounds.lowest - 1,
                                  bounds.highest * 1.01 + 1};
        // The dash stands alone here, without a unit. The chart's whole watts, in the table above,
        // are different and keep theirs: "– W".
        for (double value : outside) EXPECT_EQ(row.format(value).toStdString(), "–") << name << " of " << value;
    }
}

// Ties round half to even, as the platform number formats do: a plain
// decimal rounding would give 4.13 W and 0.3 KB.
TEST(ValueFormat, TiesRoundHalfToEven) {
    test::PinnedLocale pinned(test::english24);
    // 4.125 and 4.375 are exact in binary, so they are true ties at two decimals; a value such as
    // 4.135 is stored slightly off and would not test the rule. The even last digit wins: 4.12
    // going down, 4.38 going up.
    EXPECT_EQ(formatWatts(4.125).toStdString(), "4.12 W");
    EXPECT_EQ(formatWatts(4.375).toStdString(), "4.38 W");
    EXPECT_EQ(formatPlainNumber(0.5, 0).toStdString(), "0");
    // 2.5 and 3.5 are needed together: rounding half up would give 3 for the first, and cutting
    // off the decimals would give 3 for the second.
    EXPECT_EQ(formatPlainNumber(2.5, 0).toStdString(), "2");
    EXPECT_EQ(formatPlainNumber(3.5, 0).toStdString(), "4");
    // No tie at this precision: 2.5 needs no rounding at two decimals and must come out unchanged.
    EXPECT_EQ(formatBytes(2.5 * 1024 * 1024).toStdString(), "2.50 MB");
}

// The number part follows the locale: German separators and percent spacing,
// unit texts unchanged without a translation loaded.
TEST(ValueFormat, FollowsThePinnedLocale) {
    // No zone is given, as nothing in this test depends on one.
    test::PinnedLocale pinned("de_DE");
    EXPECT_EQ(formatBytes(1536.0).toStdString(), "1,50 KB");
    EXPECT_EQ(formatNumber(1234567.0, 0).toStdString(), "1.234.567");
    // Same number as the line before, but the plain formatter leaves out grouping in any case;
    // only formatNumber adds the German points.
    EXPECT_EQ(formatPlainNumber(1234567.0, 0).toStdString(), "1234567");
    // German puts a space before the percent sign, and it is a no-break one (U+00A0); an ordinary
    // space here would fail the comparison.
    EXPECT_EQ(formatPercentTenths(0.5).toStdString(), "50,0\u00a0%");
    // Unlike "KB", the duration's units do follow the locale, though this test installs no
    // translator. 7500 s is 2 * 3600 + 5 * 60.
    EXPECT_EQ(formatDuration(7500.0).toStdString(), "2 Std., 5 Min.");
}

TEST(DateText, SkeletonsInTheUsersZone) {
    // The second argument pins the time zone, without which the hours below would depend on the
    // machine.
    test::PinnedLocale pinned(test::english24, "Europe/Berlin");
    // 2020-10-13 12:03:27 UTC is 14:03:27 in Berlin (summer time).
    const Date date = Date::fromUnix(1602590607);
    // A skeleton names the fields wanted, not their order or punctuation, which the locale
    // supplies. "j" asks for the hour in the locale's own cycle, here 24 hours.
    EXPECT_EQ(formatDate(date, "jmmss").toStdString(), "14:03:27");
    EXPECT_EQ(formatDate(date, "jmm").toStdString(), "14:03");
    EXPECT_EQ(formatDate(date, "EEEMMMd").toStdString(), "Tue, Oct 13");
    EXPECT_EQ(formatDate(date, "EEEMMMdjmm").toStdString(), "Tue, Oct 13, 14:03");
    EXPECT_EQ(formatShortTime(date).toStdString(), "14:03");
    // Both ends are written out in full because the days differ. The dash is set between thin
    // spaces (U+2009), and "j" without "mm" leaves the hour alone. Two days of 86400 s land on the
    // same hour, as no clock change falls between them.
    EXPECT_EQ(formatDateInterval(date, date.adding(2 * 86400), "EEEMMMdj").toStdString(),
              "Tue, Oct 13, 14\u2009–\u2009Thu, Oct 15, 14");
    // A date that is not a number gives an empty text, not the dash the value formatters use.
    EXPECT_EQ(formatDate(Date{nan}, "jmm").toStdString(), "");
}

// Formatters are kept between calls: a change of locale or zone must still
// show at the next call, and a kept formatter must not leak into another locale.
TEST(DateText, KeptFormattersFollowLocaleAndZoneChanges) {
    const Date date = Date::fromUnix(1602590607);
    // The second round comes back to locales and zones already used, so a formatter kept from the
    // first round is met again after others have been in use.
    for (int round = 0; round < 2; ++round) {
        {
            // Each pin has a block of its own, so it is destroyed before the next one is made.
            test::PinnedLocale pinned("en_US", "Europe/Berlin");
            // The same moment on a 12-hour clock; a narrow no-break space (U+202F) stands before
            // PM.
            EXPECT_EQ(formatShortTime(date).toStdString(), "2:03\u202fPM");
            EXPECT_EQ(formatDuration(7500.0).toStdString(), "2h 5m");
        }
        {
            test::PinnedLocale pinned("de_DE", "Asia/Tokyo");
            // 12:03 UTC is 21:03 in Tokyo, nine hours ahead. Locale and zone change together here,
            // so a formatter kept for either old setting would show.
            EXPECT_EQ(formatShortTime(date).toStdString(), "21:03");
            EXPECT_EQ(formatDuration(7500.0).toStdString(), "2 Std., 5 Min.");
        }
        {
            // English again but with a 24-hour clock, so a formatter kept by language alone would
            // wrongly show PM.
            test::PinnedLocale pinned(test::english24, "UTC");
            EXPECT_EQ(formatShortTime(date).toStdString(), "12:03");
        }
    }
}

TEST(DateText, AndList) {
    test::PinnedLocale pinned("de_DE");
    // The joining word comes from the locale, while the items pass through as given: "Memory"
    // stays English.
    EXPECT_EQ(formatAndList({"CPU", "GPU", "Memory"}).toStdString(), "CPU, GPU und Memory");
    // An empty list gives an empty text, with no stray joining word.
    EXPECT_EQ(formatAndList({}).toStdString(), "");
}

} // namespace
} // namespace tavrick
