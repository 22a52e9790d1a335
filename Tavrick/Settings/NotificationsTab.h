#pragma once

#include "App/Alerts/AlertKind.h"
#include "Settings/SettingsContext.h"
#include "Settings/SettingsForm.h"

#include <QLabel>

#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QToolButton;

namespace tavrick {

// One alert kind: its switch and, for six kinds, its threshold in a spin
// box that never leaves the kind's range.
class AlertRow : public QWidget {
    Q_OBJECT
public:
    AlertRow(AlertKind kind, SettingsStore& settings, QWidget* parent = nullptr);
    AlertKind kind() const { return kind_; }
    QCheckBox* toggle() const { return switch_; }
    QDoubleSpinBox* threshold() const { return threshold_; }
    // The threshold as shown ("20 %"); empty without one.
    QString valueText() const;
    void showSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AlertKind kind_;
    SettingsStore& settings_;
    QCheckBox* switch_ = nullptr;
    QDoubleSpinBox* threshold_ = nullptr;
};

// The Notifications tab: a section per group of kinds, then the apps not
// watched, each with "Watch Again".
class NotificationsTab : public FormPage {
    Q_OBJECT
public:
    explicit NotificationsTab(const SettingsContext& context, QWidget* parent = nullptr);

    AlertRow* row(AlertKind kind) const { return rows_.at(kind); }
    // The note under a group's section.
    QString note(AlertGroup group) const { return notes_.at(group)->footer()->text(); }
    const std::vector<std::string>& ignored() const { return ignored_; }
    // What waits for the session bus while it is late; hidden else.
    QLabel* waitingForBus() const { return waiting_; }
    // The "Watch Again" buttons, in the list's order.
    std::vector<QToolButton*> watchAgainButtons() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readIgnored();
    void showNotes();

    SettingsStore& settings_;
    DesktopNotifications* notifications_ = nullptr;
    std::map<AlertGroup, FormSection*> notes_;
    std::map<AlertKind, AlertRow*> rows_;
    std::vector<std::string> ignored_;
    QLabel* waiting_ = nullptr;
    FormSection* ignoredSection_ = nullptr;
    QWidget* ignoredRows_ = nullptr;
};

} // namespace tavrick
