#include "MenuBar/StatusImage.h"

#include "Components/PinnedLocale.h"
#include "Components/Style/Fonts.h"
#include "StatusTestSupport.h"
#include "TestSupport.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using Graph = StatusSegment::Graph;
using Bar = StatusSegment::Bar;
using Battery = StatusSegment::Battery;

using tavrick::test::nan;
using tavrick::test::inf;
// Pictures are checked at four device pixels a point, so that the Part's
// half-point edges fall on whole pixels.
constexpr double ratio = 4;
const StatusImageStyle light{false, Appearance::light};

StatusSegment graphSegment(std::vector<std::vector<double>> layers, std::vector<Tone> tones, bool mirrored = false) {
    StatusSegment segment;
    segment.graph = Graph{std::move(layers), std::move(tones), mirrored};
    return segment;
}

StatusSegment barSegment(double fraction, Tone tone = Tone::blue) {
    StatusSegment segment;
    segment.bar = Bar{fraction, tone};
    return segment;
}

StatusSegment batterySegment(double fraction, std::string text, bool charging) {
    StatusSegment segment;
    segment.battery = Battery{fraction, std::move(text), charging};
    return segment;
}

StatusSegment textSegment(std::string top, std::string widthTemplate) {
    StatusSegment segment;
    segment.top = std::move(top);
    segment.widthTemplate = std::move(widthTemplate);
    return segment;
}

QImage render(const StatusSegment& segment, StatusImageStyle style = light) {
    return renderStatusImage({segment}, style, ratio);
}

// The colour at a point of the image, given in points.
QColor at(const QImage& image, double x, double y) {
    const double r = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(std::floor(x * r)), static_cast<int>(std::floor(y * r)));
}

bool same(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6 && std::abs(a.alpha() - b.alpha()) <= 6;
}

QColor colour(ColorName name, Appearance appearance = Appearance::light) {
    return resolve({name}, appearance);
}

double ceilWidth(const std::string& text, const QFont& font) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)));
}

TEST(StatusImage, WidthsOfSegmentsAndImages) {
    EXPECT_EQ(statusSegmentWidth(graphSegment({{}}, {Tone::blue})), 30);
    EXPECT_EQ(statusSegmentWidth(barSegment(0.5)), 9);
    StatusSegment both = graphSegment({{}}, {Tone::blue});
    both.bar = Bar{0.5, Tone::blue};
    EXPECT_EQ(statusSegmentWidth(both), 42);
    EXPECT_EQ(statusSegmentWidth(StatusSegment{}), 0);

    EXPECT_EQ(statusImageWidth({graphSegment({{}}, {Tone::blue}), barSegment(0.5)}), 46);
    EXPECT_EQ(statusImageWidth({graphSegment({{}}, {Tone::blue}), graphSegment({{}}, {Tone::blue})}), 67);
    EXPECT_EQ(statusImageWidth({}), 1);
    const QImage empty = renderStatusImage({}, light, 1);
    EXPECT_EQ(empty.size(), QSize(1, 22));

    // A pill is never narrower than 28, whatever its text.
    EXPECT_EQ(statusSegmentWidth(batterySegment(0.01, "1", false)), 28);
    const QFont pillFont = Fonts::system(12, QFont::Bold);
    EXPECT_EQ(statusSegmentWidth(batterySegment(1, "100000", false)), ceilWidth("100000", pillFont) + 10);

    // The template keeps the column as wide as the widest value.
    const QFont single = Fonts::system(12, QFont::Medium);
    EXPECT_EQ(statusSegmentWidth(textSegment("5%", "100%")), ceilWidth("100%", single));
    EXPECT_EQ(statusSegmentWidth(textSegment("5%", "")), ceilWidth("5%", single));
    StatusSegment captioned = textSegment("5%", "100%");
    captioned.caption = "CPU";
    const QFont underCaption = Fonts::system(10, QFont::DemiBold);
    EXPECT_EQ(statusSegmentWidth(captioned),
              std::max(ceilWidth("100%", underCaption), ceilWidth("CPU", Fonts::system(7, QFont::Bold))));

    // A known symbol is a part; an unknown one is skipped.
    StatusSegment symbolled = textSegment("5%", "100%");
    symbolled.symbol = "cpu";
    EXPECT_EQ(statusSegmentWidth(symbolled), 14 + 3 + ceilWidth("100%", single));
    symbolled.symbol = "no.such.symbol";
    EXPECT_EQ(statusSegmentWidth(symbolled), ceilWidth("100%", single));

    const QImage image = renderStatusImage({graphSegment({{}}, {Tone::blue}), barSegment(0.5)}, light, 2);
    EXPECT_EQ(image.size(), QSize(92, 44));
    EXPECT_EQ(image.devicePixelRatio(), 2);
}

