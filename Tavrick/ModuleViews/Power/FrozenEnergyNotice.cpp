/*
 * Shows the helper's state as a notice, a button and a failure line, and starts the helper's
 * install from the button. The text and the choice of button come from the model; refresh makes it
 * again from the client's current state and failure. A click goes through act, and the end of the
 * install leads back to refresh.
 */
#include "ModuleViews/Power/FrozenEnergyNotice.h"

#include "Components/Rows/LinkButton.h"
#include "Components/Style/ComponentWidget.h"
#include "Models/HelperClient.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavrick {

FrozenEnergyNotice::FrozenEnergyNotice(HelperClient* helper, bool isRemote, QWidget* parent)
    : QWidget(parent), helper_(helper), isRemote_(isRemote) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(FrozenEnergyNoticeModel::spacing));
    notice_ = new ComponentWidget<Notice>();
    column->addWidget(notice_);
    button_ = makeSmallButton(QString());
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(static_cast<int>(Notice::symbolSize + Notice::spacing), 0, 0, 0);
    buttonRow->addWidget(button_);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    failure_ = new ComponentWidget<Notice>();
    column->addWidget(failure_);
    connect(button_, &QPushButton::clicked, this, &FrozenEnergyNotice::act);
    if (helper_ && !isRemote_) connect(helper_, &HelperClient::stateChanged, this, &FrozenEnergyNotice::refresh);
    refresh();
}

void FrozenEnergyNotice::refresh() {
    // The pointer turns null when the client is destroyed, so it is tested on each refresh;
    // without a client the button is shown but disabled.
    const auto state = helper_ ? helper_->state() : HelperService::State::notInstalled;
    model_ = FrozenEnergyNoticeModel::make(isRemote_, state, helper_ ? helper_->failure() : std::string());
    notice_->setComponent(model_.notice);
    button_->setVisible(model_.button.has_value());
    if (model_.button) {
        button_->setText(*model_.button);
        button_->setAccessibleName(*model_.button);
    }
    button_->setEnabled(helper_ != nullptr);
    failure_->setVisible(model_.failure.has_value());
    if (model_.failure) failure_->setComponent(*model_.failure);
}

void FrozenEnergyNotice::act() {
    if (!helper_ || isRemote_) return;
    // One prompt at a time: the button waits for the install to end.
    button_->setEnabled(false);
    // This refresh turns the button on again and shows the outcome. With this widget as the
    // context, the call is dropped if the widget is gone before the install ends.
    QCoro::connect(helper_->install(), this, [this] { refresh(); });
}

} // namespace tavrick
