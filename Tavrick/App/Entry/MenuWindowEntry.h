#pragma once

#include "Tray/StatusItems.h"

#include <memory>

namespace tavrick {

class MenuBarConfiguration;
class MenuWindow;
class Monitor;
class SettingsStore;
class TrafficMonitor;
class WindowAppearance;

// The menu window of the run, opened and closed by the tray's activations:
// `tray.openMenu` toggles it. Its settings and quit buttons do what the
// tray's menu does; the dashboard is not wired yet. The window lives as long
// as what it returns.
std::unique_ptr<MenuWindow> wireMenuWindow(StatusItems::Actions& tray, Monitor& monitor,
                                           const MenuBarConfiguration& configuration, SettingsStore& settings,
                                           TrafficMonitor& traffic, const WindowAppearance& appearance);

} // namespace tavrick
