/*
 * Hands the application's shared objects to the settings window's controller and points the relays
 * and the single-instance signal at that controller's static functions.
 */
#include "Entry/WindowWiring.h"

#include "Entry/ApplicationServices.h"
#include "Support/SingleInstance.h"
#include "MenuBar/StatusLabel.h"
#include "Models/HelperClient.h"
#include "Settings/SettingsController.h"

#include <QCoreApplication>

#ifndef TAVRICK_VERSION
// Must expand to a string literal, since QStringLiteral below accepts nothing else.
#define TAVRICK_VERSION ""
#endif
#ifndef TAVRICK_BUILD
#define TAVRICK_BUILD ""
#endif

namespace tavrick {

SettingsController::Installed wireSettingsWindow(const WindowWiring& wiring) {
    SettingsContext context;
    context.settings = &wiring.settings;
    context.monitor = &wiring.monitor;
    context.configuration = &wiring.configuration;
    context.helper = &wiring.services.helper();
    context.sharing = &wiring.services.sharing();
    context.watched = &wiring.services.watchedMacs();
    context.notifications = &wiring.services.desktopNotifications();
    context.version = QStringLiteral(TAVRICK_VERSION);
    context.build = QStringLiteral(TAVRICK_BUILD);
    SettingsController::Installed installed = SettingsController::install(context);
    // Both relays capture nothing, so they stay valid after this function returns and the wiring
    // is gone.
    StatusRelays::shared().openSettings = [] { SettingsController::show(); };
    StatusRelays::shared().openSettingsAt = [](const std::string& control) {
        SettingsController::showControl(QString::fromStdString(control));
    };
    // The instance is sender and context at once, so the connection ends with it. The later
    // launch's arguments are ignored here.
    QObject::connect(&wiring.instance, &SingleInstance::received, &wiring.instance,
                     [](const std::vector<std::string>&) { SettingsController::raiseIfShown(); });
    return installed;
}

} // namespace tavrick
