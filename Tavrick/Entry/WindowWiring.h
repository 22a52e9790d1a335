#pragma once

#include "Settings/SettingsController.h"

namespace tavrick {

class ApplicationServices;
class MenuBarConfiguration;
class Monitor;
class SettingsStore;
class SingleInstance;

// What the application's windows are opened with: the status items' menu,
// the menu window and the dashboard reach them through the relays and
// controllers set here, and a second launch brings an open one forward.
struct WindowWiring {
    SettingsStore& settings;
    Monitor& monitor;
    MenuBarConfiguration& configuration;
    ApplicationServices& services;
    SingleInstance& instance;
};

// The settings window: its controller gets the shared models, the
// "Settings…" relay opens it, and a second launch raises it when open. The
// window lasts no longer than the answer, which the entry lets go before the
// objects the window edits.
[[nodiscard]] SettingsController::Installed wireSettingsWindow(const WindowWiring& wiring);

} // namespace tavrick
