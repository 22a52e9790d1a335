#include "Components/Rows/StatRow.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(StatRow, AValueTooLongForItsRowNeverTakesTheLabelsPlace) {
    const QRectF row(0, 0, 300, 18);
    const QFont font = Fonts::callout();
    // A value that fits is drawn at its own width.
    const StatRow fits{QStringLiteral("Swap ins / outs"), QStringLiteral("0 / 0"), std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(fits.valueWidth(row), textWidth(fits.value, font));
    // An absurd one leaves the label its width and the gap.
    const StatRow absurd{QStringLiteral("Swap ins / outs"), QString(400, QLatin1Char('9')), ThemeColor{}, std::nullopt};
    const double labelWidth = textWidth(absurd.label, font);
    EXPECT_NEAR(absurd.valueWidth(row),
                row.width() - StatRow::dotSize - StatRow::spacing - labelWidth - StatRow::minimumGap, 0.001);
    // With a label as long as the row, the two share it half and half.
    const StatRow both{QString(400, QLatin1Char('x')), QString(400, QLatin1Char('9')), std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(both.valueWidth(row), 150);
    EXPECT_EQ(both.valueWidth(QRectF()), 0);
}

} // namespace
} // namespace tavrick
