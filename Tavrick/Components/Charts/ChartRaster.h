#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <cstddef>
#include <vector>

namespace tavrick {

// Draws a chart's filled areas and lines straight into the pixels of an
// image, one column of device pixels at a time. A chart's series are
// functions of x, so what falls in a column is one vertical stretch per
// sample: coverage is exact along y and taken from four samples along x.
// QPainter's general rasterizer strokes a line by building its outline, with
// a round join at every point, then fills it; for a day of minutes that costs
// ten times as much, and it hands large fills to other threads and waits.
class ChartRaster {
public:
    // Samples per column of device pixels.
    static constexpr int samples = 4;

    // `image` must be Format_ARGB32_Premultiplied; points are given in its
    // device-independent pixels (it has a devicePixelRatio). Nothing is drawn
    // outside it.
    explicit ChartRaster(QImage& image);

    // Fills between `upper` and `lower`, two lines ascending in x over the
    // same stretch of x (their first and last x are the same).
    void fillBetween(const std::vector<QPointF>& upper, const std::vector<QPointF>& lower, QColor color);
    // Strokes a line ascending in x, `width` wide, with round joins and flat
    // ends, as a pen of that width does.
    void stroke(const QPointF* points, std::size_t count, double width, QColor color);

private:
    // The points in device pixels; false when a point is not finite or x
    // goes back.
    bool toDevice(const QPointF* points, std::size_t count, std::vector<QPointF>& into) const;
    // Adds the vertical stretch [top, bottom) of one sample to the column.
    void add(double top, double bottom);
    // Blends the column's coverage in `color` into column `x` and clears it.
    void flush(int x, QRgb color);

    QImage& image_;
    double ratio_ = 1;
    int width_ = 0;
    int height_ = 0;
    // The column being drawn: fractions of samples per row, and the count of
    // samples covering whole rows as differences (one row after another).
    std::vector<float> partial_;
    std::vector<int> whole_;
    int firstRow_ = 0;
    int lastRow_ = -1;
    std::vector<QPointF> first_;
    std::vector<QPointF> second_;
};

} // namespace tavrick
