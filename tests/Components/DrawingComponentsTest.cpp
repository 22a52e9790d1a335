/*
 * Checks the layout arithmetic and the painting of small drawing components against figures worked
 * out by hand. Many tests build a component as a plain value and compare the arcs, bar rectangles,
 * widths or row counts it returns; a few paint into an image and read pixels back. NaN, infinity,
 * zero and negative input runs through several of the tables. The tests share no state.
 */
#include "Components/Bars/CapsuleBars.h"
#include "Components/Bars/TimeAxis.h"
#include "Components/Cards/BarHistories.h"
#include "Components/Cards/RingGauge.h"
#include "Components/Rows/FixedRows.h"
#include "Components/Rows/TranslationNotice.h"
#include "Components/Style/Palette.h"
#include "Components/Style/SymbolIcons.h"
#include "PinnedLocale.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

using Arc = RingGauge::Arc;

// An arc is its start, its end, its colour and whether its end is rounded, with 1 as the full
// ring. Segments add up from the top: 0.25 then 0.5 ends at 0.75. Only the last segment can be
// rounded, and not when it is empty or the ring is full. 0.7 then 0.6 stops at 1, so the third
// segment gets no arc.
TEST(RingGauge, ArcsFillClockwiseAndStopAtTheFullRing) {
    const ThemeColor a = Palette::cpuUser;
    const ThemeColor b = Palette::cpuSystem;
    const ThemeColor c = Palette::gpu;
    const struct {
        const char* name;
        std::vector<RingGauge::Segment> segments;
        std::vector<Arc> arcs;
    } cases[] = {
        {"two touching", {{"a", 0.25, a}, {"b", 0.5, b}}, {{0, 0.25, a, false}, {0.25, 0.75, b, true}}},
        {"cut at the top", {{"a", 0.7, a}, {"b", 0.6, b}, {"c", 0.2, c}}, {{0, 0.7, a, false}, {0.7, 1, b, false}}},
        {"empty last: no round cap", {{"a", 0.3, a}, {"b", 0, b}}, {{0, 0.3, a, false}}},
        {"negative and NaN add nothing", {{"a", -0.2, a}, {"b", nan, b}, {"c", 0.4, c}}, {{0, 0.4, c, true}}},
        {"infinity adds nothing", {{"a", inf, a}}, {}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        RingGauge gauge;
        gauge.segments = c.segments;
        EXPECT_EQ(gauge.arcs(), c.arcs) << c.name;
    }
}

// At size 100 the value is 30, with or without a caption; a detail line shrinks it to 24 and moves
// the caption above it. An unset detail or an empty caption takes no line.
TEST(RingGauge, CentreLines) {
    using Kind = RingGauge::Line::Kind;
    RingGauge gauge;
    gauge.size = 100;
    gauge.caption = "GPU";
    EXPECT_EQ(gauge.lines(), (std::vector<RingGauge::Line>{{Kind::value, 30}, {Kind::caption, 13}}));
    gauge.detail = QStringLiteral("1.40 GHz");
    EXPECT_EQ(gauge.lines(),
              (std::vector<RingGauge::Line>{{Kind::caption, 13}, {Kind::value, 24}, {Kind::detail, 13}}));
    gauge.detail.reset();
    gauge.caption.clear();
    EXPECT_EQ(gauge.lines(), (std::vector<RingGauge::Line>{{Kind::value, 30}}));
}

TEST(RingGauge, FirstArcStartsAtTheTop) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    RingGauge gauge{{{"a", 0.25, Palette::cpuSystem}}, "25", "%", {}, std::nullopt, 100, 10};
    gauge.paint(painter, QRectF(0, 0, 100, 100), Appearance::light);
    painter.end();
    const QColor pink = resolve(Palette::cpuSystem, Appearance::light);
    // The quarter runs from the top to the right, not to the left.
    EXPECT_EQ(image.pixelColor(75, 8).rgb(), pink.rgb());
    // The mirror image of (75, 8): both points lie about 48 from the centre, on the ring, so only
    // the arc's direction tells them apart.
    EXPECT_NE(image.pixelColor(25, 8).rgb(), pink.rgb());
}

