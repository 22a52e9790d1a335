// The chart widget's painting: its series, drawn a column of device pixels
// at a time and kept between paints, must look as QPainter's antialiased
// outlines of them look, and must never show what an earlier model, size,
// scale or appearance drew.

#include "Components/Charts/HistoryChart.h"
#include "Components/Style/Palette.h"
#include "Style/ThemeColor.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tavrick {
namespace {

// 2020-10-13 14:00 UTC.
const Date end = Date::fromUnix(1602597600);

// A day of noisy minutes, with a gap of an hour, in up to three series:
// stacked, or apart with peaks.
HistoryChartModel noisyDay(bool stacked, std::uint32_t seed = 7) {
    HistoryChartModel model;
    model.readingDate = end;
    model.window = 86400;
    model.stacked = stacked;
    model.height = 120;
    const ThemeColor colors[] = {Palette::cpuSystem, Palette::cpuUser, Palette::gpu};
    for (int s = 0; s < 3; ++s) {
        ChartSeries series{QStringLiteral("Series %1").arg(s), colors[s], {}, std::nullopt};
        std::vector<HistoryPoint> peaks;
        for (int i = 0; i < 1440; ++i) {
            if (i >= 600 && i < 660) continue;
            seed = seed * 1664525u + 1013904223u;
            const double noise = (seed >> 8) / double(1u << 24);
            const double value = 0.05 + 0.1 * s + 0.2 * std::sin(i / (15.0 + 9 * s)) * std::sin(i / (15.0 + 9 * s)) +
                                 0.15 * noise;
            const Date at = end.adding(-(1440 - i) * 60.0 + 30);
            series.points.push_back({at, value});
            peaks.push_back({at, value * 1.3});
        }
        if (!stacked) series.peaks = std::move(peaks);
        model.series.push_back(std::move(series));
    }
    return model;
}

QImage blank(QSize size, double scale) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    return image;
}

QImage rendered(HistoryChart& chart, double scale) {
    QImage image = blank(chart.size(), scale);
    chart.render(&image);
    return image;
}

// The series as QPainter draws them: each run's outline filled, then its
// line stroked.
QImage reference(const HistoryChartModel& model, QSize size, double scale) {
    QImage image = blank(size, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto drawing = model.draw(size.width(), model.range());
    painter.setClipRect(QRectF(0, 0, drawing.plotWidth, model.height));
    for (const auto& series : drawing.series) {
        const QColor color = resolve(series.color, Appearance::light);
        QColor area = color;
        area.setAlphaF(static_cast<float>(color.alphaF() * series.areaOpacity));
        const auto path = [](const std::vector<QPointF>& points) {
            QPainterPath made;
            made.moveTo(points.front());
            for (std::size_t i = 1; i < points.size(); ++i) made.lineTo(points[i]);
            return made;
        };
        for (const auto& run : series.runs) {
            const QPainterPath line = path(run.line);
            QPainterPath shape = line;
            for (const QPointF& point : run.baseline) shape.lineTo(point);
            shape.closeSubpath();
            shape.setFillRule(Qt::WindingFill);
            painter.fillPath(shape, area);
            painter.strokePath(line, QPen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        }
        QColor peak = color;
        peak.setAlphaF(static_cast<float>(color.alphaF() * 0.55));
        for (const auto& run : series.peakRuns)
            painter.strokePath(path(run), QPen(peak, 0.75, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    }
    return image;
}

struct Difference {
    // Pixels of the whole picture off by more than a quarter of the range.
    int off = 0;
    // The most pixels of one column off by more than an eighth.
    int worstColumn = 0;
};

// Two ways of antialiasing differ by a few levels along edges and by more at
// the odd steep edge; a column missed, drawn twice or shifted, a line of the
// wrong width or a series out of place differ in whole runs of pixels.
Difference compare(const QImage& a, const QImage& b) {
    Difference difference;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int column = 0; column < x.width(); ++column) {
        int inColumn = 0;
        for (int row = 0; row < x.height(); ++row) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > 64) ++difference.off;
            if (d > 32) ++inColumn;
        }
        difference.worstColumn = std::max(difference.worstColumn, inColumn);
    }
    return difference;
}

std::unique_ptr<HistoryChart> shownChart(HistoryChartModel model, QSize size) {
    auto chart = std::make_unique<HistoryChart>(std::move(model));
    chart->setPalette(applicationPalette(Appearance::light));
    chart->resize(size);
    chart->setAttribute(Qt::WA_DontShowOnScreen);
    chart->show();
    return chart;
}

TEST(HistoryChartPaint, SeriesLookAsThePainterDrawsThem) {
    const struct Case {
        const char* name;
        bool stacked;
        int width;
        double scale;
    } cases[] = {
        {"stacked at scale 1", true, 700, 1},
        {"stacked at scale 2", true, 700, 2},
        {"apart with peaks at scale 2", false, 517, 2},
        {"apart at 1.5", false, 611, 1.5},
        {"1,440 minutes in 19 points", true, 19, 2},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const HistoryChartModel model = noisyDay(one.stacked);
        const QSize size(one.width, 120);
        auto chart = shownChart(model, size);
        const QImage drawn = rendered(*chart, one.scale);
        const Difference difference = compare(drawn, reference(model, size, one.scale));
        EXPECT_LE(difference.off, drawn.width() * drawn.height() / 100);
        EXPECT_LE(difference.worstColumn, drawn.height() / 5);
    }
}

// What the chart keeps between paints is drawn again for a new model, a new
// size, a new scale and a new appearance: each paint equals a new chart's.
TEST(HistoryChartPaint, KeptPixelsFollowTheModelSizeScaleAndAppearance) {
    const QSize size(400, 120);
    auto chart = shownChart(noisyDay(true, 1), size);
    rendered(*chart, 1);

    chart->setModel(noisyDay(false, 2));
    EXPECT_EQ(rendered(*chart, 1), rendered(*shownChart(noisyDay(false, 2), size), 1)) << "new model";

    EXPECT_EQ(rendered(*chart, 2), rendered(*shownChart(noisyDay(false, 2), size), 2)) << "new scale";

    chart->resize(300, 120);
    EXPECT_EQ(rendered(*chart, 2), rendered(*shownChart(noisyDay(false, 2), QSize(300, 120)), 2)) << "new size";

    chart->setPalette(applicationPalette(Appearance::dark));
    auto dark = shownChart(noisyDay(false, 2), QSize(300, 120));
    dark->setPalette(applicationPalette(Appearance::dark));
    EXPECT_EQ(rendered(*chart, 2), rendered(*dark, 2)) << "dark";

    // Hidden and shown again, it draws its pixels anew.
    chart->hide();
    chart->show();
    EXPECT_EQ(rendered(*chart, 2), rendered(*dark, 2)) << "shown again";
}

} // namespace
} // namespace tavrick
