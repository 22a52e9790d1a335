/*
 * Shows the battery's charge chart, the text of its last stretch on battery and a list of the apps
 * that used its energy. Any change of reading, history or culprits rebuilds the model, which
 * decides what is visible before the contents are set. The app list is a plain component that
 * paints itself and finds its tooltips by position. Its size, painting and hit test derive their
 * slots from the same row plan and spacing, so all three must change together.
 */
#include "ModuleViews/Power/BatteryDrain.h"

#include "App/Monitor/Monitor.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Rows/FixedRows.h"
#include "Components/Rows/IconRow.h"
#include "Components/Rows/TextBlock.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "ModuleViews/Power/BatteryChargeChart.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tavrick {

namespace {

constexpr double iconSize = 16;
constexpr double gap = 6;

} // namespace

// The height comes from the plan for `count` rows, while 240 is just a preferred width, as the
// list stretches horizontally.
QSizeF DrainAppList::sizeHint() const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    return {240, plan.height(BatteryDrainModel::rowSpacing)};
}

void DrainAppList::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    if (plan.showsEmpty) {
        paintEmptyText(painter, FixedRows::slotRect(rect, 0, BatteryDrainModel::rowSpacing), emptyText, appearance);
        return;
    }
    const QFont font = Fonts::callout();
    // Each row is laid out from the right, so the name gets what is left. In a slot 240 wide with
    // narrow texts, the total takes 188 to 240, the share 146 to 182, and the name runs from 22 to
    // 140.
    for (int i = 0; i < plan.rows; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        const QRectF slot = FixedRows::slotRect(rect, i, BatteryDrainModel::rowSpacing);
        const QRectF iconRect(slot.left(), slot.center().y() - iconSize / 2, iconSize, iconSize);
        AppIconCache::shared().icon(row.path).paint(&painter, iconRect.toAlignedRect());
        // The minimum width lines the totals up in a column; a longer text widens it for its own
        // row instead of being cut.
        const double totalWidth = std::max(52.0, textWidth(row.total, font));
        double right = slot.right();
        drawTextLine(painter, QRectF(right - totalWidth, slot.top(), totalWidth, slot.height()), row.total, font,
                     resolve({ColorName::secondary}, appearance), Qt::AlignRight);
        right -= totalWidth + gap;
        // Without a share its column is not reserved, so the name extends up to the total.
        if (row.share) {
            const double shareWidth = std::max(36.0, textWidth(*row.share, font));
            drawTextLine(painter, QRectF(right - shareWidth, slot.top(), shareWidth, slot.height()), *row.share, font,
                         resolve({ColorName::secondary}, appearance), Qt::AlignRight);
            right -= shareWidth + gap;
        }
        const double left = iconRect.right() + gap;
        // In a very narrow slot the right edge can pass the left one; the width is then held at 0
        // rather than going negative.
        drawTextLine(painter, QRectF(left, slot.top(), std::max(0.0, right - left), slot.height()), row.name, font,
                     resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
    }
}

// Gives the full name, which the row may show shortened. The slots start at the origin because the
// point is relative to the component, and a point in the spacing between two rows finds nothing.
QString DrainAppList::toolTipAt(QPointF point, QSizeF size) const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    for (int i = 0; i < plan.rows; ++i)
        if (FixedRows::slotRect(QRectF(QPointF(), size), i, BatteryDrainModel::rowSpacing).contains(point))
            return rows[static_cast<std::size_t>(i)].name;
    return {};
}

BatteryDrain::BatteryDrain(Monitor& monitor, double window, double chartHeight, int count, QWidget* parent)
    : QWidget(parent), monitor_(monitor), window_(window), chartHeight_(chartHeight), count_(count) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(BatteryDrainModel::spacing));
    title_ = new ComponentWidget<SectionTitle>();
    chart_ = new BatteryChargeChart();
    column->addWidget(title_);
    column->addWidget(chart_);
    auto* story = new QVBoxLayout();
    story->setSpacing(2);
    stretch_ = new ComponentWidget<TextBlock>();
    energy_ = new ComponentWidget<TextBlock>();
    story->addWidget(stretch_);
    story->addWidget(energy_);
    column->addLayout(story);
    auto* apps = new QVBoxLayout();
    apps->setSpacing(4);
    appsTitle_ = new ComponentWidget<SectionTitle>();
    apps_ = new ComponentWidget<DrainAppList>();
    footnote_ = new ComponentWidget<TextBlock>();
    apps->addWidget(appsTitle_);
    apps->addWidget(apps_);
    apps->addWidget(footnote_);
    column->addLayout(apps);
    // Fills the widgets once before the signals are connected, so the view does not wait for the
    // first change to show its contents.
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &BatteryDrain::refresh);
    connect(&monitor_, &Monitor::historyChanged, this, &BatteryDrain::refresh);
    connect(&monitor_, &Monitor::culpritsChanged, this, &BatteryDrain::refresh);
}

// Visibility is set first and for each widget, so parts shown for an earlier model disappear even
// when the method returns early.
void BatteryDrain::refresh() {
    model_ = BatteryDrainModel::make(monitor_, window_, chartHeight_, count_);
    title_->setVisible(!model_.isEmpty);
    chart_->setVisible(!model_.isEmpty);
    stretch_->setVisible(model_.stretch.has_value());
    energy_->setVisible(model_.energyLine.has_value());
    for (QWidget* widget : std::initializer_list<QWidget*>{appsTitle_, apps_, footnote_})
        widget->setVisible(model_.showsApps);
    // The hidden widgets keep their previous contents here; they are set anew before they matter,
    // on the next refresh with a battery.
    if (model_.isEmpty) return;
    title_->setComponent(model_.title);
    chart_->setModel(model_.chart);
    // The optional texts are read just when present, under the same conditions that made their
    // widgets visible.
    if (model_.stretch) stretch_->setComponent({*model_.stretch, Fonts::callout(), {ColorName::primary}, false});
    if (model_.energyLine)
        energy_->setComponent({*model_.energyLine, Fonts::caption(), {ColorName::secondary}, false});
    if (model_.showsApps) {
        appsTitle_->setComponent(model_.appsTitle);
        apps_->setComponent({model_.apps, model_.count, model_.emptyText});
        footnote_->setComponent({model_.footnote, Fonts::caption(), {ColorName::secondary}, true});
    }
}

} // namespace tavrick
