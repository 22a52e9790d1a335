#pragma once

#include "Components/Settings/SettingsModel.h"
#include "Settings/SettingsContext.h"

#include <QWidget>

class QScrollArea;
class QTabWidget;

namespace tavrick {

class AboutTab;
class GeneralTab;
class MenuBarTab;
class NotificationsTab;
class OtherMacsTab;

// The settings window: five tabs, 520 wide, as tall as the chosen tab's
// content allows on the screen. The tab shown is the shared model's, so it
// outlives the window.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(const SettingsContext& context, SettingsModel& model = SettingsModel::shared(),
                            QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    GeneralTab* general() const { return general_; }
    MenuBarTab* menuBar() const { return menuBar_; }
    NotificationsTab* notifications() const { return notifications_; }
    OtherMacsTab* otherMacs() const { return otherMacs_; }
    AboutTab* about() const { return about_; }
    QSize sizeHint() const override;

    static constexpr int windowWidth = 520;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int fittedWidth() const;
    void paintIcons();
    void fitTab();
    void showTab(SettingsModel::Tab tab);

    SettingsModel& model_;
    // A list closed while the key now being handled was on its way.
    bool escapeClosedList_ = false;
    QTabWidget* tabs_ = nullptr;
    GeneralTab* general_ = nullptr;
    MenuBarTab* menuBar_ = nullptr;
    NotificationsTab* notifications_ = nullptr;
    OtherMacsTab* otherMacs_ = nullptr;
    AboutTab* about_ = nullptr;
};

} // namespace tavrick
