/*
 * Shows the chip's power in a column of widgets that are built once and then updated in place.
 * Each reading change on the monitor runs refresh, which makes a whole new model and sets the
 * widgets from it, so nothing carries over from the reading before. The model picks the case; the
 * widget turns it into what is visible.
 */
#include "ModuleViews/Power/ChipPower.h"

#include "App/Monitor/Monitor.h"
#include "Components/Rows/ComponentStack.h"
#include "Components/Style/ComponentWidget.h"
#include "ModuleViews/MissingPart.h"
#include "ModuleViews/Power/FrozenEnergyNotice.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrick {

ChipPower::ChipPower(Monitor& monitor, HelperClient* helper, bool isRemote, QWidget* parent)
    : QWidget(parent), monitor_(monitor), isRemote_(isRemote) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(ChipPowerModel::rowSpacing));
    title_ = new ComponentWidget<SectionTitle>();
    rows_ = new ComponentWidget<ComponentStack<StatRow>>();
    frozen_ = new FrozenEnergyNotice(helper, isRemote);
    notice_ = new ComponentWidget<Notice>();
    missing_ = missingPartLabel(MissingPart::chipPower, isRemote);
    column->addWidget(title_);
    column->addWidget(rows_);
    column->addWidget(frozen_);
    column->addWidget(notice_);
    column->addWidget(missing_);
    // The first refresh uses all five widgets, so it comes after they are built and in the column.
    // A widget shown before the layout gives it a parent would open as a window of its own.
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &ChipPower::refresh);
}

void ChipPower::refresh() {
    model_ = ChipPowerModel::make(monitor_.reading(), isRemote_);
    title_->setVisible(!model_.isEmpty);
    rows_->setVisible(!model_.isEmpty && !model_.rows.empty());
    missing_->setVisible(!model_.isEmpty && model_.missing.has_value());
    if (model_.missing) missing_->setText(*model_.missing);
    frozen_->setVisible(!model_.isEmpty && model_.body == ChipPowerModel::Body::frozen);
    notice_->setVisible(!model_.isEmpty && model_.notice.has_value());
    title_->setComponent(model_.title);
    rows_->setComponent({model_.rows, ChipPowerModel::rowSpacing});
    if (model_.notice) notice_->setComponent(*model_.notice);
}

} // namespace tavrick
