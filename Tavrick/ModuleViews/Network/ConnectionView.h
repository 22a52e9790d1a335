#pragma once

#include "ModuleViews/Network/ConnectionViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tavrick {

class BusyIndicator;
class ConnectionChecksModifier;
class ConnectionModel;
class SettingsStore;

// Whether the connection works and how fast it is. Bound to the connection
// model, it makes the model check while its window can be seen, follows
// its changes and the "network.internetChecks" setting, and runs speed
// tests; unbound, it shows what it is given.
class ConnectionView : public QWidget {
    Q_OBJECT
public:
    ConnectionView(ConnectionModel* model, SettingsStore* settings, QWidget* parent = nullptr);
    ~ConnectionView() override;

    const ConnectionViewModel& model() const { return model_; }
    ConnectionChecksModifier* checks() const { return checks_; }
    // What "Turn On…" does: open the settings where the switch is.
    void setOpenSettings(std::function<void()> openSettings) { openSettings_ = std::move(openSettings); }
    void setInput(const ConnectionViewModel::Input& input);
    QSize sizeHint() const override;

    QPushButton* turnOnButton() const { return turnOn_; }
    // The notice that the internet checks are off (tests).
    QLabel* checksOffNotice() const { return checksOffText_; }
    QPushButton* testSpeedButton() const { return testSpeed_; }
    // The indicator that turns while a speed test runs.
    BusyIndicator* testingIndicator() const { return spinner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QPointer<ConnectionModel> connection_;
    QPointer<SettingsStore> settings_;
    ConnectionViewModel model_;
    ConnectionChecksModifier* checks_ = nullptr;
    std::function<void()> openSettings_;
    QWidget* title_;
    QWidget* router_;
    QWidget* internet_;
    QWidget* publicAddress_;
    QWidget* checksOff_;
    QLabel* checksOffText_;
    QPushButton* turnOn_;
    QWidget* speedLine_;
    QWidget* speedDetail_;
    BusyIndicator* spinner_;
    QWidget* testing_;
    QPushButton* testSpeed_;
};

} // namespace tavrick
