#pragma once

#include "Components/Settings/SettingsModel.h"
#include "Settings/SettingsContext.h"

#include <optional>

class QWidget;

namespace tavrick {

class SettingsWindow;

// The one way into the settings window: the status items' menu, the menu
// window's "Settings…", Ctrl+, in the dashboard and a second launch all
// call show(). The window is made when first shown and let go when closed;
// the tab it shows lives in SettingsModel::shared(). Main thread only.
class SettingsController {
public:
    // What the window edits; set once by the application at start.
    static void install(const SettingsContext& context);
    static bool isInstalled();

    // Brings the window up at a tab (at the tab last shown without one).
    static void show(std::optional<SettingsModel::Tab> tab = std::nullopt);
    // Brings the window forward when it is open; false when it is not.
    static bool raiseIfShown();
    // The open window, if any.
    static SettingsWindow* window();
};

} // namespace tavrick
