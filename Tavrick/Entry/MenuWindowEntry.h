#pragma once

#include "MenuWindow/ModuleDetailViews.h"
#include "Tray/StatusItems.h"

#include <QUuid>

#include <memory>

namespace tavrick {

class MenuBarConfiguration;
class MenuWindow;
class Monitor;
class SettingsStore;
class TrafficMonitor;
class WatchedMacs;
class WindowAppearance;

// The menu window of the run, opened and closed by the tray's activations:
// `tray.openMenu` toggles it. Its settings and quit buttons do what the
// tray's menu does, its dashboard button opens the dashboard at a page, and
// its detail panel shows the module views, and the watched machines' cards
// open their pages. The window lives as long as what it returns.
std::unique_ptr<MenuWindow> wireMenuWindow(StatusItems::Actions& tray, Monitor& monitor,
                                           const MenuBarConfiguration& configuration, SettingsStore& settings,
                                           TrafficMonitor& traffic, const WindowAppearance& appearance,
                                           std::function<void(const QString& page)> openDashboard,
                                           ModuleDetailServices details, WatchedMacs* watched = nullptr,
                                           std::function<void(const QUuid& id)> openWatchedMac = {});

} // namespace tavrick
