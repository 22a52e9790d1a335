/*
 * Two pieces of the General settings: a check box tied to the autostart entry, and a section that
 * shows the helper's state with one button to install or remove it. Both treat what lies outside
 * the window as the truth: a click asks for a change, then the widget is filled again from what
 * the item or the helper reports. In the helper section, the client's signals and the start and
 * end of an action lead to showState(), while busy_ keeps a second action from starting.
 */
#include "Settings/LoginSettings.h"

#include "Components/Style/Tone.h"
#include "Models/HelperClient.h"
#include "Settings/GeneralSettingsModel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace tavrick {

LoginToggle::LoginToggle(LoginItem item, QWidget* parent) : QWidget(parent), item_(std::move(item)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    //: The switch that starts Tavrick when the user logs in
    box_ = new QCheckBox(QCoreApplication::translate("LoginSettings", "Open at Login"), this);
    box_->setFont(SettingsForm::bodyFont());
    layout->addWidget(box_);
    error_ = SettingsForm::caption({}, this);
    error_->hide();
    layout->addWidget(error_);
    refresh();
    connect(box_, &QCheckBox::toggled, this, &LoginToggle::change);
}

void LoginToggle::refresh() {
    // A changed check emits toggled, which would run change() and turn a reading into a write.
    // When switching on fails, for example, the box goes back to off here without a
    // setEnabled(false) call that would replace the error just shown.
    const QSignalBlocker block(box_);
    box_->setChecked(item_.isEnabled());
}

void LoginToggle::change(bool enabled) {
    const auto error = item_.setEnabled(enabled);
    // No value means the write succeeded, so the message of an earlier failure is emptied and
    // hidden.
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    // The switch ends showing what is on disk, whatever happened.
    refresh();
}

HelperSection::HelperSection(HelperClient* helper, QWidget* parent)
    //: A section of Settings ▸ General
    : FormSection(QCoreApplication::translate("HelperSettings", "Privileged Helper"), parent), helper_(helper) {
    auto* value = new QWidget;
    auto* layout = new QHBoxLayout(value);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    state_ = new SettingsForm::ElidedLabel;
    setTone(state_, ColorName::secondary);
    state_->setFont(SettingsForm::bodyFont());
    state_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    state_->setMaximumWidth(stateWidth);
    button_ = new QPushButton;
    layout->addWidget(state_, 1);
    layout->addWidget(button_);
    //: The row of the privileged helper's state in Settings ▸ General
    const QString title = QCoreApplication::translate("HelperSettings", "Helper");
    button_->setAccessibleDescription(title);
    // A state is a word or two; a sentence (what went wrong, what to do
    // about a helper that serves another Tavrick) takes the row's whole
    // width under it, where it wraps.
    auto* rowAndSentence = new QWidget;
    auto* column = new QVBoxLayout(rowAndSentence);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(SettingsForm::row(title, value));
    sentence_ = new SettingsForm::WrappedLabel;
    setTone(sentence_, ColorName::secondary);
    sentence_->setFont(SettingsForm::bodyFont());
    sentence_->setContentsMargins(12, 0, 12, 8);
    sentence_->hide();
    column->addWidget(sentence_);
    addRow(rowAndSentence);
    //: Under the helper's row in Settings ▸ General
    addRow(SettingsForm::wholeRow(SettingsForm::caption(QCoreApplication::translate(
        "HelperSettings",
        "The helper runs as root to read what Linux keeps from apps: the energy counters of the processor and "
        "memory, the drives' health, and the exact CPU, memory and disk use of other users' processes. It "
        "changes nothing but the fans' lowest speed, when you ask for it."))));
    connect(button_, &QPushButton::clicked, this, &HelperSection::act);
    // Without a helper the section is still built: showState() then shows the row for notInstalled
    // and leaves the button disabled.
    if (helper_) {
        connect(helper_, &HelperClient::stateChanged, this, &HelperSection::showState);
        connect(helper_, &HelperClient::samplesEnergyChanged, this, &HelperSection::showState);
    }
    showState();
}

QString HelperSection::stateText() const {
    return text_;
}

QColor HelperSection::stateColor() const {
    // isHidden() tells whether this label itself was hidden, so the answer holds before the window
    // is shown, when isVisible() would be false for both labels.
    const QLabel* shown = sentence_->isHidden() ? static_cast<const QLabel*>(state_) : sentence_;
    return shown->palette().color(shown->foregroundRole());
}

void HelperSection::showState() {
    const auto row =
        helper_ ? GeneralSettingsModel::helperRow(helper_->state(), helper_->samplesEnergy(), helper_->failure(),
                                                  helper_->installedCopy(), helper_->installedApplication())
                : GeneralSettingsModel::helperRow(HelperService::State::notInstalled, false, {});
    text_ = row.state;
    // Measured in the font the constructor gave state_: a text 300 pixels wide stays beside the
    // button, one of 301 moves to the sentence below. The other label is emptied, so the state is
    // never shown twice.
    const bool fits = state_->fontMetrics().horizontalAdvance(row.state) <= stateWidth;
    state_->setFullText(fits ? row.state : QString());
    sentence_->setWrappedText(fits ? QString() : row.state);
    sentence_->setVisible(!fits);
    button_->setText(row.button);
    button_->setAccessibleName(row.button);
    button_->setEnabled(helper_ && !busy_);
}

void HelperSection::showEvent(QShowEvent* event) {
    FormSection::showEvent(event);
    // Each time the section comes on screen, the state is read from systemd again.
    if (helper_) QCoro::connect(helper_->refresh(), this, [] {});
}

void HelperSection::act() {
    // The client can be deleted after the button was last enabled; the QPointer is then null.
    if (!helper_ || busy_) return;
    const auto row = GeneralSettingsModel::helperRow(helper_->state(), helper_->samplesEnergy(), helper_->failure(),
                                                     helper_->installedCopy(), helper_->installedApplication());
    // Set before showState(), which disables the button by it, and before the task starts: a task
    // that finished at once would run done first, and the flag would then stay set.
    busy_ = true;
    showState();
    auto done = [this] {
        busy_ = false;
        showState();
    };
    // An action other than install ends in uninstall, so a further kind of action needs its own
    // branch here.
    if (row.action == GeneralSettingsModel::HelperRow::Action::install)
        QCoro::connect(helper_->install(), this, done);
    else
        QCoro::connect(helper_->uninstall(), this, done);
}

} // namespace tavrick
