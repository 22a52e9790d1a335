/*
 * Lists the fans as painted rows under a title and hides itself when there are none. FanList
 * rebuilds its model on each new reading and passes the title and rows to two component widgets.
 * FanRows does the drawing, the hit test for tooltips and the text for reading aloud, all from the
 * same rows; painting and hit test share one row pitch.
 */
#include "ModuleViews/Sensors/FanList.h"

#include "App/Monitor/Monitor.h"
#include "Components/Bars/CapsuleBars.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Support/ShownWhen.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

constexpr double gap = 8;
constexpr double symbolSize = 16;

} // namespace

// There is no spacing after the last row: 3 rows take 3 * 18 + 2 * 4 = 62. The empty case is
// separate, since it would otherwise come out at -4.
QSizeF FanRows::sizeHint() const {
    const double count = static_cast<double>(rows.size());
    return {240, rows.empty() ? 0 : count * rowHeight + (count - 1) * FanListModel::spacing};
}

void FanRows::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont font = Fonts::callout();
    double top = rect.top();
    for (const auto& row : rows) {
        const QRectF line(rect.left(), top, rect.width(), rowHeight);
        top += rowHeight + FanListModel::spacing;
        SymbolIcons::paint(painter, QRectF(line.left(), line.center().y() - 7, symbolSize, 14), QStringLiteral("fan"),
                           resolve({ColorName::secondary}, appearance));
        // The row is filled from the right: speed, then bar, and the label takes the rest.
        double right = line.right();
        // The minimum width keeps the bars of all rows in line as long as no speed text is wider
        // than it.
        const double speed = std::max(FanListModel::speedWidth, textWidth(row.speed, font));
        drawTextLine(painter, QRectF(right - speed, line.top(), speed, rowHeight), row.speed, font,
                     resolve({ColorName::primary}, appearance), Qt::AlignRight);
        right -= speed + gap;
        // A fan without a usable range has no bar, and its label gets that room.
        if (row.fraction) {
            const QRectF bar(right - FanListModel::barWidth, line.center().y() - FanListModel::barHeight / 2,
                             FanListModel::barWidth, FanListModel::barHeight);
            UsageBar{*row.fraction, ThemeColor{ColorName::teal}, FanListModel::barHeight}.paint(painter, bar, appearance);
            right = bar.left() - gap;
        }
        const double left = line.left() + symbolSize + gap;
        drawTextLine(painter, QRectF(left, line.top(), std::max(0.0, right - left), rowHeight), row.label, font,
                     resolve({ColorName::primary}, appearance));
    }
}

AccessibleView FanRows::accessibleView() const {
    QStringList items;
    for (const FanListModel::Row& row : rows) items << joinedForReading({row.label, row.speed});
    //: Read aloud for the list of fans and their speeds
    return AccessibleView::list(QCoreApplication::translate("FanList", "Fans"), items);
}

// Only the height matters, not the horizontal position. With a pitch of 22, y = 30 falls in row 1,
// while y = 41 lies 19 below that row's top, in the gap, and gives nothing.
QString FanRows::toolTipAt(QPointF point, QSizeF) const {
    const double pitch = rowHeight + FanListModel::spacing;
    // Must come before the conversion to an unsigned index, which is undefined for a row number of
    // -1 or less.
    if (point.y() < 0) return {};
    const auto index = static_cast<std::size_t>(point.y() / pitch);
    if (index >= rows.size() || point.y() - static_cast<double>(index) * pitch > rowHeight) return {};
    return rows[index].toolTip;
}

FanList::FanList(Monitor& monitor, QWidget* parent) : QWidget(parent), monitor_(monitor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(FanListModel::spacing));
    title_ = new ComponentWidget<SectionTitle>();
    rows_ = new ComponentWidget<FanRows>();
    column->addWidget(title_);
    column->addWidget(rows_);
    // Called once directly, so the list is filled without waiting for the next reading.
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &FanList::refresh);
}

void FanList::refresh() {
    model_ = FanListModel::make(monitor_.reading());
    // Hides the whole widget, title included.
    setShownWhen(this, !model_.isEmpty);
    title_->setComponent(model_.title);
    rows_->setComponent({model_.rows});
}

} // namespace tavrick
