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

struct Case {
    const char* name;
    std::function<QString()> format;
    const char* expected;
};

// The reference outputs of every formatter in English.
TEST(ValueFormat, EnglishReferenceOutputs) {
    test::PinnedLocale pinned(test::english24);
    const double KB = 1024;
    const Case cases[] = {
        {"bytes 0", [] { return formatBytes(0.0); }, "0 B"},
        {"bytes negative", [] { return formatBytes(-5.0); }, "0 B"},
        {"bytes NaN", [] { return formatBytes(nan); }, "0 B"},
        {"bytes infinity", [] { return formatBytes(inf); }, "0 B"},
        {"bytes 1023", [] { return formatBytes(1023.0); }, "1023 B"},
        {"bytes 1024", [] { return formatBytes(1024.0); }, "1.00 KB"},
        {"bytes 10240", [] { return formatBytes(10240.0); }, "10.0 KB"},
        {"bytes 102400", [] { return formatBytes(102400.0); }, "100 KB"},
        {"bytes 1024^6 stays in PB", [] { return formatBytes(std::pow(1024.0, 6)); }, "1024 PB"},
        {"decimals from the unrounded value", [KB] { return formatBytes(99.996 * KB); }, "100.0 KB"},
        {"bytes count missing", [] { return formatBytes(std::optional<std::uint64_t>()); }, "–"},
        {"bytes count", [] { return formatBytes(std::optional<std::uint64_t>(16ull << 30)); }, "16.0 GB"},
        {"decimal 999", [] { return formatDecimalBytes(999.0); }, "999 B"},
        {"decimal 1000", [] { return formatDecimalBytes(1000.0); }, "1.00 KB"},
        {"decimal 1.5 MB", [] { return formatDecimalBytes(1'500'000.0); }, "1.50 MB"},
        {"decimal count negative", [] { return formatDecimalBytes(std::optional<std::int64_t>(-1500)); }, "-1500 B"},
        {"decimal count missing", [] { return formatDecimalBytes(std::optional<std::int64_t>()); }, "–"},
        {"traffic 0", [] { return formatTraffic(0); }, "0 KB"},
        {"traffic 0.4", [] { return formatTraffic(0.4); }, "0 KB"},
        {"traffic -3", [] { return formatTraffic(-3); }, "0 KB"},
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
        {"watts negative", [] { return formatWatts(-3.5); }, "-3.50 W"},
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
        {"number negative zero", [] { return formatNumber(-0.0, 0); }, "0"},
        {"number rounds to zero", [] { return formatNumber(-0.3, 0); }, "0"},
        {"number negative", [] { return formatNumber(-1234.6, 0); }, "-1,235"},
        {"percent rounds to zero", [] { return formatPercent(-0.0001, 1); }, "0.0%"},
        {"watts round to zero", [] { return formatWatts(-0.001); }, "0.00 W"},
        {"percent not clamped", [] { return formatPercent(1.5, 0); }, "150%"},
        {"percent negative", [] { return formatPercent(-0.25, 0); }, "-25%"},
        {"percent tenths", [] { return formatPercentTenths(0.5); }, "50.0%"},
        {"whole percent NaN", [] { return formatWholePercent(nan); }, "–"},
        {"percent no grouping", [] { return formatPercent(12.345, 0); }, "1234%"},
        {"duration negative", [] { return formatDuration(-1.0); }, "–"},
        {"duration NaN", [] { return formatDuration(nan); }, "–"},
        {"duration missing", [] { return formatDuration(std::nullopt); }, "–"},
        {"duration 59 s", [] { return formatDuration(59.0); }, "0m"},
        {"duration 3600 s", [] { return formatDuration(3600.0); }, "1h 0m"},
        {"duration 2h 5m", [] { return formatDuration(7500.0); }, "2h 5m"},
        {"duration 86400 s", [] { return formatDuration(86400.0); }, "1d 0h"},
        {"duration 3d 4h", [] { return formatDuration(3 * 86400.0 + 4 * 3600 + 59); }, "3d 4h"},
        {"duration clamped", [] { return formatDuration(1e12); }, "37,037d 0h"},
        {"cpu total", [] { return formatCulpritTotal(CulpritKind::cpu, 0.426); }, "43%"},
        {"memory total", [] { return formatCulpritTotal(CulpritKind::memory, 2048.0); }, "2.00 KB"},
        {"energy total small", [] { return formatCulpritTotal(CulpritKind::energy, 1.25); }, "1.25 Wh"},
        {"energy total large", [] { return formatCulpritTotal(CulpritKind::energy, 12.5); }, "12 Wh"},
        {"energy total NaN", [] { return formatCulpritTotal(CulpritKind::energy, nan); }, "–"},
        {"disk total", [] { return formatCulpritTotal(CulpritKind::disk, 1'500'000.0); }, "1.50 MB"},
        {"cpu rate", [] { return formatCulpritRate(CulpritKind::cpu, 0.2); }, "20%"},
        {"energy rate", [] { return formatCulpritRate(CulpritKind::energy, 12.34); }, "12.3 W"},
        {"network rate", [] { return formatCulpritRate(CulpritKind::network, 0.0); }, "0 KB/s"},
        {"network rate NaN", [] { return formatCulpritRate(CulpritKind::network, nan); }, "–"},
        {"day span", [] { return daySpanText("Tue, Oct 13", "01:00", "02:00"); }, "Tue, Oct 13, 01:00 – 02:00"},
        {"span", [] { return spanText("23:00", "00:00"); }, "23:00 – 00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.format().toStdString(), c.expected) << c.name;
}

// Ties round half to even, as the platform number formats do: a plain
// decimal rounding would give 4.13 W and 0.3 KB.
TEST(ValueFormat, TiesRoundHalfToEven) {
    test::PinnedLocale pinned(test::english24);
    EXPECT_EQ(formatWatts(4.125).toStdString(), "4.12 W");
    EXPECT_EQ(formatWatts(4.375).toStdString(), "4.38 W");
    EXPECT_EQ(formatPlainNumber(0.5, 0).toStdString(), "0");
    EXPECT_EQ(formatPlainNumber(2.5, 0).toStdString(), "2");
    EXPECT_EQ(formatPlainNumber(3.5, 0).toStdString(), "4");
    EXPECT_EQ(formatBytes(2.5 * 1024 * 1024).toStdString(), "2.50 MB");
}

// The number part follows the locale: German separators and percent spacing,
// unit texts unchanged without a translation loaded.
TEST(ValueFormat, FollowsThePinnedLocale) {
    test::PinnedLocale pinned("de_DE");
    EXPECT_EQ(formatBytes(1536.0).toStdString(), "1,50 KB");
    EXPECT_EQ(formatNumber(1234567.0, 0).toStdString(), "1.234.567");
    EXPECT_EQ(formatPlainNumber(1234567.0, 0).toStdString(), "1234567");
    EXPECT_EQ(formatPercentTenths(0.5).toStdString(), "50,0\u00a0%");
    EXPECT_EQ(formatDuration(7500.0).toStdString(), "2 Std., 5 Min.");
}

TEST(DateText, SkeletonsInTheUsersZone) {
    test::PinnedLocale pinned(test::english24, "Europe/Berlin");
    // 2020-10-13 12:03:27 UTC is 14:03:27 in Berlin (summer time).
    const Date date = Date::fromUnix(1602590607);
    EXPECT_EQ(formatDate(date, "jmmss").toStdString(), "14:03:27");
    EXPECT_EQ(formatDate(date, "jmm").toStdString(), "14:03");
    EXPECT_EQ(formatDate(date, "EEEMMMd").toStdString(), "Tue, Oct 13");
    EXPECT_EQ(formatDate(date, "EEEMMMdjmm").toStdString(), "Tue, Oct 13, 14:03");
    EXPECT_EQ(formatShortTime(date).toStdString(), "14:03");
    EXPECT_EQ(formatDateInterval(date, date.adding(2 * 86400), "EEEMMMdj").toStdString(),
              "Tue, Oct 13, 14\u2009–\u2009Thu, Oct 15, 14");
    EXPECT_EQ(formatDate(Date{nan}, "jmm").toStdString(), "");
}

// Formatters are kept between calls: a change of locale or zone must still
// show at the next call, and a kept formatter must not leak into another locale.
TEST(DateText, KeptFormattersFollowLocaleAndZoneChanges) {
    const Date date = Date::fromUnix(1602590607);
    for (int round = 0; round < 2; ++round) {
        {
            test::PinnedLocale pinned("en_US", "Europe/Berlin");
            EXPECT_EQ(formatShortTime(date).toStdString(), "2:03\u202fPM");
            EXPECT_EQ(formatDuration(7500.0).toStdString(), "2h 5m");
        }
        {
            test::PinnedLocale pinned("de_DE", "Asia/Tokyo");
            EXPECT_EQ(formatShortTime(date).toStdString(), "21:03");
            EXPECT_EQ(formatDuration(7500.0).toStdString(), "2 Std., 5 Min.");
        }
        {
            test::PinnedLocale pinned(test::english24, "UTC");
            EXPECT_EQ(formatShortTime(date).toStdString(), "12:03");
        }
    }
}

TEST(DateText, AndList) {
    test::PinnedLocale pinned("de_DE");
    EXPECT_EQ(formatAndList({"CPU", "GPU", "Memory"}).toStdString(), "CPU, GPU und Memory");
    EXPECT_EQ(formatAndList({}).toStdString(), "");
}

} // namespace
} // namespace tavrick
