/*
 * Checks the memory summary twice over: first as a plain model built from a made-up reading, then
 * as a live widget fed by a monitor. The helpers build a reading with known round figures, wrap it
 * in a system reading and hand it to MemorySummaryModel::make, so the tests can compare exact
 * texts, colours and sizes without drawing. The locale is pinned before a model is made, since the
 * expected strings depend on its separators. The last test applies the same reading to a monitor
 * and lets the event loop settle before it looks at the widget.
 */
#include "ViewTestSupport.h"

#include "../Components/PinnedLocale.h"
#include "tools/RenderView/ModuleFixtures.h"

#include "Components/Style/Palette.h"
#include "History/Metric.h"
#include "ModuleViews/Memory/MemorySummary.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::PinnedLocale;

const Date memoryAt = Date::fromUnix(1791903600);
const QString dash(QChar(0x2013));
constexpr std::uint64_t gib = 1024ULL * 1024 * 1024;

// A machine whose parts add up: 6 + 2 + 1 GiB make the 9 in use, and with 4 cached and 3 free they
// fill the 16. Page outs are left unset on purpose of the paging check, which expects a dash for
// them, while swap outs are a real 0. Change a figure here and the expected texts below change
// with it.
MemoryReading sixteen() {
    MemoryReading m;
    m.total = 16 * gib;
    m.app = 6 * gib;
    m.wired = 2 * gib;
    m.compressed = gib;
    m.cachedFiles = 4 * gib;
    m.used = m.app + m.wired + m.compressed;
    m.free = 3 * gib;
    m.swapTotal = 2'147'483'648;
    // 1,288,490,189 / 1,073,741,824 is 1.2, which gives the "1.20 GB" expected below; the total is
    // exactly 2 GiB.
    m.swapUsed = 1'288'490'189;
    m.pressure = MemoryPressure::warning;
    m.available = 0.3;
    m.pageInsPerSecond = 12.4;
    m.swapInsPerSecond = 1234;
    m.swapOutsPerSecond = 0;
    m.compressionsPerSecond = 3.5;
    m.decompressionsPerSecond = 2.5;
    return m;
}

// With nullopt this gives a reading that exists but has no memory part, a different case from
// having no reading at all; both must hide the view.
std::optional<SystemReading> memoryReadingWith(std::optional<MemoryReading> memory) {
    SystemReading reading(memoryAt, 2);
    reading.memory = std::move(memory);
    return reading;
}

// The defaults suit tests that need no past samples: the chart then has only what the model makes
// of an empty history.
MemorySummaryModel memorySummary(const std::optional<SystemReading>& reading, bool headline = true,
                           const History& history = History()) {
    return MemorySummaryModel::make(reading, history, nullptr, 3600, 140, headline);
}

TEST(MemorySummary, ShowsUsedPressurePartsSwapAndPaging) {
    PinnedLocale locale(test::english24);
    History history;
    // Thirty samples two seconds apart, from 60 to 2 seconds before the reading. The chart is
    // expected to keep them all, one point each.
    for (int i = 0; i < 30; ++i) history.append(Metric::memoryPressure(), 0.7, memoryAt.adding(-60 + i * 2.0), true);
    const MemorySummaryModel model = memorySummary(memoryReadingWith(sixteen()), true, history);
    ASSERT_TRUE(model.isVisible);
    ASSERT_TRUE(model.headline);
    EXPECT_EQ(model.headline->used.value, "9.00 GB");
    EXPECT_EQ(model.headline->used.caption, "Used of 16.0 GB");
    EXPECT_EQ(model.headline->pressure, "Warning");
    EXPECT_EQ(model.headline->pressureColor, ThemeColor{ColorName::yellow});
    EXPECT_EQ(model.headline->pressureCaption, "Pressure");

    ASSERT_EQ(model.chart.series.size(), 1u);
    EXPECT_EQ(model.chart.series[0].id, "Pressure");
    EXPECT_EQ(model.chart.series[0].color, ThemeColor{ColorName::yellow});
    EXPECT_EQ(model.chart.series[0].points.size(), 30u);
    EXPECT_EQ(model.chart.culprits, CulpritKind::memory);
    EXPECT_EQ(model.chart.maximum, 1.0);

    const SegmentedBar& bar = model.details.bar;
    ASSERT_EQ(bar.segments.size(), 4u);
    const char* ids[] = {"App", "Wired", "Compressed", "Cached"};
    const ThemeColor colors[] = {Palette::appMemory, Palette::wiredMemory, Palette::compressedMemory, Palette::cachedFiles};
    // Order matters here: ids, colours and segments are matched by index, so the bar has to run
    // App, Wired, Compressed, Cached.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bar.segments[i].id, ids[i]);
        EXPECT_EQ(bar.segments[i].color, colors[i]);
    }
    EXPECT_EQ(bar.segments[0].value, 6.0 * gib);
    EXPECT_EQ(bar.total, 16.0 * gib);
    EXPECT_EQ(bar.height, 8);
    // Pins the shade itself, as the loop above only compares the bar with the same palette
    // constant and would follow any change to it.
    EXPECT_EQ(Palette::cachedFiles, (ThemeColor{ColorName::teal, 0.7}));

    const std::vector<std::pair<QString, QString>> amounts = {
        {"App Memory", "6.00 GB"}, {"Wired", "2.00 GB"}, {"Compressed", "1.00 GB"},
        {"Cached Files", "4.00 GB"}, {"Free", "3.00 GB"}, {"Swap Used", "1.20 GB of 2.00 GB"}};
    ASSERT_EQ(model.details.amounts.size(), amounts.size());
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        EXPECT_EQ(model.details.amounts[i].label, amounts[i].first);
        EXPECT_EQ(model.details.amounts[i].value, amounts[i].second);
    }
    EXPECT_EQ(model.details.amounts[0].color, Palette::appMemory);
    // Free is the one amount checked to have no colour, in keeping with the bar, which has no
    // segment for it.
    EXPECT_FALSE(model.details.amounts[4].color);

    EXPECT_EQ(model.details.pagingTitle.title, "Paging");
    EXPECT_EQ(model.details.pagingTitle.trailing, "per second");
    ASSERT_EQ(model.details.paging.size(), 3u);
    EXPECT_EQ(model.details.paging[0].label, "Page ins / outs");
    // 12.4 is rounded to 12, and the unset page outs give the dash. The swap row below shows the
    // other side: a measured 0 is written as 0, not as missing.
    EXPECT_EQ(model.details.paging[0].value, "12 / " + dash);
    EXPECT_EQ(model.details.paging[1].label, "Swap ins / outs");
    EXPECT_EQ(model.details.paging[1].value, "1,234 / 0");
    EXPECT_EQ(model.details.paging[2].label, "Compressions");
    EXPECT_EQ(model.details.paging[2].help, "Pages compressed and decompressed");
    // Found where it is drawn.
    const QRectF rect(0, 0, 400, model.details.height());
    // The point lies 5 to the right of and 3 above the bottom left corner of the paging rows, so
    // it falls in the last one, Compressions. Both calls must get the same rect, or the point and
    // the rows would be laid out differently.
    EXPECT_EQ(model.details.toolTipAt(rect, model.details.pagingRowsRect(rect).bottomLeft() + QPointF(5, -3)),
              "Pages compressed and decompressed");
}

