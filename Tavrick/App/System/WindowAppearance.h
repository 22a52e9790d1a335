#pragma once

#include "Style/DesktopPreference.h"
#include "Style/ThemeColor.h"

#include <QObject>

#include <optional>

class QDBusConnection;
class QWidget;
class QWindow;

namespace tavrick {

class PlatformAppearance;
class SettingsStore;

// Applies the "appearance" setting to every window of the application at
// once: "light" and "dark" give each window that appearance's palette;
// "system" follows the desktop's preference (DesktopPreference, which the
// desktop widgets follow too), and where the desktop states none, the appearance of the
// platform's palette (light without one). Every window gets the
// application's own palette of that appearance, never the platform's, whose
// quieter roles are too faint to read. The tray's windows keep following
// the panel.
//
// The application's one instance is `shared()`. Once it observes the
// windows, each window takes the appearance as it shows, before its first
// frame, whether or not the window manager ever activates it (focus-stealing
// prevention keeps a window opened from a notification or a second launch
// inactive), and again when it becomes active. Main thread only.
class WindowAppearance : public QObject {
    Q_OBJECT
public:
    explicit WindowAppearance(const SettingsStore& settings, QObject* parent = nullptr);
    ~WindowAppearance() override;

    // The instance made first and still alive, if any.
    static WindowAppearance* shared();
    // Applies the shared instance's appearance to a window (nothing without one).
    static void applyToWindow(QWidget* window);

    // Applies the current setting to `window`, or to every window when none
    // is given.
    void apply(QWidget* window = nullptr) const;
    // From now on applies the setting to each window that shows or becomes
    // active (popups take their opener's palette instead, as dressPopups says).
    void observeActiveWindows();
    // Reads the desktop's preference from the portal on this bus, now and
    // on each change, applying it to every window.
    void followDesktop(const QDBusConnection& bus);

    // The appearance the windows are given.
    Appearance effectiveAppearance() const;
    // The desktop's preference as the portal said it last (none: no preference).
    std::optional<Appearance> desktopPreference() const { return desktop_.preference(); }
    void setDesktopPreference(std::optional<Appearance> preference) { desktop_.setPreference(preference); }

    // Windows of the tray: their class name says so, or they carry the
    // property below set to true.
    static constexpr const char* statusItemProperty = "tavrickStatusItem";
    static bool isStatusItemWindow(const QWidget* window);

signals:
    void desktopPreferenceChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTo(QWidget* window) const;
    void windowActivated(QWindow* window) const;

    const SettingsStore& settings_;
    PlatformAppearance* platform_ = nullptr;
    bool observing_ = false;
    DesktopPreference desktop_;
};

} // namespace tavrick