// Slot s of the graph frame at x = 0 covers x = 3.5 + 2.5 s to 5.5 + 2.5 s;
// the content area runs from y = 4 to 18.
double slotMiddle(int slot) {
    return 4.5 + 2.5 * slot;
}

TEST(StatusImage, GraphShowsTheNewest10ValuesFlushRight) {
    const QColor blue = colour(ColorName::blue);
    // Thirteen values: the first three (full) fall off the left; of the last
    // ten only the newest is full.
    std::vector<double> layer(13, 0.0);
    layer[0] = layer[1] = layer[2] = layer[12] = 1;
    const QImage image = render(graphSegment({layer}, {Tone::blue}));
    for (int slot = 0; slot < 9; ++slot) EXPECT_FALSE(same(at(image, slotMiddle(slot), 11), blue)) << slot;
    EXPECT_TRUE(same(at(image, slotMiddle(9), 11), blue));
    // The newest bar ends at the content area's right edge (x = 28).
    EXPECT_TRUE(same(at(image, 27.9, 11), blue));
    EXPECT_FALSE(same(at(image, 28.1, 11), blue));
    EXPECT_FALSE(same(at(image, 25.9, 11), blue));

    // Fewer values than slots stand at the right.
    const QImage few = render(graphSegment({{1, 1}}, {Tone::blue}));
    EXPECT_TRUE(same(at(few, slotMiddle(8), 11), blue));
    EXPECT_TRUE(same(at(few, slotMiddle(9), 11), blue));
    EXPECT_FALSE(same(at(few, slotMiddle(7), 11), blue));
}

