#pragma once

#include "Components/Settings/SettingsModel.h"
#include "Settings/SettingsContext.h"

#include <cstdint>
#include <optional>
#include <utility>

class QWidget;

namespace tavrick {

class SettingsWindow;

// The one way into the settings window: the status items' menu, the menu
// window's "Settings…", Ctrl+, in the dashboard and a second launch all
// call show(). The window is made when first shown and let go when closed;
// the tab it shows lives in SettingsModel::shared(). Main thread only.
class SettingsController {
public:
    // Holds what the window edits in place: when it goes, the window (with
    // its sheets) is destroyed at once and the context is forgotten, so the
    // objects it edits may go after it. Moving it moves that duty.
    class Installed {
    public:
        Installed() = default;
        Installed(Installed&& other) noexcept : generation_(std::exchange(other.generation_, 0)) {}
        Installed& operator=(Installed&& other) noexcept;
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
        ~Installed() { release(); }

    private:
        friend class SettingsController;
        explicit Installed(std::uint64_t generation) : generation_(generation) {}
        void release();
        // Which install this is; 0 for none.
        std::uint64_t generation_ = 0;
    };

    // What the window edits, set by the application at start, for as long
    // as the answer lives. A later install replaces it and closes a window
    // made with the one before; the earlier answer then holds nothing.
    [[nodiscard]] static Installed install(const SettingsContext& context);
    static bool isInstalled();

    // Brings the window up at a tab (at the tab last shown without one).
    static void show(std::optional<SettingsModel::Tab> tab = std::nullopt);
    // Brings the window up at the tab that holds the control of this
    // object name, scrolled to it, with the keyboard on it.
    static void showControl(const QString& objectName);
    // Brings the window forward when it is open; false when it is not.
    static bool raiseIfShown();
    // The open window, if any.
    static SettingsWindow* window();
};

} // namespace tavrick
