#include "ModuleViews/ModuleLayout.h"

#include "Components/Formatting/NumberFormat.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick::ModuleLayout {

double rowsHeight(const std::vector<StatRow>& rows, double spacing) {
    double height = 0;
    for (const StatRow& row : rows) height += row.sizeHint().height();
    if (rows.size() > 1) height += spacing * static_cast<double>(rows.size() - 1);
    return height;
}

void paintRows(QPainter& painter, const QRectF& rect, const std::vector<StatRow>& rows, double spacing,
               Appearance appearance) {
    double y = rect.top();
    for (const StatRow& row : rows) {
        const double height = row.sizeHint().height();
        row.paint(painter, QRectF(rect.left(), y, rect.width(), height), appearance);
        y += height + spacing;
    }
}

QString rowToolTip(const QRectF& rect, const std::vector<StatRow>& rows, double spacing, QPointF point) {
    double y = rect.top();
    for (const StatRow& row : rows) {
        const double height = row.sizeHint().height();
        if (QRectF(rect.left(), y, rect.width(), height).contains(point)) return row.help.value_or(QString());
        y += height + spacing;
    }
    return {};
}

double HeadlineRow::height() const {
    return std::max(headline.sizeHint().height(), rowsHeight(rows, rowSpacing));
}

QRectF HeadlineRow::headlineRect(const QRectF& rect) const {
    const QSizeF hint = headline.sizeHint();
    return QRectF(rect.left(), rect.top(), std::min(hint.width(), rect.width()), hint.height());
}

QRectF HeadlineRow::rowsRect(const QRectF& rect) const {
    const double left = headlineRect(rect).right() + spacing;
    const double free = std::max(0.0, rect.right() - left);
    const double width = std::min(free, maximumWidth);
    return QRectF(left + (free - width) / 2, rect.top(), width, rowsHeight(rows, rowSpacing));
}

void HeadlineRow::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    headline.paint(painter, headlineRect(rect), appearance);
    paintRows(painter, rowsRect(rect), rows, rowSpacing, appearance);
}

QString HeadlineRow::toolTipAt(const QRectF& rect, QPointF point) const {
    return rowToolTip(rowsRect(rect), rows, rowSpacing, point);
}

} // namespace tavrick::ModuleLayout

namespace tavrick {

namespace {

class ModuleTexts {
    Q_DECLARE_TR_FUNCTIONS(ModuleTexts)
};

} // namespace

QString coreCountText(std::int64_t cores) {
    // No kernel runs on more than a few thousand CPUs: a count past that, or
    // below 0, is a broken or hostile reading.
    if (!isSensible(Quantity::cores, static_cast<double>(cores))) return missingValueText();
    //: How many cores a chip, a GPU or a CPU cluster has: "10 cores"
    return ModuleTexts::tr("%n cores", nullptr, static_cast<int>(cores));
}

std::optional<double> measured(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return value;
}

QString valueOfWholeText(const QString& value, const QString& whole) {
    //: A value out of its whole: the GPU's frequency of its highest ("912 MHz of 1.40 GHz"), the swap used of the swap file ("1.2 GB of 2 GB")
    return ModuleTexts::tr("%1 of %2").arg(value, whole);
}

} // namespace tavrick