TEST(StatusImage, GraphBarHeights) {
    const QColor blue = colour(ColorName::blue);
    struct Case {
        double value;
        double insideY;                  // a point the bar covers (or would)
        std::optional<double> outsideY;  // a point above its top
        bool drawn;
    };
    const std::vector<Case> cases = {
        {0.5, 17.5, 10.5, true},   // 7 high: 11 to 18
        {1, 4.2, std::nullopt, true},
        {7, 4.2, std::nullopt, true}, // above 1: full height
        {0.01, 17.95, std::nullopt, false}, // 0.14 high: not drawn
        {0.02, 17.8, 17.4, true},  // 0.28 high: drawn
        {-1, 17.95, std::nullopt, false},
        {nan, 17.95, std::nullopt, false},
        {inf, 17.95, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const QImage image = render(graphSegment({{c.value}}, {Tone::blue}));
        EXPECT_EQ(same(at(image, slotMiddle(9), c.insideY), blue), c.drawn) << c.value;
        if (c.outsideY) {
            EXPECT_FALSE(same(at(image, slotMiddle(9), *c.outsideY), blue)) << c.value;
        }
    }
}

TEST(StatusImage, StackedLayersRiseFromTheBottomInLayerOrder) {
    const QImage image = render(graphSegment({{0.5}, {0.25}}, {Tone::blue, Tone::pink}));
    const double x = slotMiddle(9);
    EXPECT_TRUE(same(at(image, x, 15), colour(ColorName::blue)));
    // The second layer sits on the first: 11 down to 7.5.
    EXPECT_TRUE(same(at(image, x, 9), colour(ColorName::pink)));
    EXPECT_FALSE(same(at(image, x, 7), colour(ColorName::pink)));
    // A layer without a tone is not drawn.
    const QImage untoned = render(graphSegment({{0.5}, {0.25}}, {Tone::blue}));
    EXPECT_FALSE(same(at(untoned, x, 9), colour(ColorName::pink)));
}

TEST(StatusImage, MirroredGraphRisesAboveAndHangsBelowTheCentreLine) {
    const QImage image = render(graphSegment({{1}, {0.5}}, {Tone::pink, Tone::blue}, true));
    const double x = slotMiddle(9);
    // Up: 6.75 high from 10.75; down: 3.375 from 11.25.
    EXPECT_TRUE(same(at(image, x, 4.1), colour(ColorName::pink)));
    EXPECT_TRUE(same(at(image, x, 10.6), colour(ColorName::pink)));
    EXPECT_TRUE(same(at(image, x, 11.3), colour(ColorName::blue)));
    EXPECT_TRUE(same(at(image, x, 14.3), colour(ColorName::blue)));
    EXPECT_FALSE(same(at(image, x, 14.8), colour(ColorName::blue)));
    // The centre line runs across the content area between the bars.
    const QColor line = at(image, 3, 11);
    const QColor above = at(image, 3, 9);
    EXPECT_GT(line.alpha(), above.alpha());
    EXPECT_FALSE(same(line, colour(ColorName::pink)));
}

TEST(StatusImage, LevelBarHeights) {
    // The bar frame's content area: x 2 to 7, y 4 to 18.
    struct Case {
        double fraction;
        bool bottomDrawn;
    };
    for (const Case& c : {Case{0.02, false}, Case{0.03, true}, Case{nan, false}, Case{-0.5, false}}) {
        const QImage image = render(barSegment(c.fraction));
        EXPECT_EQ(same(at(image, 4.5, 17.8), colour(ColorName::blue)), c.bottomDrawn) << c.fraction;
    }
    const QImage half = render(barSegment(0.5, Tone::red));
    EXPECT_TRUE(same(at(half, 4.5, 12), colour(ColorName::red)));
    EXPECT_FALSE(same(at(half, 4.5, 10.5), colour(ColorName::red)));
    const QImage over = render(barSegment(3, Tone::red));
    EXPECT_TRUE(same(at(over, 4.5, 5), colour(ColorName::red)));
    // The frame outside the content area stays the frame.
    EXPECT_FALSE(same(at(over, 4.5, 3), colour(ColorName::red)));
}

// Counts the fully transparent pixels in a rectangle of points.
int clearPixels(const QImage& image, const QRectF& rect) {
    const double r = image.devicePixelRatio();
    int count = 0;
    for (int y = static_cast<int>(rect.top() * r); y < static_cast<int>(rect.bottom() * r); ++y)
        for (int x = static_cast<int>(rect.left() * r); x < static_cast<int>(rect.right() * r); ++x)
            if (image.pixelColor(x, y).alpha() == 0) ++count;
    return count;
}

TEST(StatusImage, BatteryPillCutsItsTextOutOfItsColour) {
    struct Case {
        double fraction;
        bool charging;
        bool monochrome;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {0.87, false, false, colour(ColorName::primary)},
        {0.87, true, false, colour(ColorName::green)},
        {0.1, true, false, colour(ColorName::green)},
        {0.1, false, false, colour(ColorName::red)},
        {0.2, false, false, colour(ColorName::primary)},
        {0.1, false, true, QColor(0, 0, 0)},
        {0.1, true, true, QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fraction << (c.charging ? " charging" : "") << (c.monochrome ? " mono" : ""));
        const QImage image = render(batterySegment(c.fraction, "87", c.charging), {c.monochrome, Appearance::light});
        // The pill is full: its left end, away from the text, has the colour.
        EXPECT_TRUE(same(at(image, 2, 11), c.expected)) << at(image, 2, 11).name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(same(at(image, 26, 11), c.expected));
        // The digits are holes through the pill.
        EXPECT_GT(clearPixels(image, QRectF(6, 6, 16, 10)), 40);
        // Around the pill nothing is drawn.
        EXPECT_EQ(at(image, 14, 1).alpha(), 0);
        EXPECT_EQ(at(image, 14, 21).alpha(), 0);
    }
    // Without text the pill is whole.
    const QImage blank = render(batterySegment(0.5, "", false));
    EXPECT_EQ(clearPixels(blank, QRectF(6, 6, 16, 10)), 0);
}

// The text baselines: caption over value, two lines, one value in the middle.
TEST(StatusImage, TextsStandOnTheirBaselines) {
    auto inkRows = [](const QImage& image) {
        double top = 99, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 100) {
                    top = std::min(top, y / image.devicePixelRatio());
                    bottom = std::max(bottom, (y + 1) / image.devicePixelRatio());
                }
        return std::make_pair(top, bottom);
    };
    // One value: its capitals centred, half a point low.
    const QImage single = render(textSegment("88", ""));
    const auto [top, bottom] = inkRows(single);
    const double capHeight = QFontMetricsF(Fonts::system(12, QFont::Medium)).capHeight();
    EXPECT_NEAR(bottom, 11 + capHeight / 2 + 0.5, 0.6);
    EXPECT_NEAR(top, 11 - capHeight / 2 + 0.5, 0.8);

    StatusSegment lines = textSegment("88", "");
    lines.bottom = "88";
    const QImage two = render(lines);
    // The upper line stands on y = 10, the lower one on y = 19.5.
    EXPECT_NEAR(inkRows(two).second, 19.5, 0.6);
    const QImage upper = two.copy(0, 0, two.width(), static_cast<int>(11 * ratio));
    EXPECT_NEAR(inkRows(upper).second, 10, 0.6);

    StatusSegment captioned = textSegment("88", "");
    captioned.caption = "CPU";
    const QImage caption = render(captioned);
    EXPECT_NEAR(inkRows(caption).second, 19.5, 0.6);
    const QImage captionRows = caption.copy(0, 0, caption.width(), static_cast<int>(9.5 * ratio));
    EXPECT_NEAR(inkRows(captionRows).second, 8.5, 0.6);
}

