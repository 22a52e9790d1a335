#pragma once

#include "Settings/LoginItem.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tavrick {

class DesktopNotifications;
class HelperClient;
class MenuBarConfiguration;
class Monitor;
class RemoteSharingService;
class SettingsStore;
class WatchedMacs;

// What the settings window edits and shows: the application's shared
// models, held elsewhere for the whole run. A missing service leaves its
// section showing the state of "none" (the pictures and tests use that).
struct SettingsContext {
    SettingsStore* settings = nullptr;
    Monitor* monitor = nullptr;
    MenuBarConfiguration* configuration = nullptr;
    HelperClient* helper = nullptr;
    RemoteSharingService* sharing = nullptr;
    WatchedMacs* watched = nullptr;
    // The desktop's notification server, for what its notifications can do.
    DesktopNotifications* notifications = nullptr;
    LoginItem loginItem = LoginItem::standard();
    // The version and build the About tab shows.
    QString version;
    QString build;
    // This machine's ".local" name; the real one when empty.
    std::function<std::optional<std::string>()> localHostName;
};

} // namespace tavrick
