#include "Components/Style/RoundedFill.h"
#include "Components/Style/TextPainting.h"
#include "TestSupport.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

QImage blankImage(double scale) {
    QImage image(static_cast<int>(320 * scale), static_cast<int>(240 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    return image;
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

QImage referenceFill(const QRectF& rect, double radius, const QColor& color, double scale) {
    QImage image = blankImage(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
    return image;
}

QImage filled(const QRectF& rect, double radius, const QColor& color, double scale) {
    QImage image = blankImage(scale);
    QPainter painter(&image);
    fillRoundedRect(painter, rect, radius, color);
    return image;
}

// The pieces (corners, strips, bands) must add up to the shape the path
// draws: no seam, no double-covered row, at every scale and for shapes
// taller than one band.
TEST(RoundedFill, MatchesTheAntialiasedPath) {
    const struct {
        const char* name;
        QRectF rect;
        double radius;
        QColor color;
        double scale;
        int tolerance;
    } cases[] = {
        {"card", {10, 10, 300, 220}, 12, QColor(0, 0, 0, 10), 1, 0},
        {"card at scale 2", {10, 10, 300, 220}, 12, QColor(0, 0, 0, 10), 2, 0},
        {"translucent dark card", {4, 6, 200, 150}, 12, QColor(255, 255, 255, 14), 1, 0},
        {"opaque tile", {20, 30, 80, 64}, 6, QColor(200, 60, 60), 1, 0},
        {"tile at scale 1.5", {20, 30, 80, 64}, 6, QColor(200, 60, 60), 1.5, 0},
        {"radius larger than half", {40, 40, 60, 30}, 40, QColor(20, 120, 220), 1, 0},
        {"square corners", {5, 5, 100, 200}, 0, QColor(20, 120, 220, 128), 2, 0},
        // Edges between pixels land on whole pixels: only the edge pixels differ.
        {"fractional edges", {10.3, 20.6, 77.5, 61.2}, 6, QColor(0, 0, 0, 200), 1, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(largestDifference(filled(c.rect, c.radius, c.color, c.scale),
                                    referenceFill(c.rect, c.radius, c.color, c.scale)),
                  c.tolerance);
    }
}

TEST(RoundedFill, BadGeometryDrawsNothing) {
    const QImage white = blankImage(1);
    const struct {
        const char* name;
        QRectF rect;
        double radius;
    } cases[] = {
        {"NaN width", {10, 10, nan, 20}, 4},
        {"infinite height", {10, 10, 20, inf}, 4},
        {"NaN corner", {nan, 10, 20, 20}, 4},
        {"empty", {10, 10, 0, 20}, 4},
        {"negative size", {50, 50, -20, -20}, 4},
        {"far away", {1e12, 1e12, 40, 40}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filled(c.rect, c.radius, QColor(0, 0, 0), 1), white);
    }
    // A radius that is not a number draws square corners rather than nothing.
    EXPECT_NE(filled({10, 10, 40, 40}, nan, QColor(0, 0, 0), 1), white);
    EXPECT_EQ(filled({10, 10, 40, 40}, nan, QColor(0, 0, 0), 1), filled({10, 10, 40, 40}, 0, QColor(0, 0, 0), 1));
}

// Under a rotation the pieces cannot line up: the path is drawn instead.
TEST(RoundedFill, RotatedPainterDrawsThePath) {
    QImage image = blankImage(1);
    QImage expected = blankImage(1);
    for (QImage* target : {&image, &expected}) {
        QPainter painter(target);
        painter.translate(160, 120);
        painter.rotate(30);
        if (target == &image) {
            fillRoundedRect(painter, QRectF(-60, -40, 120, 80), 10, QColor(30, 90, 200));
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(30, 90, 200));
            painter.drawRoundedRect(QRectF(-60, -40, 120, 80), 10, 10);
        }
    }
    EXPECT_EQ(image, expected);
}

QImage line(const QString& text, double width, Qt::Alignment alignment = Qt::AlignLeft) {
    QImage image = blankImage(1);
    QPainter painter(&image);
    drawTextLine(painter, QRectF(10, 10, width, 24), text, QFont(QStringLiteral("DejaVu Sans"), 11), Qt::black,
                 alignment, Qt::ElideRight);
    return image;
}

QImage lineByDrawText(const QString& text, double width, Qt::Alignment alignment = Qt::AlignLeft) {
    QImage image = blankImage(1);
    QPainter painter(&image);
    const QFont font(QStringLiteral("DejaVu Sans"), 11);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString shown = QFontMetricsF(font, &image).elidedText(text, Qt::ElideRight, width + 0.01);
    painter.drawText(QRectF(10, 10, width, 24), static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                     shown);
    return image;
}

// Lines are laid out once and kept: what is drawn must not depend on what
// was drawn before (the same text at another width is elided for that width;
// line breaks are drawn as spaces), and must look as QPainter::drawText draws it.
TEST(TextPainting, KeptLinesDrawAsFreshOnes) {
    const QString text = QStringLiteral("Isolated Web Content (a process with a long name)");
    const QImage wide = lineByDrawText(text, 300);
    const QImage narrow = lineByDrawText(text, 90);
    ASSERT_NE(wide, narrow);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(line(text, 300), wide);
        EXPECT_EQ(line(text, 90), narrow);
        EXPECT_EQ(line(text, 300, Qt::AlignRight), lineByDrawText(text, 300, Qt::AlignRight));
        EXPECT_EQ(line(text, 300, Qt::AlignHCenter), lineByDrawText(text, 300, Qt::AlignHCenter));
    }
    EXPECT_EQ(line(QStringLiteral("two\nlines"), 300), lineByDrawText(QStringLiteral("two lines"), 300));
    // Widths are kept too, and per font.
    const QFont small(QStringLiteral("DejaVu Sans"), 8);
    const QFont large(QStringLiteral("DejaVu Sans"), 20);
    for (int round = 0; round < 2; ++round) {
        EXPECT_DOUBLE_EQ(textWidth(text, small), QFontMetricsF(small).horizontalAdvance(text));
        EXPECT_DOUBLE_EQ(textWidth(text, large), QFontMetricsF(large).horizontalAdvance(text));
    }
}

} // namespace
} // namespace tavrick
