/*
 * Checks the horseshoe icon from its geometry through to its painted pixels and its SVG text. The
 * first tests read the shared shape: a centre line of points, a stroke width at each of them, an
 * outline built from both, and nail holes placed on that line. The next ones paint the shape and
 * look up pixels by mapping design coordinates through its bounds. The last compares the generated
 * SVG with the packaged copy, so a change to the drawing has to be made in both.
 */
#include "MenuBar/ProductIcon.h"

#include "TestSupport.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace tavrick {
namespace {

void expectPoint(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(ProductIcon, CentreLineLegsAndArch) {
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    // Fatal on purpose: the indexes below would read past the end of a shorter list. The joints at
    // 30 and 120 give each leg 30 steps and the arch 90.
    ASSERT_EQ(shape.centre.size(), 151u);
    // The left heel, the arch's ends and top, the right heel.
    expectPoint(shape.centre[0], {290, 735});
    expectPoint(shape.centre[30], {256, 505});
    // The arch is a half circle about (512, 505) with radius 256, so its top is at 505 - 256 =
    // 249.
    expectPoint(shape.centre[75], {512, 249});
    expectPoint(shape.centre[120], {768, 505});
    expectPoint(shape.centre[150], {734, 735});
    // The Bézier leg at t = 1/2.
    expectPoint(shape.centre[15], {0.125 * 290 + 0.375 * 273 + 0.375 * 256 + 0.125 * 256,
                                   0.125 * 735 + 0.375 * 670.6 + 0.375 * 585.5 + 0.125 * 505});
    // The shoe is symmetric.
    for (std::size_t k = 0; k <= 150; ++k) expectPoint(shape.centre[150 - k], {1024 - shape.centre[k].x(), shape.centre[k].y()});
}

TEST(ProductIcon, HeelsWidenOverTheLast21Points) {
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    ASSERT_EQ(shape.widths.size(), 151u);
    struct Case {
        std::size_t index;
        double width;
    };
    // The widening fades linearly from 18% at the heel to nothing 21 points in: 132 * 1.18 =
    // 155.76 at index 0, about 144.45 at index 10, and 132 from index 21.
    for (const Case& c : {Case{0, 155.76}, Case{150, 155.76}, Case{21, 132}, Case{129, 132}, Case{75, 132},
                          Case{10, 132 * (1 + 0.18 * (1 - 10.0 / 21))}})
        EXPECT_NEAR(shape.widths[c.index], c.width, 1e-9) << c.index;
    EXPECT_EQ(shape.outline.size(), 302u);
    // The outer edge first, the inner edge walked back.
    EXPECT_GT(std::hypot(shape.outline[75].x() - 512, shape.outline[75].y() - 249), 65.9);
    // y grows downwards, so the outer edge has the smaller y at the top of the arch.
    EXPECT_LT(shape.outline[75].y(), 249);
    // Point k of the outer edge faces point 301 - k, here 226, because the inner edge is stored in
    // reverse.
    EXPECT_GT(shape.outline[302 - 1 - 75].y(), 249);
}

TEST(ProductIcon, NailHolesSitOnTheCentreLineInMirroredPairs) {
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    ASSERT_EQ(shape.holes.size(), 6u);
    // Mirrored holes have indexes that add up to 150.
    const std::size_t indexes[] = {15, 135, 30, 120, 45, 105};
    for (std::size_t h = 0; h < 6; ++h) {
        ASSERT_EQ(shape.holes[h].size(), 4u);
        QPointF middle;
        for (const QPointF& p : shape.holes[h]) middle += p / 4;
        expectPoint(middle, shape.centre[indexes[h]], 1e-9);
        // 55 along the shoe, 70 across.
        EXPECT_NEAR(std::hypot(shape.holes[h][0].x() - shape.holes[h][1].x(), shape.holes[h][0].y() - shape.holes[h][1].y()), 55, 1e-6);
        EXPECT_NEAR(std::hypot(shape.holes[h][1].x() - shape.holes[h][2].x(), shape.holes[h][1].y() - shape.holes[h][2].y()), 70, 1e-6);
    }
}

TEST(ProductIcon, ImageIs16HighAndItsWidthFollowsTheOutline) {
    const ProductIconGeometry& shape = ProductIconGeometry::shared();
    EXPECT_NEAR(shape.bounds.left(), 190, 1);
    EXPECT_NEAR(shape.bounds.right(), 834, 1);
    EXPECT_NEAR(shape.bounds.top(), 183, 1);
    EXPECT_NEAR(shape.bounds.bottom(), 754.7, 1);
    // Rounding up keeps the outline's right edge inside the image: nominal bounds of 644 by 571.7
    // give 18.02, hence 19.
    EXPECT_EQ(productIconWidth(), static_cast<int>(std::ceil(shape.bounds.width() * 16 / shape.bounds.height())));

    const QImage icon = productIcon(4);
    EXPECT_EQ(icon.size(), QSize(productIconWidth() * 4, 64));
    EXPECT_EQ(icon.devicePixelRatio(), 4);
    const double scale = 64 / shape.bounds.height();
    auto pixel = [&](QPointF design) {
        const QPointF p = (design - shape.bounds.topLeft()) * scale;
        return icon.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
    };
    // On the shoe: black; in the opening, outside and in a nail hole: clear.
    EXPECT_EQ(pixel(shape.centre[75]), QColor(Qt::black));
    // Index 140 lies between the hole at 135 and the heel.
    EXPECT_EQ(pixel(shape.centre[140]), QColor(Qt::black));
    EXPECT_EQ(pixel({512, 560}).alpha(), 0);
    EXPECT_EQ(pixel({200, 200}).alpha(), 0);
    EXPECT_EQ(pixel(shape.centre[30]).alpha(), 0);
    EXPECT_EQ(pixel(shape.centre[105]).alpha(), 0);
}

TEST(ProductIcon, TrayPictureFitsItsSquareInTheColourAsked) {
    for (int side : {16, 22, 32, 48}) {
        const QImage image = paintProductIcon(side, Qt::white);
        ASSERT_EQ(image.size(), QSize(side, side));
        int inked = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // A fully transparent pixel carries no meaningful colour.
                if (pixel.alpha() == 0) continue;
                ++inked;
                EXPECT_EQ(pixel.red(), 255);
            }
        EXPECT_GT(inked, side * side / 8) << side;
        // The margin stays clear.
        EXPECT_EQ(image.pixelColor(0, side / 2).alpha(), 0);
    }
}

TEST(ProductIcon, PackagedIconFileIsTheGeneratedDocument) {
    const std::string packaged = test::readFile(test::fixturePath("../../packaging/tavrick.svg"));
    EXPECT_EQ(packaged, productIconSvg().toStdString());
}

} // namespace
} // namespace tavrick