TEST(StatusImage, MonochromeDrawsInOneColourWithAlphas) {
    StatusSegment text = textSegment("42%", "100%");
    text.caption = "CPU";
    text.symbol = "cpu";
    const std::vector<StatusSegment> segments = {
        graphSegment({{0.2, 0.6, 1}, {0.3, 0.1, 0}}, {Tone::blue, Tone::pink}),
        graphSegment({{0.2, 1}, {0.5, 1}}, {Tone::pink, Tone::blue}, true), barSegment(0.7, Tone::red),
        batterySegment(0.1, "10", true), text};
    struct Case {
        Appearance appearance;
        int channel;
    };
    for (const Case& c : {Case{Appearance::light, 0}, Case{Appearance::dark, 255}}) {
        const QImage image = renderStatusImage(segments, {true, c.appearance}, 2);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 60) continue;
                ++inked;
                ASSERT_NEAR(pixel.red(), c.channel, 4) << x << "," << y;
                ASSERT_NEAR(pixel.green(), c.channel, 4) << x << "," << y;
                ASSERT_NEAR(pixel.blue(), c.channel, 4) << x << "," << y;
            }
        EXPECT_GT(inked, 500);
    }
    // In colour the same segments show their tones.
    const QImage coloured = renderStatusImage(segments, light, 4);
    EXPECT_TRUE(same(at(coloured, 4.5 + 2.5 * 9, 5), colour(ColorName::blue)));
}

