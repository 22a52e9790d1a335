#pragma once

#include <QObject>

class QWidget;
class QWindow;

namespace tavrick {

class SettingsStore;

// Applies the "appearance" setting to the application's windows: "light" and
// "dark" give a window that appearance's palette, "system" lets it follow the
// application's own again. The tray's windows keep following the panel.
// Main thread only.
class WindowAppearance : public QObject {
    Q_OBJECT
public:
    explicit WindowAppearance(const SettingsStore& settings, QObject* parent = nullptr);

    // Applies the current setting to `window`, or to every window when none
    // is given.
    void apply(QWidget* window = nullptr) const;
    // From now on applies the setting to each window that becomes active.
    void observeActiveWindows();

    // Windows of the tray: their class name says so, or they carry the
    // property below set to true.
    static constexpr const char* statusItemProperty = "tavrickStatusItem";
    static bool isStatusItemWindow(const QWidget* window);

private:
    void applyTo(QWidget* window) const;
    void windowActivated(QWindow* window) const;

    const SettingsStore& settings_;
    bool observing_ = false;
};

} // namespace tavrick
