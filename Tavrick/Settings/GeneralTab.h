#pragma once

#include "Settings/SettingsContext.h"
#include "Settings/SettingsForm.h"

#include <QButtonGroup>

class QCheckBox;
class QComboBox;
class QLabel;

namespace tavrick {

class HelperSection;
class HistorySection;
class LoginToggle;

// The General tab: Open at Login, the update interval, the temperature
// unit and the appearance; the helper; the history; the two network
// switches. Every control writes its key at once and follows it.
class GeneralTab : public FormPage {
    Q_OBJECT
public:
    explicit GeneralTab(const SettingsContext& context, QWidget* parent = nullptr);

    QComboBox* interval() const { return interval_; }
    QComboBox* unit() const { return unit_; }
    QButtonGroup* appearance() const { return appearance_; }
    QCheckBox* reverseDNS() const { return reverseDNS_; }
    QCheckBox* internetChecks() const { return internetChecks_; }
    HistorySection* history() const { return history_; }
    HelperSection* helper() const { return helper_; }
    LoginToggle* login() const { return login_; }
    // What waits for a bus that has not answered; hidden while none is late.
    QLabel* waitingForBuses() const { return waiting_; }
    // Says what would wait were the buses late as given (pictures, tests).
    void showWaiting(bool sessionLate, bool systemLate);

private:
    void showSettings();

    SettingsStore& settings_;
    LoginToggle* login_ = nullptr;
    QComboBox* interval_ = nullptr;
    QComboBox* unit_ = nullptr;
    QButtonGroup* appearance_ = nullptr;
    QCheckBox* reverseDNS_ = nullptr;
    QCheckBox* internetChecks_ = nullptr;
    HelperSection* helper_ = nullptr;
    HistorySection* history_ = nullptr;
    QLabel* waiting_ = nullptr;
};

} // namespace tavrick
