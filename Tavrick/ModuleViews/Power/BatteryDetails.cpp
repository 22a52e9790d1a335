/*
 * Shows the battery's health and details as a title, two stacks of rows and a link between them.
 * Construction builds the widgets and fills them once, then each new reading, or a change of
 * temperature unit, rebuilds the whole model and pushes it into the same widgets. The link just
 * re-emits its click as a signal, leaving the navigation to whoever listens. The monitor and any
 * settings store are held without ownership, so they must outlive the widget.
 */
#include "ModuleViews/Power/BatteryDetails.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Rows/ComponentStack.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Rows/LinkButton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavrick {

BatteryDetails::BatteryDetails(Monitor& monitor, bool isRemote, SettingsStore* settings, QWidget* parent)
    : QWidget(parent), monitor_(monitor), isRemote_(isRemote), settings_(settings) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(BatteryDetailsModel::rowSpacing));
    title_ = new ComponentWidget<SectionTitle>();
    healthRows_ = new ComponentWidget<ComponentStack<StatRow>>();
    link_ = makeLinkButton(QCoreApplication::translate(
        "BatteryDetails", "Health Over the Year",
        "Link under the battery's health that opens the dashboard's Power page over the last twelve months"));
    connect(link_, &QPushButton::clicked, this, &BatteryDetails::healthOverYearRequested);
    rows_ = new ComponentWidget<ComponentStack<StatRow>>();
    column->addWidget(title_);
    column->addWidget(healthRows_);
    auto* linkRow = new QHBoxLayout();
    linkRow->addStretch(1);
    linkRow->addWidget(link_);
    column->addLayout(linkRow);
    column->addWidget(rows_);
    // Runs after all the child widgets exist, since refresh uses each of them without a check.
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &BatteryDetails::refresh);
    if (settings_) settings_->observe(SettingsKeys::temperatureUnit, this, [this] { refresh(); });
}

void BatteryDetails::refresh() {
    const bool fahrenheit = settings_ && currentTemperatureUnit(*settings_) == TemperatureUnit::fahrenheit;
    model_ = BatteryDetailsModel::make(monitor_.reading(), isRemote_, fahrenheit);
    // The explicit list type is needed because the three pointers have different template types
    // and share just the QWidget base.
    for (QWidget* widget : std::initializer_list<QWidget*>{title_, healthRows_, rows_}) widget->setVisible(!model_.isEmpty);
    // The link has a condition of its own: a remote machine's battery shows the rows but no link.
    link_->setVisible(!model_.isEmpty && model_.showsHealthLink);
    title_->setComponent(model_.title);
    healthRows_->setComponent({model_.healthRows, BatteryDetailsModel::rowSpacing});
    rows_->setComponent({model_.rows, BatteryDetailsModel::rowSpacing});
}

} // namespace tavrick
