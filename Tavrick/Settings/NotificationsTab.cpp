#include "Settings/NotificationsTab.h"

#include "App/Notifications/DesktopNotifications.h"
#include "App/Settings/SettingsStore.h"
#include "Settings/NotificationSettingsModel.h"
#include "Settings/RemoteSettingsModel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrick {

AlertRow::AlertRow(AlertKind kind, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), kind_(kind), settings_(settings) {
    const auto model = NotificationSettingsModel::row(settings_, kind_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(SettingsForm::title(model.title));
    if (!model.footnote.isEmpty()) texts->addWidget(SettingsForm::caption(model.footnote));
    layout->addLayout(texts, 1);
    if (model.threshold) {
        value_ = new SettingsForm::ElidedLabel;
        value_->setFont(SettingsForm::bodyFont());
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value_->setMinimumWidth(QFontMetrics(SettingsForm::bodyFont()).horizontalAdvance(QStringLiteral("2,400 % free")));
        layout->addWidget(value_);
        lower_ = new QToolButton;
        lower_->setArrowType(Qt::DownArrow);
        lower_->setAutoRepeat(true);
        //: The stepper button that lowers a notification's threshold; %1 is the switch's text
        lower_->setAccessibleName(QCoreApplication::translate("NotificationSettings", "Lower: %1").arg(model.title));
        raise_ = new QToolButton;
        raise_->setArrowType(Qt::UpArrow);
        raise_->setAutoRepeat(true);
        //: The stepper button that raises a notification's threshold; %1 is the switch's text
        raise_->setAccessibleName(QCoreApplication::translate("NotificationSettings", "Raise: %1").arg(model.title));
        auto* stepper = new QVBoxLayout;
        stepper->setSpacing(0);
        lower_->setFixedSize(20, 13);
        raise_->setFixedSize(20, 13);
        stepper->addWidget(raise_);
        stepper->addWidget(lower_);
        layout->addLayout(stepper);
        connect(lower_, &QToolButton::clicked, this, [this] { stepBy(-1); });
        connect(raise_, &QToolButton::clicked, this, [this] { stepBy(+1); });
    }
    switch_ = new QCheckBox;
    switch_->setAccessibleName(model.title);
    layout->addWidget(switch_);
    connect(switch_, &QCheckBox::toggled, this,
            [this](bool on) { NotificationSettingsModel::setEnabled(settings_, kind_, on); });
    // At least a row's height; more when its texts wrap (the layout decides).
    layout->addStrut(SettingsForm::rowHeight - 12);
    showSettings();
}

QString AlertRow::valueText() const { return value_ ? value_->fullText() : QString(); }

void AlertRow::stepBy(int steps) {
    const auto model = NotificationSettingsModel::row(settings_, kind_);
    if (!model.threshold || !model.enabled) return;
    NotificationSettingsModel::setThreshold(settings_, kind_, model.value + steps * model.threshold->step);
}

void AlertRow::showSettings() {
    const auto model = NotificationSettingsModel::row(settings_, kind_);
    {
        const QSignalBlocker block(switch_);
        switch_->setChecked(model.enabled);
    }
    if (!value_) return;
    value_->setFullText(model.valueText);
    // The value reads as off while its switch is.
    value_->setForegroundRole(model.enabled ? QPalette::WindowText : QPalette::PlaceholderText);
    lower_->setEnabled(model.enabled && model.value > model.threshold->lowest);
    raise_->setEnabled(model.enabled && model.value < model.threshold->highest);
}

NotificationsTab::NotificationsTab(const SettingsContext& context, QWidget* parent)
    : FormPage(parent), settings_(*context.settings), notifications_(context.notifications) {
    for (const auto& section : NotificationSettingsModel::sections(settings_)) {
        auto* form = new FormSection(section.title);
        for (const auto& row : section.rows) {
            auto* widget = new AlertRow(row.kind, settings_);
            rows_[row.kind] = widget;
            form->addRow(widget);
            settings_.observe(enabledKey(row.kind), widget, [widget] { widget->showSettings(); });
            settings_.observe(thresholdKey(row.kind), widget, [widget] { widget->showSettings(); });
        }
        form->setFooter(section.note);
        notes_[section.group] = form;
        addSection(form);
    }
    // The notes promise buttons and clicks only where the desktop's
    // notifications have them; the server says so when asked.
    if (notifications_) {
        connect(notifications_, &DesktopNotifications::capabilitiesChanged, this, &NotificationsTab::showNotes);
        notifications_->learnCapabilities();
        showNotes();
    }
    //: A section of Settings ▸ Notifications: the apps whose notifications were turned off
    ignoredSection_ = new FormSection(QCoreApplication::translate("NotificationSettings", "Apps Not Watched"));
    ignoredRows_ = new QWidget;
    auto* rowsLayout = new QVBoxLayout(ignoredRows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    ignoredSection_->addRow(ignoredRows_);
    addSection(ignoredSection_);
    addStretch();
    readIgnored();
}

void NotificationsTab::showNotes() {
    const bool actions = !notifications_ || notifications_->hasActions().value_or(true);
    for (const auto& [group, form] : notes_) form->setFooter(NotificationSettingsModel::note(group, actions));
}

void NotificationsTab::showEvent(QShowEvent* event) {
    FormPage::showEvent(event);
    // Names added by a notification's button since show up each time.
    readIgnored();
}

std::vector<QToolButton*> NotificationsTab::watchAgainButtons() const {
    std::vector<QToolButton*> buttons;
    for (QToolButton* button : ignoredRows_->findChildren<QToolButton*>()) buttons.push_back(button);
    return buttons;
}

void NotificationsTab::readIgnored() {
    const auto apps = ignoredApps(settings_);
    if (apps == ignored_ && (ignored_.empty() || !ignoredRows_->children().isEmpty())) {
        ignoredSection_->setVisible(!ignored_.empty());
        return;
    }
    ignored_ = apps;
    for (QWidget* child : ignoredRows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    auto* layout = static_cast<QVBoxLayout*>(ignoredRows_->layout());
    for (const std::string& name : ignored_) {
        auto* row = new QWidget(ignoredRows_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 4, 12, 4);
        auto* label = new SettingsForm::ElidedLabel(RemoteSettingsModel::displayName(name, 300), row);
        label->setFont(SettingsForm::bodyFont());
        rowLayout->addWidget(label, 1);
        //: The button that turns an app's notifications back on
        auto* again = new QToolButton(row);
        again->setText(QCoreApplication::translate("NotificationSettings", "Watch Again"));
        again->setAccessibleName(again->text() + u' ' + label->fullText());
        rowLayout->addWidget(again);
        layout->addWidget(row);
        connect(again, &QToolButton::clicked, this, [this, name] {
            NotificationSettingsModel::watchAgain(settings_, name);
            // The list is left to redraw once this click has returned.
            QMetaObject::invokeMethod(this, [this] { readIgnored(); }, Qt::QueuedConnection);
        });
    }
    ignoredSection_->setVisible(!ignored_.empty());
}

} // namespace tavrick
