/*
 * Checks which widgets follow the appearance setting: an ordinary window does, the two tray
 * widgets keep the system's appearance. Expectations are relative to the appearance found at the
 * start, so the test holds on a dark or a light platform.
 */
#include "App/System/WindowAppearance.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Style/ThemeColor.h"

#include "SessionBus.h"
#include "TestSupport.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavrick {
namespace {

// Q_OBJECT gives the class a meta-object name of its own; unlike the tray menu below, its instance
// carries no marking property.
class StatusBarWindow : public QWidget {
    Q_OBJECT
};

bool isDark(const QWidget& window) { return appearanceOf(&window) == Appearance::dark; }

TEST(WindowAppearance, TheSettingReachesEveryWindowButTheTraysAndEachWindowThatBecomesActive) {
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    WindowAppearance appearance(settings);

    // With no window open nothing happens.
    appearance.apply();

    QWidget window;
    StatusBarWindow trayWindow;
    QWidget trayMenu;
    trayMenu.setProperty(WindowAppearance::statusItemProperty, true);
    const bool systemIsDark = isDark(window);

    // On a dark system this writes "light": the window must turn light while both tray widgets
    // stay dark.
    settings.setString(SettingsKeys::appearance, systemIsDark ? "light" : "dark");
    appearance.apply();
    EXPECT_NE(isDark(window), systemIsDark);
    EXPECT_EQ(isDark(trayWindow), systemIsDark);
    EXPECT_EQ(isDark(trayMenu), systemIsDark);

    // "system" and any unknown value give the window the application's
    // palette in the platform's appearance again.
    for (const char* value : {"system", "Dark"}) {
        SCOPED_TRACE(value);
        // Moves the window away from the system's appearance first; otherwise the checks below
        // would pass even if apply() did nothing.
        settings.setString(SettingsKeys::appearance, systemIsDark ? "light" : "dark");
        appearance.apply(&window);
        settings.setString(SettingsKeys::appearance, value);
        appearance.apply();
        EXPECT_EQ(isDark(window), systemIsDark);
        EXPECT_EQ(window.palette(), applicationPalette(systemIsDark ? Appearance::dark : Appearance::light));
    }

    // A window opened later takes the setting when it becomes active.
    appearance.observeActiveWindows();
    // No apply() follows this change, so the later window can only get it by becoming active.
    settings.setString(SettingsKeys::appearance, systemIsDark ? "light" : "dark");
    QWidget later;
    later.show();
    later.activateWindow();
    EXPECT_TRUE(test::waitFor([&] { return isDark(later) != systemIsDark; }));
}

} // namespace
} // namespace tavrick

#include "WindowAppearanceTests.moc"
