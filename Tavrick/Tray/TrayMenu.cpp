/*
 * Looks up menu entries by a linear search in which the first match wins, and queues the action
 * found as a zero-delay timer on the application object.
 */
#include "Tray/TrayMenu.h"

#include <QCoreApplication>
#include <QTimer>

namespace tavrick {

const TrayMenuEntry* TrayMenu::entry(int id) const {
    for (const TrayMenuEntry& each : entries)
        if (each.id == id) return &each;
    return nullptr;
}

bool TrayMenu::trigger(int id) const {
    const TrayMenuEntry* found = entry(id);
    // An entry without an action is refused just like an unknown id.
    if (!found || !found->action) return false;
    QTimer::singleShot(0, QCoreApplication::instance(), found->action);
    return true;
}

} // namespace tavrick
