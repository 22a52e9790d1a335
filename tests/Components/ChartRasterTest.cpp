// The chart's own rasterizer: exact coverage along y, where a line or an
// area lands, and nothing drawn from points that can't be drawn.

#include "Components/Charts/ChartRaster.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavrick {
namespace {

QImage transparent(QSize size, double scale) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += alphaAt(image, x, y) != 0;
    return count;
}

// A line's rows are covered by the fraction of each row its width spans,
// at scale 1 and 2 alike.
TEST(ChartRaster, LinesCoverTheRowsTheirWidthSpans) {
    const struct Case {
        const char* name;
        double y;
        double width;
        double scale;
        // Alpha of the rows from `firstRow` on, in a column away from the ends.
        int firstRow;
        std::vector<int> alphas;
    } cases[] = {
        {"on a row's middle", 10.5, 1, 1, 9, {0, 255, 0}},
        {"on a row's edge", 10, 1, 1, 8, {0, 128, 128, 0}},
        {"a quarter of a row", 10.5, 0.25, 1, 9, {0, 64, 0}},
        {"at scale 2", 10, 1, 2, 18, {0, 255, 255, 0}},
        {"three quarters at scale 2", 10.25, 0.75, 2, 18, {0, 64, 255, 64, 0}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        QImage image = transparent(QSize(40, 40) * one.scale, one.scale);
        ChartRaster raster(image);
        const QPointF points[] = {{2, one.y}, {12, one.y}, {30, one.y}};
        raster.stroke(points, 3, one.width, Qt::black);
        const int column = static_cast<int>(16 * one.scale);
        for (std::size_t i = 0; i < one.alphas.size(); ++i)
            EXPECT_NEAR(alphaAt(image, column, one.firstRow + static_cast<int>(i)), one.alphas[i], 1) << "row " << i;
        // Flat ends: nothing left of the first point or right of the last.
        EXPECT_EQ(alphaAt(image, static_cast<int>(2 * one.scale) - 1, static_cast<int>(one.y * one.scale)), 0);
        EXPECT_EQ(alphaAt(image, static_cast<int>(30 * one.scale), static_cast<int>(one.y * one.scale)), 0);
    }
}

// An area fills exactly between its lines, whichever lies on top, with the
// colour's own alpha, blended over what is there.
TEST(ChartRaster, AreasFillBetweenTheirLines) {
    QImage image = transparent(QSize(20, 20), 1);
    ChartRaster raster(image);
    raster.fillBetween({{0, 5}, {10, 5}}, {{0, 15}, {10, 15}}, QColor(255, 0, 0));
    // The baseline above the line fills the same stretch.
    raster.fillBetween({{10, 15.5}, {20, 15.5}}, {{10, 5}, {20, 5}}, QColor(0, 0, 255, 128));
    EXPECT_EQ(image.pixel(0, 4), 0u);
    EXPECT_EQ(image.pixel(0, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(9, 14), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(9, 15), 0u);
    EXPECT_EQ(qAlpha(image.pixel(15, 10)), 128);
    // Half of the last row.
    EXPECT_NEAR(qAlpha(image.pixel(15, 15)), 64, 1);
    EXPECT_EQ(image.pixel(15, 16), 0u);

    // A translucent area over an opaque one blends with it.
    raster.fillBetween({{0, 0}, {20, 0}}, {{0, 20}, {20, 20}}, QColor(0, 0, 255, 128));
    const QColor blended = QColor::fromRgba(image.pixel(5, 10));
    EXPECT_EQ(blended.alpha(), 255);
    EXPECT_NEAR(blended.red(), 127, 1);
    EXPECT_NEAR(blended.blue(), 128, 1);
}

// What can't be drawn draws nothing, and nothing lands outside the image.
TEST(ChartRaster, PointsThatCantBeDrawnDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct Case {
        const char* name;
        std::vector<QPointF> points;
        double width;
    } nothing[] = {
        {"a lone point", {{5, 5}}, 1},
        {"not a number", {{1, 5}, {nan, 5}, {9, 5}}, 1},
        {"infinite", {{1, 5}, {inf, 5}}, 1},
        {"x going back", {{1, 5}, {9, 5}, {4, 5}}, 1},
        {"no width", {{1, 5}, {9, 5}}, 0},
        {"a width not a number", {{1, 5}, {9, 5}}, nan},
        {"wholly outside", {{-50, -50}, {-10, -30}}, 1},
    };
    for (const Case& one : nothing) {
        SCOPED_TRACE(one.name);
        QImage image = transparent(QSize(20, 20), 2);
        ChartRaster raster(image);
        raster.stroke(one.points.data(), one.points.size(), one.width, Qt::black);
        raster.fillBetween(one.points, std::vector<QPointF>(one.points.size(), QPointF(0, 20)), Qt::black);
        EXPECT_EQ(inkedPixels(image), 0);
    }

    // Far outside on either side: clipped to the image, which it crosses.
    QImage image = transparent(QSize(20, 20), 1);
    ChartRaster raster(image);
    const QPointF far[] = {{-1e300, 1e300}, {10, 10}, {1e300, -1e300}};
    raster.stroke(far, 3, 1, Qt::black);
    raster.fillBetween({{-1e300, 10}, {1e300, 10}}, {{-1e300, 1e300}, {1e300, 1e300}}, Qt::black);
    EXPECT_EQ(alphaAt(image, 0, 19), 255);

    // An image of another format is left alone.
    QImage rgb(20, 20, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    ChartRaster other(rgb);
    const QPointF line[] = {{0, 10}, {20, 10}};
    other.stroke(line, 2, 4, Qt::black);
    EXPECT_EQ(rgb.pixel(10, 10), qRgb(255, 255, 255));
}

} // namespace
} // namespace tavrick