// A caption is drawn in capitals whatever its case, and read in its own:
// a screen reader given "PRESSURE" spells it out or shouts it.
TEST(RingGauge, TheCaptionIsDrawnInCapitalsAndReadAsWritten) {
    const auto drawn = [](const QString& caption) {
        QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        RingGauge gauge{{{"a", 0.5, Palette::cpuSystem}}, "50", "%", caption, std::nullopt, 80, 6};
        gauge.paint(painter, QRectF(0, 0, 80, 80), Appearance::light);
        return image;
    };
    EXPECT_EQ(drawn(QStringLiteral("Pressure")), drawn(QStringLiteral("PRESSURE")));
    // Without this, the check above would also pass for a gauge that left its caption out.
    EXPECT_NE(drawn(QStringLiteral("Pressure")), drawn(QStringLiteral("Memory")));
    RingGauge gauge{{}, "50", "%", QStringLiteral("Pressure"), std::nullopt, 80, 6};
    EXPECT_EQ(gauge.accessibleText(), QStringLiteral("Pressure 50%"));
}

TEST(BarHistories, MirroredBarsScaleTogetherAgainstAtLeastOne) {
    // The bars are 3 wide with a gap of 1, so (11 + 1) / (3 + 1) gives 3 slots, at x 0, 4 and 8.
    MirroredBars bars{{0.5, 0.25}, {}, Palette::received, Palette::sent, 3, 1, {}};
    // 11 pt fits three bars; the two values sit in the rightmost slots,
    // scaled against 1 (they are below it).
    auto drawn = bars.bars({11, 42});
    ASSERT_EQ(drawn.size(), 2u);
    // The middle is at 21 and a full bar is 20 high, so 0.5 rises 10 and 0.25 rises 5.
    EXPECT_EQ(drawn[0].rect, QRectF(4, 21 - 10, 3, 10));
    EXPECT_EQ(drawn[1].rect, QRectF(8, 21 - 5, 3, 5));
    // 4 now sets the scale for both directions and fills its 20 downwards; the bars going up are
    // listed first.
    bars.down = {4};
    drawn = bars.bars({11, 42});
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[2].rect, QRectF(8, 21, 3, 20));
    EXPECT_EQ(drawn[2].color, Palette::sent);
    // No values: only the middle line; narrower than a bar, or bad sizes: none.
    EXPECT_TRUE((MirroredBars{{}, {}, {}, {}, 3, 1, {}}.bars({100, 20}).empty()));
    EXPECT_EQ(MirroredBars::middleLine({100, 20}), QRectF(0, 9.75, 100, 0.5));
    EXPECT_TRUE(bars.bars({2, 42}).empty());
    // A bar and gap of 0 would mean dividing by zero; the count is 0 instead, as for a NaN width.
    // A huge width stops at 8192.
    EXPECT_EQ(barSlotCount(100, 0, 0), 0);
    EXPECT_EQ(barSlotCount(nan, 3, 1), 0);
    EXPECT_EQ(barSlotCount(1e300, 3, 1), 8192);
    EXPECT_TRUE((MirroredBars{{nan, inf}, {-inf}, {}, {}, 3, 1, {}}.bars({100, 20}).empty()));
    // A broken figure draws no bar and does not flatten the others.
    drawn = MirroredBars{{0.5, 1e300}, {1.8e19}, {}, {}, 3, 1, {}}.bars({11, 42});
    // 1e300 and 1.8e19 are left out of the scale, which stays at 1. The dropped value keeps its
    // slot, so 0.5 stays at x 4 instead of moving to 8.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, QRectF(4, 21 - 10, 3, 10));
}