TEST(StatusImage, CacheGivesTheSameImageUntilSomethingChanges) {
    StatusImageCache cache;
    std::vector<StatusSegment> segments = {textSegment("42%", "100%"), barSegment(0.4)};
    const QImage first = cache.image(segments, light);
    EXPECT_EQ(cache.image(segments, light).cacheKey(), first.cacheKey());
    // An equal copy still hits.
    const std::vector<StatusSegment> copy = segments;
    EXPECT_EQ(cache.image(copy, light).cacheKey(), first.cacheKey());

    const QImage mono = cache.image(segments, {true, Appearance::light});
    EXPECT_NE(mono.cacheKey(), first.cacheKey());
    const QImage dark = cache.image(segments, {true, Appearance::dark});
    EXPECT_NE(dark.cacheKey(), mono.cacheKey());
    segments[1].bar->fraction = 0.41;
    const QImage changed = cache.image(segments, {true, Appearance::dark});
    EXPECT_NE(changed.cacheKey(), dark.cacheKey());
    EXPECT_EQ(cache.image(segments, {true, Appearance::dark}, 2).devicePixelRatio(), 2);
}

TEST(StatusImage, AFrameCopiedFromAnEarlierPictureGivesTheSamePixelsAsDrawingIt) {
    StatusSegment symbolGraphAndText = graphSegment({{0.2, 0.9, 0.4}}, {Tone::blue});
    symbolGraphAndText.symbol = "cpu";
    symbolGraphAndText.top = "37%";
    symbolGraphAndText.widthTemplate = "100%";
    StatusSegment graphAndBar = graphSegment({{1, 0.5}, {0.25, 0.75}}, {Tone::green, Tone::pink}, true);
    graphAndBar.bar = Bar{0.6, Tone::red};
    StatusSegment captionedBar = barSegment(0.3);
    captionedBar.caption = "MEM";
    captionedBar.top = "61%";
    captionedBar.widthTemplate = "100%";
    const std::vector<std::pair<const char*, StatusSegment>> segments = {
        {"bar", barSegment(0.5)},
        {"graph", graphSegment({{0.1, 0.6}}, {Tone::blue})},
        {"symbol, graph and text", symbolGraphAndText},
        {"mirrored graph and bar", graphAndBar},
        {"captioned bar", captionedBar},
    };
    const std::vector<StatusImageStyle> styles = {
        light, {false, Appearance::dark}, {true, Appearance::light}, {true, Appearance::dark}};
    for (const auto& [name, segment] : segments)
        for (const StatusImageStyle& style : styles)
            for (int side : {16, 22, 24, 32, 48, 37}) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(side) +
                             (style.monochrome ? " monochrome" : "") +
                             (style.appearance == Appearance::dark ? " dark" : " light"));
                forgetStatusFrames();
                const QImage drawn = paintStatusImage(segment, side, style);
                const QImage copied = paintStatusImage(segment, side, style);
                EXPECT_EQ(copied, drawn);
            }
    // Whole images at twice the pixels draw every frame in place.
    forgetStatusFrames();
    const std::vector<StatusSegment> bar = {graphAndBar, captionedBar};
    EXPECT_EQ(renderStatusImage(bar, light, 2), renderStatusImage(bar, light, 2));
}

// Each size's image is kept and drawn over for the next picture of that size:
// a picture drawn there must have the pixels of one drawn on a fresh image
// whatever was drawn before it, and a picture still held must keep its
// pixels while others of its size are drawn.
TEST(StatusImage, PicturesOfOneSizeNeitherShowNorChangeEachOther) {
    StatusSegment text = textSegment("88%", "100%");
    text.symbol = "cpu";
    const std::vector<StatusSegment> segments = {barSegment(0.9, Tone::red), graphSegment({{0.1, 0.9, 0.4}}, {Tone::blue}),
                                                 text, barSegment(0.2)};
    const std::vector<StatusImageStyle> styles = {light, {true, Appearance::dark}};
    for (int side : {16, 48}) {
        SCOPED_TRACE(side);
        // Each picture alone, on an image no other picture was drawn on.
        std::vector<QImage> alone;
        for (const StatusImageStyle& style : styles)
            for (const StatusSegment& segment : segments) {
                QImage fresh(side, side, QImage::Format_ARGB32_Premultiplied);
                fresh.fill(Qt::transparent);
                const double width = std::max(1.0, statusSegmentWidth(segment));
                const double scale = std::min(side / width, side / StatusImageMetrics::height);
                {
                    QPainter painter(&fresh);
                    painter.translate((side - width * scale) / 2, (side - StatusImageMetrics::height * scale) / 2);
                    painter.scale(scale, scale);
                    paintStatusSegments(painter, {segment}, style);
                }
                alone.push_back(fresh);
            }
        // The same pictures one after the other, each dropped before the next
        // (as the tray does) and then all held at once.
        std::size_t i = 0;
        for (const StatusImageStyle& style : styles)
            for (const StatusSegment& segment : segments) EXPECT_EQ(paintStatusImage(segment, side, style), alone[i++]);
        std::vector<QImage> held;
        for (const StatusImageStyle& style : styles)
            for (const StatusSegment& segment : segments) held.push_back(paintStatusImage(segment, side, style));
        EXPECT_EQ(held, alone);
        // A ratio given to one picture is not carried to the next of its size.
        EXPECT_EQ(paintStatusImage(segments[0], side, light, 2).devicePixelRatio(), 2);
        EXPECT_EQ(paintStatusImage(segments[1], side, light), alone[1]);
        EXPECT_EQ(paintStatusImage(segments[1], side, light).devicePixelRatio(), 1);
    }
}

