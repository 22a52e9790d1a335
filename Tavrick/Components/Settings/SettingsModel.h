#pragma once

#include <QObject>

namespace tavrick {

// Which tab the Settings window shows, kept for the whole run so reopening
// the window returns to the tab last shown.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    enum class Tab { general, menuBar, notifications, otherMacs, about };
    Q_ENUM(Tab)

    explicit SettingsModel(QObject* parent = nullptr) : QObject(parent) {}

    Tab tab() const { return tab_; }
    // Announces a change only when the tab differs.
    void setTab(Tab tab);

    // The application's one model, made on first use.
    static SettingsModel& shared();

signals:
    void tabChanged(tavrick::SettingsModel::Tab tab);

private:
    Tab tab_ = Tab::general;
};

} // namespace tavrick