TEST(MemorySummary, SwapTextAndPressureColours) {
    PinnedLocale locale(test::english24);
    struct Case {
        std::optional<std::uint64_t> used;
        std::optional<std::uint64_t> total;
        QString text;
    };
    // Either figure missing gives the dash, even when the other is known. A total of 0 drops the
    // "of" part and leaves the used amount alone, so 512 MiB with no total to set it against reads
    // "512 MB".
    const Case cases[] = {
        {std::nullopt, 2 * gib, dash},
        {gib, std::nullopt, dash},
        {0, 0, "0 B"},
        {512 * 1024 * 1024ULL, 0, "512 MB"},
        {1'288'490'189, 2'147'483'648, "1.20 GB of 2.00 GB"},
    };
    for (const Case& c : cases) {
        MemoryReading m;
        m.swapUsed = c.used;
        m.swapTotal = c.total;
        EXPECT_EQ(MemorySummaryModel::swapText(m), c.text);
    }
    // An unknown pressure shares green with the normal one, so the colour alone does not tell them
    // apart; the dash in the headline does.
    EXPECT_EQ(MemorySummaryModel::pressureColor(std::nullopt), ThemeColor{ColorName::green});
    EXPECT_EQ(MemorySummaryModel::pressureColor(MemoryPressure::normal), ThemeColor{ColorName::green});
    EXPECT_EQ(MemorySummaryModel::pressureColor(MemoryPressure::critical), ThemeColor{ColorName::red});

    // No pressure known: the dash, in green, and a green chart.
    MemoryReading unknown = sixteen();
    unknown.pressure.reset();
    const MemorySummaryModel model = memorySummary(memoryReadingWith(unknown));
    EXPECT_EQ(model.headline->pressure, dash);
    EXPECT_EQ(model.headline->pressureColor, ThemeColor{ColorName::green});
    EXPECT_EQ(model.chart.series[0].color, ThemeColor{ColorName::green});
    // Without the headline the view begins with the chart.
    EXPECT_FALSE(memorySummary(memoryReadingWith(unknown), false).headline);
    // No memory part, or no reading: nothing.
    EXPECT_FALSE(memorySummary(memoryReadingWith(std::nullopt)).isVisible);
    EXPECT_FALSE(memorySummary(std::nullopt).isVisible);
}

TEST(MemorySummary, AHostileReadingDrawsNothingWrong) {
    PinnedLocale locale(test::english24);
    const MemorySummaryModel model = memorySummary(render::fixtureHostile());
    ASSERT_TRUE(model.isVisible);
    // A total of 0 draws an empty bar.
    for (double width : model.details.bar.widths(300)) EXPECT_EQ(width, 0);
    // Walks both lists through pointers, so no rows are copied, and prints the offending text when
    // one fails.
    for (const auto* rows : {&model.details.amounts, &model.details.paging})
        for (const StatRow& row : *rows) EXPECT_TRUE(test::looksFormatted(row.value)) << row.value.toStdString();
    // Negative and non-finite rates read as missing.
    EXPECT_EQ(model.details.paging[0].value, dash + " / " + dash);
    // Only the first four characters, the dash and " / ", are compared; the swap outs after them
    // are left to the format check above.
    EXPECT_EQ(model.details.paging[1].value.left(4), dash + " / ");
    EXPECT_TRUE(std::isfinite(model.details.height()));
    EXPECT_TRUE(std::isfinite(model.headline->height()));
}

// The monitor is made first and the view last, so the view is destroyed before its parent window
// and before the monitor it was built on. Until a reading is applied the view stays hidden though
// its window is shown; one applied reading brings it up with exactly one chart point.
TEST(MemorySummary, FollowsTheMonitor) {
    PinnedLocale locale(test::english24);
    auto monitor = test::quietMonitor();
    QWidget window;
    MemorySummary view(*monitor, 140, 3600, true, &window);
    window.show();
    test::settle();
    EXPECT_TRUE(view.isHidden());
    monitor->apply(*memoryReadingWith(sixteen()));
    test::settle();
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.model().headline->pressure, "Warning");
    EXPECT_EQ(view.model().chart.series[0].points.size(), 1u);
}

} // namespace
} // namespace tavrick