// The tray draws a picture again only when the segment's drawn form changed:
// segments of equal form must give the same pixels in every size and style,
// and a change that shows must change the form.
TEST(StatusImage, SegmentsOfTheSameDrawnFormDrawTheSamePixels) {
    const std::vector<double> ten = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
    std::vector<double> thirteen = {0.9, 0.05, 0.7};
    thirteen.insert(thirteen.end(), ten.begin(), ten.end());
    struct Case {
        const char* what;
        StatusSegment a;
        StatusSegment b;
        bool alike;
    };
    const std::vector<Case> cases = {
        {"points older than the graph shows", graphSegment({thirteen}, {Tone::blue}), graphSegment({ten}, {Tone::blue}),
         true},
        {"values too small to draw a bar", graphSegment({{0.001, 0.5}}, {Tone::blue}),
         graphSegment({{0.014, 0.5}}, {Tone::blue}), true},
        {"values out of range (infinity, like NaN, draws nothing)", graphSegment({{1.5, -0.2, nan, inf}}, {Tone::blue}),
         graphSegment({{1, 0, 0, 0}}, {Tone::blue}), true},
        {"a layer without a tone", graphSegment({{0.5}, {0.3}}, {Tone::blue}), graphSegment({{0.5}}, {Tone::blue}),
         true},
        {"a mirrored graph's tiny values", graphSegment({{0.02, 0.4}, {0.029}}, {Tone::blue, Tone::pink}, true),
         graphSegment({{0, 0.4}, {0.001}}, {Tone::blue, Tone::pink}, true), true},
        {"a level bar too low to draw, in any tone", barSegment(0.02, Tone::red), barSegment(0, Tone::blue), true},
        {"a level bar over full", barSegment(3), barSegment(1), true},
        {"a value that shows", graphSegment({{0.5, 0.5}}, {Tone::blue}), graphSegment({{0.5, 0.51}}, {Tone::blue}),
         false},
        {"fewer points", graphSegment({{0.5, 0.5}}, {Tone::blue}), graphSegment({{0.5}}, {Tone::blue}), false},
        {"the smallest bar that draws", graphSegment({{0.015}}, {Tone::blue}), graphSegment({{0}}, {Tone::blue}),
         false},
        {"a level bar that moved", barSegment(0.5), barSegment(0.52), false},
        {"a level bar's tone", barSegment(0.5, Tone::red), barSegment(0.5, Tone::blue), false},
        {"a text", textSegment("5%", "100%"), textSegment("6%", "100%"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drawnStatusSegment(c.a) == drawnStatusSegment(c.b), c.alike);
        if (!c.alike) continue;
        for (const StatusImageStyle style : {light, StatusImageStyle{true, Appearance::dark}})
            for (int side : {16, 22, 24, 32, 48, 64})
                EXPECT_EQ(paintStatusImage(c.a, side, style), paintStatusImage(c.b, side, style)) << side;
        EXPECT_EQ(render(c.a), render(c.b));
    }
}

TEST(StatusImage, OneSegmentFitsItsSquareAsLargeAsItGoes) {
    // A bar is narrow: its height fills the square (scale 2 in 44 pixels),
    // centred across.
    const QImage bar = paintStatusImage(barSegment(1), 44, light, 2);
    EXPECT_EQ(bar.size(), QSize(44, 44));
    EXPECT_EQ(bar.devicePixelRatio(), 2);
    auto column = [](const QImage& image, int x) {
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) inked += image.pixelColor(x, y).alpha() > 0;
        return inked;
    };
    EXPECT_EQ(column(bar, 12), 0);
    EXPECT_GT(column(bar, 22), 30);
    EXPECT_EQ(column(bar, 32), 0);
    // The fill of the bar, at twice its size: content rows 8 to 36.
    EXPECT_TRUE(same(bar.pixelColor(22, 30), colour(ColorName::blue)));

    // A graph is wide: its width fills the square, centred down.
    const QImage graph = paintStatusImage(graphSegment({{1}}, {Tone::blue}), 30, light);
    auto row = [](const QImage& image, int y) {
        int inked = 0;
        for (int x = 0; x < image.width(); ++x) inked += image.pixelColor(x, y).alpha() > 0;
        return inked;
    };
    EXPECT_EQ(row(graph, 3), 0);
    EXPECT_GT(row(graph, 15), 20);
    EXPECT_EQ(row(graph, 26), 0);

    // Sizes that make no picture still give an image.
    EXPECT_EQ(paintStatusImage(barSegment(1), 0, light).size(), QSize(1, 1));
    EXPECT_EQ(paintStatusImage(StatusSegment{}, 22, light, nan).devicePixelRatio(), 1);
}

