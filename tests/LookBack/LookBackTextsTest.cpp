/*
 * Checks the exact wording of the look-back texts: single figures with their units, the resolution
 * line, the battery summary, accessory names and their order. The figure tests pass plain numbers
 * straight to the formatters. The tests of whole lines build a small slice by hand, fill just the
 * series in question through `points`, and compare the finished text. Where decimal marks,
 * grouping or clock times matter, a `PinnedLocale` is declared before the first formatting call
 * and lives until the test ends, so the machine's own settings don't decide the result.
 */
#include "Dashboard/LookBack/LookBackTexts.h"

#include "../Components/PinnedLocale.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

// The first value is dated `start` itself, not the middle of a bucket, so callers that want bucket
// middles add half a step themselves. `start` is a copy and can be advanced freely.
std::vector<HistoryPoint> points(Date start, double step, std::initializer_list<double> values) {
    std::vector<HistoryPoint> out;
    for (double value : values) {
        out.push_back(HistoryPoint{start, value});
        start = start.adding(step);
    }
    return out;
}

TEST(LookBackTexts, ValueTextsOfTheExamples) {
    test::PinnedLocale pinned(test::english24);
    using Text = QString (*)(double);
    // Precision follows magnitude, whatever the sign: 4.25 W keeps two decimals, while 12.34 W and
    // -12.34 W keep one. Slight overshoot is clamped, so a health of 1.03 reads 100.0%, but 3 is
    // implausible and becomes a dash.
    const struct {
        Text text;
        double value;
        const char* expected;
    } cases[] = {
        {roundTripText, 0.0042, "4.2 ms"},
        {roundTripText, 0.024, "24 ms"},
        {roundTripText, 0.01, "10 ms"},
        {wattsText, 4.25, "4.25 W"},
        {wattsText, 12.34, "12.3 W"},
        {wattsText, -12.34, "-12.3 W"},
        {wattsText, -4.25, "-4.25 W"},
        {healthText, 1.03, "100.0%"},
        {healthText, 0.915, "91.5%"},
        {rateText, 0.4, "0 KB/s"},
        {fanSpeedText, 1234.6, "1235 rpm"},
        {roundTripText, nan, "–"},
        {wattsText, inf, "–"},
        {wattsText, -inf, "–"},
        {rateText, nan, "–"},
        {rateText, inf, "–"},
        {fanSpeedText, inf, "–"},
        {healthText, nan, "–"},
        {healthText, -inf, "–"},
        // Figures outside their quantity's range: a counter that wrapped, a
        // sensor reporting 1e300, a negative speed or time.
        {healthText, inf, "–"},
        {healthText, 3, "–"},
        {rateText, -5, "–"},
        {rateText, 1.8e19, "–"},
        {wattsText, 1e300, "–"},
        {wattsText, -20'000, "–"},
        {roundTripText, -0.01, "–"},
        {fanSpeedText, -1, "–"},
        {fanSpeedText, 1e300, "–"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QString text = c.text(c.value);
        // Negative figures may carry the typographic minus U+2212, which is folded to a hyphen so
        // the table can be typed in ASCII. The dash for a missing value is another character and
        // stays as it is.
        text.replace(QChar(0x2212), QLatin1Char('-'));
        EXPECT_EQ(text.toStdString(), c.expected);
    }
    EXPECT_EQ(lookBackTemperatureText(40, QStringLiteral("celsius")).toStdString(), "40°");
    EXPECT_EQ(lookBackTemperatureText(40, QStringLiteral("fahrenheit")).toStdString(), "104°");
    // An unknown unit falls back to Celsius, so 40 stays 40 instead of becoming 40 × 9 / 5 + 32 =
    // 104.
    EXPECT_EQ(lookBackTemperatureText(40, QStringLiteral("kelvin")).toStdString(), "40°");
    EXPECT_EQ(lookBackTemperatureText(nan, QStringLiteral("celsius")).toStdString(), "–");
}

TEST(LookBackTexts, ValueTextsFollowTheLocale) {
    test::PinnedLocale pinned("de_DE");
    EXPECT_EQ(wattsText(4.25).toStdString(), "4,25 W");
    EXPECT_EQ(roundTripText(0.0042).toStdString(), "4,2 ms");
    // No grouping, whatever the size.
    EXPECT_EQ(fanSpeedText(12345).toStdString(), "12345 rpm");
}

TEST(LookBackTexts, SeriesEnds) {
    HistorySlice slice;
    slice.values[Metric::gpu()] = points(Date{1000}, 60, {0.2, 0.5, 0.7});
    slice.values[Metric::cpuUser()] = points(Date{1000}, 60, {0.3});
    // Stores the metric with an empty list, unlike `diskWrite` below, which has no entry at all.
    // Both must give no ends, while a single point serves as both.
    slice.values[Metric::diskRead()] = {};
    EXPECT_EQ(seriesEnds(Metric::gpu(), slice), (std::pair{0.2, 0.7}));
    EXPECT_EQ(seriesEnds(Metric::cpuUser(), slice), (std::pair{0.3, 0.3}));
    EXPECT_EQ(seriesEnds(Metric::diskRead(), slice), std::nullopt);
    EXPECT_EQ(seriesEnds(Metric::diskWrite(), slice), std::nullopt);
}

TEST(LookBackTexts, StepTexts) {
    // A step between whole minutes isn't rounded up: 90 seconds still reads as one minute. A step
    // that is not a number gets the same text.
    const std::pair<double, const char*> cases[] = {
        {60, "Every minute"},      {90, "Every minute"},      {300, "Every 5 minutes"}, {600, "Every 10 minutes"},
        {1800, "Every 30 minutes"}, {3600, "Every hour"},     {7200, "Every 2 hours"},  {10800, "Every 3 hours"},
        {21600, "Every 6 hours"},  {86400, "Every day"},      {nan, "Every minute"},
    };
    for (const auto& [step, text] : cases) EXPECT_EQ(stepText(step).toStdString(), text) << step;
}

TEST(LookBackTexts, ResolutionSaysWhereTheRecordingStarts) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const Date start = Date::fromUnix(1773100800);  // 2026-03-10 00:00 UTC
    HistorySlice slice;
    slice.start = start;
    slice.end = start.adding(3600);
    slice.step = 60;
    EXPECT_EQ(resolutionText(slice).toStdString(), "Every minute");
    // Ten minutes in: more than three steps.
    slice.values[Metric::cpuUser()] = points(start.adding(600 + 30), 60, {0.1, 0.2});
    // This series starts earlier than the processor's, yet the text expected below says 00:10: the
    // processor series decides where the recording begins. Its first point lies at 630 s, the
    // middle of a bucket, and half a step back gives 600 s.
    slice.values[Metric::gpu()] = points(start.adding(120 + 30), 60, {0.1});
    EXPECT_EQ(resolutionText(slice).toStdString(), "Every minute · recorded from 00:10");
    // Two minutes in: the step alone.
    slice.values[Metric::cpuUser()] = points(start.adding(120 + 30), 60, {0.1, 0.2});
    EXPECT_EQ(resolutionText(slice).toStdString(), "Every minute");
    // A week at ten-minute steps whose data begins two days in.
    HistorySlice week;
    week.start = start;
    week.end = start.adding(7 * 86400);
    week.step = 600;
    // Again a bucket's middle: 300 s is half of the 600 s step, so the start falls on midnight.
    // Over a week the time alone would be ambiguous, so the date goes with it.
    week.values[Metric::cpuUser()] = points(start.adding(2 * 86400 + 300), 600, {0.1});
    EXPECT_EQ(resolutionText(week).toStdString(), "Every 10 minutes · recorded from Mar 12, 00:00");
}

TEST(LookBackTexts, BatteryLine) {
    test::PinnedLocale pinned(test::english24);
    // An empty list leaves its metric out of the slice, which must drop that part of the line
    // along with its separator.
    auto line = [](std::initializer_list<double> health, std::initializer_list<double> capacity,
                   std::initializer_list<double> cycles) {
        HistorySlice slice;
        if (health.size()) slice.values[Metric::batteryHealth()] = points(Date{0}, 60, health);
        if (capacity.size()) slice.values[Metric::batteryCapacity()] = points(Date{0}, 60, capacity);
        if (cycles.size()) slice.values[Metric::batteryCycles()] = points(Date{0}, 60, cycles);
        return batteryHistoryText(slice).toStdString();
    };
    // The cycles are the difference between the ends, 356 - 256 = 100, followed by the last count
    // as the total.
    EXPECT_EQ(line({0.915, 0.908}, {4382, 4350}, {256, 356}), "Health 91.5% to 90.8% · 4,382 to 4,350 mAh · 100 cycles, 356 in all");
    EXPECT_EQ(line({0.9154, 0.9154}, {}, {}), "Health 91.5%");
    // Health ends that differ but print alike collapse into one figure. Capacity differs: in the
    // next case 4382 and 4382.0001 still make a range, though both print as 4,382.
    EXPECT_EQ(line({0.9154, 0.9152}, {}, {}), "Health 91.5%");
    EXPECT_EQ(line({}, {4382, 4382.0001}, {}), "4,382 to 4,382 mAh");
    EXPECT_EQ(line({}, {4382, 4382}, {}), "4,382 mAh");
    EXPECT_EQ(line({}, {}, {300, 300}), "300 cycles");
    EXPECT_EQ(line({}, {}, {300, 312}), "12 cycles, 312 in all");
    // A count that fell gives no meaningful difference, so the last value stands alone. Below, an
    // absurd count is capped at 1000000000 after a start that is not a number.
    EXPECT_EQ(line({}, {}, {300, 5}), "5 cycles");
    EXPECT_EQ(line({}, {}, {nan, 1e300}), "1000000000 cycles");
    EXPECT_EQ(line({nan, 0.9}, {}, {}), "Health – to 90.0%");
    EXPECT_EQ(line({}, {}, {}), "");
}

TEST(LookBackTexts, AccessoryNamesAndOrders) {
    EXPECT_EQ(accessorySeriesName("Buds", "Main").toStdString(), "Buds");
    EXPECT_EQ(accessorySeriesName("Buds", "Left").toStdString(), "Buds Left");
    EXPECT_EQ(accessorySeriesName("Buds", "Case").toStdString(), "Buds Case");
    EXPECT_EQ(accessorySeriesName("Pen", "Tip").toStdString(), "Pen Tip");
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"Mouse", "Main"}, {"Buds", "Right"}, {"Buds", "Left"}, {"\u00c9cran", "Main"}, {"buds", "Main"}, {"Buds", "Case"}};
    // Names are ordered by character code and then by part, not by the locale's alphabet: capitals
    // come before small letters, so "Mouse" precedes "buds", and the accented name follows both.
    sortAccessoryPairs(pairs);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Buds", "Case"}, {"Buds", "Left"}, {"Buds", "Right"}, {"Mouse", "Main"}, {"buds", "Main"}, {"\u00c9cran", "Main"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(isStringOrdered("E", "P"));
    // Equal names must not count as ordered, since sorting needs a strict comparison.
    EXPECT_FALSE(isStringOrdered("P", "P"));
    // The composed and decomposed forms are one name.
    EXPECT_FALSE(isStringOrdered("\u00e9", "e\u0301"));
    EXPECT_FALSE(isStringOrdered("e\u0301", "\u00e9"));
}

TEST(LookBackTexts, LongSpanIsMoreThanADay) {
    HistorySlice slice;
    slice.start = Date{0};
    slice.end = Date{86400};
    // Exactly one day, 86400 s, is still short; the limit itself is excluded.
    EXPECT_FALSE(isLongSpan(slice));
    slice.end = Date{86401};
    EXPECT_TRUE(isLongSpan(slice));
}

} // namespace
} // namespace tavrick
