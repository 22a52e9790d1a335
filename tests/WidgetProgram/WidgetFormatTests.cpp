/*
 * Compares the text the widgets print for readings with exact strings: units, decimals, locale
 * forms and the dash for a value that cannot be shown. Values go through WidgetFormat directly or
 * through valueText, which picks the format for a measure. ICU's default locale is shared by the
 * whole process, so the fixture sets it before a test and again afterwards. Near the end the
 * widgets' dash is held against the application's own formatter.
 */
#include "Components/Formatting/NumberFormat.h"
#include "Timeline/WidgetFormat.h"
#include "Timeline/WidgetMeasure.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include <unicode/locid.h>

namespace tavrick::widgets {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

// The tables are written for English; each case pins the locale.
class WidgetFormatTest : public ::testing::Test {
protected:
    void SetUp() override { setLocale("en_US"); }
    // Some tests switch to German or Turkish, and code run later in the process would inherit
    // that. This returns to en_US, not to whatever was set before the test.
    void TearDown() override { setLocale("en_US"); }
    static void setLocale(const char* name) {
        // ICU functions do nothing when handed a status that already holds an error, so it has to
        // start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
};

TEST_F(WidgetFormatTest, BytesStepUpAtTheBaseAndKeepOneDecimalBelowAHundred) {
    struct Case {
        double value;
        double base;
        const char* text;
    };
    // Decimals are chosen from the unrounded quotient: 99,960 / 1000 is 99.96, below 100, so one
    // decimal is kept and it prints as 100.0, while 100,000 gives exactly 100 and prints none. TB
    // is the last step, so 1.5e15 stays at 1500 TB. Plain bytes have no decimals.
    const Case cases[] = {
        {0, 1000, "0 B"},
        {999, 1000, "999 B"},
        {1000, 1000, "1.0 KB"},
        {1023, 1024, "1023 B"},
        {1024, 1024, "1.0 KB"},
        {1536, 1024, "1.5 KB"},
        {1'200'000, 1000, "1.2 MB"},
        {150'000'000, 1000, "150 MB"},
        {99'900, 1000, "99.9 KB"},
        {100'000, 1000, "100 KB"},
        // Decided before rounding: one decimal, rounded up to 100.0.
        {99'960, 1000, "100.0 KB"},
        {2.5e9, 1000, "2.5 GB"},
        {1.5e15, 1000, "1500 TB"},
        // A negative amount, and memory past a petabyte, are no reading's.
        {-5000, 1000, "\u2013"},
        {1.5e15, 1024, "\u2013"},
        // Any other base counts as 1000.
        {1500, 7, "1.5 KB"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(WidgetFormat::bytes(each.value, each.base).toStdString(), each.text)
            << each.value << " base " << each.base;
}

TEST_F(WidgetFormatTest, UnitsAndTheirDecimals) {
    // Two decimals below 10 and none from 10 on, decided before rounding: 9.999 reads 10.00, where
    // 10 itself reads 10. Watts do the same with one decimal, as 9.96 shows.
    EXPECT_EQ(WidgetFormat::wattHours(1.25, 3600).toStdString(), "1.25 Wh");
    EXPECT_EQ(WidgetFormat::wattHours(12.4, 3600).toStdString(), "12 Wh");
    EXPECT_EQ(WidgetFormat::wattHours(10, 3600).toStdString(), "10 Wh");
    EXPECT_EQ(WidgetFormat::wattHours(9.999, 3600).toStdString(), "10.00 Wh");
    EXPECT_EQ(WidgetFormat::watts(14).toStdString(), "14 W");
    EXPECT_EQ(WidgetFormat::watts(4.2).toStdString(), "4.2 W");
    EXPECT_EQ(WidgetFormat::watts(10).toStdString(), "10 W");
    EXPECT_EQ(WidgetFormat::watts(9.96).toStdString(), "10.0 W");
    EXPECT_EQ(WidgetFormat::degrees(58, true).toStdString(), "58°");
    // 58 × 9 / 5 + 32 is 136.4, and no decimals are kept.
    EXPECT_EQ(WidgetFormat::degrees(58, false).toStdString(), "136°");
    // The two scales meet at -40, so both calls must give the same text.
    EXPECT_EQ(WidgetFormat::degrees(-40, true), WidgetFormat::degrees(-40, false));
    EXPECT_EQ(WidgetFormat::percent(0.24).toStdString(), "24%");
    // A share past its whole is the dash, but for rounding; shares of cores
    // pass 100 %.
    EXPECT_EQ(WidgetFormat::percent(1.6).toStdString(), "\u2013");
    EXPECT_EQ(WidgetFormat::percent(1.004).toStdString(), "100%");
    EXPECT_EQ(WidgetFormat::percent(1.6, Quantity::cores).toStdString(), "160%");
    EXPECT_EQ(WidgetFormat::rate(1'200'000).toStdString(), "1.2 MB/s");
    EXPECT_EQ(WidgetFormat::number(1234567.891, 2).toStdString(), "1234567.89");
}

TEST_F(WidgetFormatTest, MissingAndUnshowableValuesGiveTheDash) {
    const std::string dash = "\u2013";
    for (std::optional<double> value : {std::optional<double>(), std::optional<double>(nan), std::optional<double>(inf),
                                        std::optional<double>(-inf)}) {
        EXPECT_EQ(WidgetFormat::percent(value).toStdString(), dash);
        EXPECT_EQ(WidgetFormat::bytes(value, 1000).toStdString(), dash);
        EXPECT_EQ(WidgetFormat::degrees(value, false).toStdString(), dash);
        EXPECT_EQ(WidgetFormat::watts(value).toStdString(), dash);
        EXPECT_EQ(WidgetFormat::rate(value).toStdString(), dash + "/s");
    }
    EXPECT_EQ(WidgetFormat::wattHours(nan, 3600).toStdString(), dash);
    // Numbers no reading reaches would not fit a widget: the dash too.
    EXPECT_EQ(WidgetFormat::percent(1e300).toStdString(), dash);
    EXPECT_EQ(WidgetFormat::bytes(1e300, 1000).toStdString(), dash);
    EXPECT_EQ(WidgetFormat::watts(1e16).toStdString(), dash);
    EXPECT_EQ(WidgetFormat::wattHours(-1e16, 3600).toStdString(), dash);
    // Finite in Celsius, but 1e308 × 1.8 is past the largest double, about 1.797e308, so the
    // Fahrenheit value would overflow.
    EXPECT_EQ(WidgetFormat::degrees(1e308, false).toStdString(), dash);
}

TEST_F(WidgetFormatTest, FollowsTheLocaleWithoutGrouping) {
    setLocale("de_DE");
    EXPECT_EQ(WidgetFormat::bytes(1536, 1024).toStdString(), "1,5 KB");
    EXPECT_EQ(WidgetFormat::bytes(1.5e15, 1000).toStdString(), "1500 TB");
    // German puts a no-break space before the sign, and a plain space would not compare equal.
    // Turkish puts the sign first.
    EXPECT_EQ(WidgetFormat::percent(0.24).toStdString(), "24\u00a0%");
    setLocale("tr_TR");
    EXPECT_EQ(WidgetFormat::percent(0.24).toStdString(), "%24");
}

TEST_F(WidgetFormatTest, MeasuresFormatTheirOwnUnits) {
    // CPU is counted in shares of cores, so 1.6 is 160% here and not the dash that percent gives
    // by default.
    EXPECT_EQ(valueText(WidgetMeasure::cpu, 1.6).toStdString(), "160%");
    EXPECT_EQ(valueText(WidgetMeasure::cpu, nan).toStdString(), "\u2013");
    EXPECT_EQ(valueText(WidgetMeasure::memory, 1536).toStdString(), "1.5 KB");
    EXPECT_EQ(valueText(WidgetMeasure::energy, 1.25).toStdString(), "1.25 Wh");
    EXPECT_EQ(valueText(WidgetMeasure::network, 1'200'000).toStdString(), "1.2 MB");
    EXPECT_EQ(valueText(WidgetMeasure::disk, 1024).toStdString(), "1.0 KB");
}

// The widgets show a number the application shows, and the dash where it
// shows the dash: one rule over the one table of what machines measure.
TEST_F(WidgetFormatTest, NumbersReadAsDashesWhereTheApplicationsDo) {
    // No expected text is written down: what counts is that the widget's dash, the application's
    // dash and isShowable agree on each value, so a limit moved in one of them alone can fail
    // here.
    for (double value : {0.0, -12.5, 9.99e14, 1e15, 5e15, 5e17, 1e18, -1e18, 1.0000001e18, 1e19, 1e300, inf, -inf, nan}) {
        const bool widgetDash = WidgetFormat::number(value, 0) == WidgetFormat::missing();
        const bool applicationDash = formatPlainNumber(value, 0) == missingValueText();
        EXPECT_EQ(widgetDash, applicationDash) << value;
        EXPECT_EQ(widgetDash, !isShowable(value)) << value;
    }
}

// The busiest apps are totals over the last hour: no app spends more than
// 10 kW, or moves more than a terabyte a second, for a whole hour.
TEST_F(WidgetFormatTest, TotalsOfTheHourPastWhatAnHourHoldsGiveTheDash) {
    struct Case {
        WidgetMeasure measure;
        double value;
        const char* text;
    };
    // Both limits are a rate kept up for 3600 seconds. 10 kW for an hour is 10,000 Wh, so 9999 is
    // shown and 10,001 is not; 1e12 bytes a second makes 3.6e15, which lies between 3.5e15 and
    // 3.7e15. A total cannot be negative, so -1 is a dash as well.
    const Case cases[] = {
        {WidgetMeasure::energy, 9999, "9999 Wh"},
        {WidgetMeasure::energy, 10'001, "–"},
        {WidgetMeasure::energy, 16'800'000, "–"},
        {WidgetMeasure::energy, -1, "–"},
        {WidgetMeasure::network, 3.5e15, "3500 TB"},
        {WidgetMeasure::network, 3.7e15, "–"},
        {WidgetMeasure::disk, 5e17, "–"},
        {WidgetMeasure::disk, -1, "–"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueText(c.measure, c.value).toStdString(), c.text) << c.value;
}

} // namespace
} // namespace tavrick::widgets