TEST(BarHistories, HistoryBarsStackClipAndAlignRight) {
    // With a maximum of 1, 0.5 of 40 is 20. The series with one value belongs to the right slot,
    // where 2.0 has already taken all 40.
    HistoryBars bars{{{{0.5, 2.0}, Palette::cpuSystem}, {{0.25}, Palette::cpuUser}}, 1, 3, 1, {}};
    auto drawn = bars.bars({7, 40});  // two slots
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].rect, QRectF(0, 20, 3, 20));
    EXPECT_EQ(drawn[1].rect, QRectF(4, 0, 3, 40));  // clipped to the height
    // The series above a full bar has no room left: nothing is drawn above the frame.
    bars.series[0].values = {0.5, 0.9};
    drawn = bars.bars({7, 40});
    ASSERT_EQ(drawn.size(), 3u);
    // 0.9 of 40 is 36, which leaves 4 at the top; 0.25 asks for 10 and gets those 4.
    EXPECT_EQ(drawn[1].rect, QRectF(4, 4, 3, 36));
    EXPECT_EQ(drawn[2].rect, QRectF(4, 0, 3, 4)); // stacked on top up to the frame, shortest series on the right
    // A maximum of 0 draws every positive value at full height.
    bars = HistoryBars{{{{0.001}, Palette::cpuUser}}, 0, 3, 1, {}};
    ASSERT_EQ(bars.bars({3, 40}).size(), 1u);
    EXPECT_EQ(bars.bars({3, 40})[0].rect.height(), 40);
    // A NaN maximum acts as 0 does and must not end up in the height.
    bars.maximum = nan;
    EXPECT_EQ(bars.bars({3, 40})[0].rect.height(), 40);
}

// Each segment is its share of the width less 1: 50 of 201 across 201 is drawn 49 wide. A total of
// 0 or NaN gives zeros; a NaN value gives 0 for itself and leaves its neighbour as it was.
TEST(CapsuleBars, SegmentAndFillWidths) {
    SegmentedBar bar{{{"a", 50, Palette::appMemory}, {"b", 50.5, Palette::wiredMemory}}, 201, 6};
    const auto widths = bar.widths(201);
    EXPECT_DOUBLE_EQ(widths[0], 49);
    EXPECT_DOUBLE_EQ(widths[1], 49.5);
    bar.total = 0;
    EXPECT_EQ(bar.widths(201), (std::vector<double>{0, 0}));
    bar.total = nan;
    EXPECT_EQ(bar.widths(201), (std::vector<double>{0, 0}));
    bar = SegmentedBar{{{"a", nan, Palette::appMemory}, {"b", 0.5, Palette::wiredMemory}}, 1, 6};
    EXPECT_EQ(bar.widths(100), (std::vector<double>{0, 49}));

    // 0.001 of 100 would be 0.1, but a positive fraction gets at least the 5 given to the bar. 1.5
    // stops at the full width, while infinity counts as broken and gives 0.
    const struct {
        double fraction;
        double width;
    } fills[] = {{0.001, 5}, {0.5, 50}, {1.5, 100}, {-0.2, 0}, {0, 0}, {nan, 0}, {inf, 0}};
    for (const auto& f : fills) EXPECT_DOUBLE_EQ((UsageBar{f.fraction, Palette::cpuUser, 5}.fillWidth(100)), f.width) << f.fraction;
}

