/*
 * Checks that digits share one width: first in the function that tells such digits apart, fed with
 * made-up widths, then in the fonts that values are drawn with, measured one digit at a time.
 */
#include "Components/Style/Fonts.h"

#include <QFontMetricsF>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <map>

namespace tavrick {
namespace {

TEST(Fonts, DigitsOfOneWidthAreToldFromProportionalOnes) {
    EXPECT_TRUE(Fonts::hasTabularDigits([](QChar) { return 7.25; }));
    // Old-style figures: a narrow one.
    EXPECT_FALSE(Fonts::hasTabularDigits([](QChar c) { return c == QLatin1Char('1') ? 5.0 : 7.25; }));
    // NaN compares false with every number, so a plain check for too large a difference would let
    // it through.
    EXPECT_FALSE(Fonts::hasTabularDigits([](QChar c) { return c == QLatin1Char('0') ? std::nan("") : 7.0; }));
    // Differences below a hundredth of a pixel are rounding, not design.
    EXPECT_TRUE(Fonts::hasTabularDigits([](QChar c) { return c == QLatin1Char('8') ? 7.004 : 7.0; }));
}

TEST(Fonts, ValuesAreDrawnWithDigitsOfOneWidth) {
    EXPECT_FALSE(Fonts::family().isEmpty());
    for (const QFont& font : {Fonts::callout(), Fonts::callout(QFont::DemiBold), Fonts::title2(QFont::DemiBold),
                              Fonts::caption()}) {
        const QFontMetricsF metrics(font);
        std::map<int, double> widths;
        for (char digit = '0'; digit <= '9'; ++digit) widths[digit] = metrics.horizontalAdvance(QLatin1Char(digit));
        // Looking up '0' inserts nothing while the map is being walked, since the loop above has
        // already stored it.
        for (const auto& [digit, width] : widths) EXPECT_NEAR(width, widths['0'], 0.01) << char(digit);
        EXPECT_EQ(font.family(), Fonts::family());
    }
}

} // namespace
} // namespace tavrick
