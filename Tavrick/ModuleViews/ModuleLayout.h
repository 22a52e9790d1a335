#pragma once

#include "Components/Rows/HeadlineValue.h"
#include "Components/Rows/StatRow.h"

#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrick::ModuleLayout {

// The height of a column of stat rows `spacing` apart.
double rowsHeight(const std::vector<StatRow>& rows, double spacing);
// Paints the rows from the top of `rect`, one under the other.
void paintRows(QPainter& painter, const QRectF& rect, const std::vector<StatRow>& rows, double spacing,
               Appearance appearance);
// The tooltip of the row under a point of a column drawn in `rect`.
QString rowToolTip(const QRectF& rect, const std::vector<StatRow>& rows, double spacing, QPointF point);

// A headline value beside a column of rows, top-aligned, `spacing` apart;
// the column at most `maximumWidth` wide, centred in the width left.
struct HeadlineRow {
    HeadlineValue headline;
    std::vector<StatRow> rows;
    double spacing = 16;
    double rowSpacing = 2;
    double maximumWidth = 240;

    double height() const;
    QRectF headlineRect(const QRectF& rect) const;
    QRectF rowsRect(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(const QRectF& rect, QPointF point) const;
};

} // namespace tavrick::ModuleLayout

namespace tavrick {

// "10 cores": how many cores a chip, a GPU or a CPU cluster has; the dash
// for a count no machine has.
QString coreCountText(std::int64_t cores);
// A measured share, frequency, power, rate or load: none of these is below
// zero, so a negative or non-finite value is shown as missing.
std::optional<double> measured(std::optional<double> value);

// "%@ of %@": a value out of its whole ("912 MHz of 1.40 GHz", "1.2 GB of 2 GB").
QString valueOfWholeText(const QString& value, const QString& whole);

} // namespace tavrick
