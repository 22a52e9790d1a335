/*
 * Gathers what the menu window needs into its environment, makes the window and gives the tray the
 * action that toggles it. The tray's settings and quit actions must be filled in before the call,
 * and the tray must be built from the actions after it.
 */
#include "Entry/MenuWindowEntry.h"

#include "App/System/WindowAppearance.h"
#include "MenuWindow/MenuWindow.h"

#include <QPointer>

namespace tavrick {

std::unique_ptr<MenuWindow> wireMenuWindow(StatusItems::Actions& tray, Monitor& monitor,
                                           const MenuBarConfiguration& configuration, SettingsStore& settings,
                                           TrafficMonitor& traffic, const WindowAppearance& appearance,
                                           std::function<void(const QString& page)> openDashboard,
                                           ModuleDetailServices details, WatchedMacs* watched,
                                           std::function<void(const QUuid& id)> openWatchedMac) {
    MenuWindow::Environment environment;
    environment.actions.openDashboard = std::move(openDashboard);
    environment.actions.openWatchedMac = std::move(openWatchedMac);
    environment.watched = watched;
    environment.panel.details = moduleDetailViews(std::move(details));
    // Copied as they are now: a later change to the tray's actions does not reach the window.
    environment.actions.openSettings = tray.openSettings;
    environment.actions.quit = tray.quit;
    environment.traffic = &traffic;
    environment.settings = &settings;
    // Held by reference, so the appearance must outlive the window.
    environment.applyAppearance = [&appearance](QWidget* window) { appearance.apply(window); };
    auto window = std::make_unique<MenuWindow>(monitor, configuration, std::move(environment));
    // The tray's action may outlive the window; the guarded pointer then turns null and an
    // activation does nothing.
    tray.openMenu = [menu = QPointer<MenuWindow>(window.get())](std::optional<QPoint> at) {
        if (menu) menu->toggle(at);
    };
    return window;
}

} // namespace tavrick