// A rate over a rate fitted whole into a tray item's square would stand a
// few pixels high: the square shows the larger figure alone, at a size that
// reads, on one line or two; without its arrow, when that is what it takes,
// and then in its direction's colour.
TEST(StatusImage, TwoRatesShowTheirLargerFigureLegiblyInASquare) {
    test::PinnedLocale pinned(test::english24);
    const auto network = [](double sent, double received) {
        SystemReading reading(Date::fromUnix(1791903600), 1);
        reading.network = NetworkReading{};
        reading.network->interfaces = {test::physicalInterface(received, sent)};
        return statusSegment(Module::network, SegmentStyle::value, reading, History(), SensorGroup::cpu, false);
    };
    struct Case {
        const char* name;
        StatusSegment segment;
        std::string shown;
        Tone tone;
    };
    const Case cases[] = {
        {"downloading", network(1500, 2'000'000), "2.00 MB/s", Tone::blue},
        {"uploading", network(880'000, 12'000), "880 KB/s", Tone::pink},
        {"nothing read", network(test::nan, test::nan), "↓ –", Tone::primary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.segment.bottom);
        for (const int side : {22, 44}) {
            const std::optional<SquareStatusText> square = squareStatusText(c.segment, side);
            ASSERT_TRUE(square) << side;
            EXPECT_EQ(square->lines.join(QLatin1Char(' ')).toStdString(), c.shown) << side;
            EXPECT_EQ(square->tone, c.tone) << side;
            EXPECT_GE(square->pixelSize, SquareStatusText::legibleAt22 * side / 22) << side;
            // And it fits its square.
            const QFontMetricsF metrics(square->font());
            EXPECT_LE(square->lines.size() * metrics.height(), side + 1) << side;
            for (const QString& line : square->lines) EXPECT_LE(metrics.horizontalAdvance(line), side) << side;
            // The picture shows it: ink from near the top to near the bottom.
            const QImage picture = paintStatusImage(c.segment, side, light);
            int top = side, bottom = -1;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (picture.pixelColor(x, y).alpha() > 0) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            EXPECT_GE(bottom - top + 1, side / 3) << side;
        }
    }
    // A segment of one value keeps its own form.
    EXPECT_FALSE(squareStatusText(textSegment("42%", "100%"), 22));
}

} // namespace
} // namespace tavrick