// A plan holds the items shown, whether there are none, and the blank slots. Having no items takes
// up one slot itself, so 0 of 5 leaves 4 blanks, and a count of 0 is still 18 high. A negative
// count acts as 0.
TEST(FixedRows, AlwaysTheSameNumberOfSlots) {
    const struct {
        long long items;
        long long count;
        FixedRows plan;
    } cases[] = {
        {2, 5, {2, false, 3}}, {0, 5, {0, true, 4}}, {8, 5, {5, false, 0}}, {0, 0, {0, true, 0}},
        {3, 0, {0, false, 0}}, {0, -3, {0, true, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(FixedRows::plan(c.items, c.count), c.plan) << c.items << " " << c.count;
    EXPECT_EQ(FixedRows::plan(2, 5).height(5), 5 * 18 + 4 * 5);
    EXPECT_EQ(FixedRows::plan(0, 0).height(5), 18);
}

TEST(TimeAxis, LabelsByLengthOfSpan) {
    test::PinnedLocale pinned(test::english24);
    const Date end = Date::fromUnix(1602597600);  // Tue 13 Oct 2020 14:00 UTC
    const struct {
        // The middle label is halfway through the span: 12 hours before the end for a day, and 3.5
        // days before it, on Saturday the 10th at 02:00, for a week.
        double span;
        std::array<const char*, 3> labels;
    } cases[] = {
        {600, {"13:50", "13:55", "14:00"}},
        {86400, {"14:00", "02:00", "14:00"}},
        {7 * 86400, {"6 Tue", "10 Sat", "13 Tue"}},
        {30 * 86400, {"Sep 13", "Sep 28", "Oct 13"}},
    };
    for (const auto& c : cases) {
        const auto labels = TimeAxis{end.adding(-c.span), end}.labels();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(labels[i].toStdString(), c.labels[i]) << c.span;
    }
}

// An empty language code counts as English, and so does a regional one such as en-GB.
TEST(TranslationNotice, ShownOutsideEnglishWithAMailLink) {
    EXPECT_FALSE(TranslationNotice::isShown(""));
    EXPECT_FALSE(TranslationNotice::isShown("en"));
    EXPECT_FALSE(TranslationNotice::isShown("en-GB"));
    EXPECT_TRUE(TranslationNotice::isShown("de"));
    const auto link = TranslationNotice::reportLink("de");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme().toStdString(), "mailto");
    // FullyDecoded undoes the percent-encoding, so the spaces and brackets compare as plain text.
    EXPECT_EQ(QUrlQuery(*link).queryItemValue("subject", QUrl::FullyDecoded).toStdString(), "Tavrick translation (de)");
}

TEST(SymbolIcons, EveryNamedSymbolIsBundled) {
    for (const char* name : {"app.badge", "xmark.app", "gearshape", "moon.zzz", "moon.haze", "bell.badge", "powerplug",
                             "battery.75percent", "thermometer.high", "network", "speedometer", "wifi.exclamationmark",
                             "wifi", "gauge.with.dots.needle.33percent", "exclamationmark.triangle", "info.circle",
                             "square.stack.3d.down.right", "lock.shield", "cable.connector"})
        EXPECT_TRUE(SymbolIcons::has(name)) << name;
    EXPECT_FALSE(SymbolIcons::has("no.such.symbol"));
    EXPECT_FALSE(SymbolIcons::has("../icons/wifi"));
    // An unknown symbol still draws something, in the colour asked for.
    const QPixmap drawn = SymbolIcons::pixmap("no.such.symbol", Qt::red, 16, 2);
    EXPECT_EQ(drawn.size(), QSize(32, 32));
    const QImage image = drawn.toImage();
    bool anyRed = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200) anyRed = true;
    EXPECT_TRUE(anyRed);
    EXPECT_FALSE(SymbolIcons::bundledGenericExecutable().isNull());
}

TEST(Palette, OneColourPerQuantityInBothAppearances) {
    // A missing symbol would be easy to overlook, since pixmap draws something for an unknown name
    // too; hence this list.
    EXPECT_EQ(Palette::received, Palette::cpuUser);
    EXPECT_EQ(Palette::diskRead, Palette::sent);
    EXPECT_EQ(Palette::cachedFiles.opacity, 0.7);
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        EXPECT_NEAR(resolve(Palette::cachedFiles, appearance).alphaF(), 0.7, 0.01);
        // An opacity of NaN resolves to fully opaque, not to an invisible colour.
        EXPECT_EQ(resolve({ColorName::blue, nan}, appearance).alpha(), 255);
    }
    EXPECT_NE(resolve({ColorName::primary}, Appearance::light), resolve({ColorName::primary}, Appearance::dark));
}

} // namespace
} // namespace tavrick
