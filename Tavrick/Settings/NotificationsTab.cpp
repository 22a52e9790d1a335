#include "Settings/NotificationsTab.h"

#include "App/Notifications/DesktopNotifications.h"
#include "App/Settings/SettingsStore.h"
#include "Settings/NotificationSettingsModel.h"
#include "Settings/RemoteSettingsModel.h"
#include "Support/Buses.h"
#include "Components/Style/FocusRing.h"
#include "Style/ThemeColor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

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
    // The switch, then its value, left to right as the Tab order goes: a
    // threshold counts only once its switch is on.
    switch_ = new QCheckBox(this);
    switch_->setAccessibleName(model.title);
    layout->addWidget(switch_);
    if (model.threshold) {
        // One control a reader hears with its value and each new one, as
        // any spin box of the desktop: Up and Down step it within the
        // kind's range.
        const AlertThreshold& range = *model.threshold;
        threshold_ = new QDoubleSpinBox(this);
        threshold_->setFont(SettingsForm::bodyFont());
        threshold_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        threshold_->setDecimals(std::floor(range.step) == range.step ? 0 : 1);
        threshold_->setRange(range.lowest, range.highest);
        threshold_->setSingleStep(range.step);
        threshold_->setGroupSeparatorShown(true);
        threshold_->setSuffix(u' ' + QString::fromStdString(range.unit));
        // A typed value counts once it is whole (Return or leaving).
        threshold_->setKeyboardTracking(false);
        threshold_->setAccessibleName(model.title);
        // Its ring, drawn by the row, comes and goes with the keyboard.
        threshold_->installEventFilter(this);
        layout->addWidget(threshold_);
        connect(threshold_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
            NotificationSettingsModel::setThreshold(settings_, kind_, value);
        });
    }
    connect(switch_, &QCheckBox::toggled, this,
            [this](bool on) { NotificationSettingsModel::setEnabled(settings_, kind_, on); });
    // At least a row's height; more when its texts wrap (the layout decides).
    layout->addStrut(SettingsForm::rowHeight - 12);
    showSettings();
}

bool AlertRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == threshold_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void AlertRow::paintEvent(QPaintEvent*) {
    if (!threshold_ || !threshold_->hasFocus()) return;
    // The style marks a focused spin box with a frame too faint to see on
    // the light card: a ring just outside the box, 3:1 and more against
    // the card in either appearance.
    QPainter painter(this);
    const QColor card = resolve(ThemeColor{ColorName::cardFill}, appearanceOf(this));
    FocusRing::paint(painter, QRectF(threshold_->geometry()).adjusted(-4, -4, 4, 4), FocusRing::color(palette(), card),
                     6, 1);
}

QString AlertRow::valueText() const { return threshold_ ? threshold_->text() : QString(); }

void AlertRow::showSettings() {
    const auto model = NotificationSettingsModel::row(settings_, kind_);
    {
        const QSignalBlocker block(switch_);
        switch_->setChecked(model.enabled);
    }
    if (!threshold_) return;
    {
        const QSignalBlocker block(threshold_);
        threshold_->setValue(model.value);
    }
    // The value reads as off while its switch is.
    threshold_->setEnabled(model.enabled);
}

NotificationsTab::NotificationsTab(const SettingsContext& context, QWidget* parent)
    : FormPage(parent), settings_(*context.settings), notifications_(context.notifications) {
    // First, where it is read before the switches that do nothing meanwhile.
    waiting_ = SettingsForm::waitingCaption([] {
        return Buses::isLate(Buses::Kind::session)
                   //: What waits for the session bus, in Settings ▸ Notifications
                   ? Buses::missingSentence(Buses::Kind::session, tr("notifications"))
                   : QString();
    });
    waiting_->setObjectName(QStringLiteral("waitingForBus"));
    addSection(waiting_);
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
