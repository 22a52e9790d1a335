#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace tavrick {

// One entry of the tray items' context menu. Ids start at 1 (0 is the root).
struct TrayMenuEntry {
    int id = 0;
    QString label;
    std::function<void()> action;
};

// The context menu the tray items offer: what the menu window's footer does
// that this build can do, and the application's help.
struct TrayMenu {
    std::vector<TrayMenuEntry> entries;

    const TrayMenuEntry* entry(int id) const;
    // Runs an entry's action later on the event loop, so that it never runs
    // inside the bus call that asked for it; false for an unknown id.
    bool trigger(int id) const;
};

} // namespace tavrick
