// The appearance of every window at once: forced light or dark, or the
// desktop's preference as the settings portal states it.

#include "App/System/WindowAppearance.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Style/ThemeColor.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusVariant>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(WindowAppearance, ColorSchemeValuesOfThePortal) {
    struct Case {
        QVariant value;
        std::optional<Appearance> preference;
    };
    const Case cases[] = {
        {QVariant::fromValue(1u), Appearance::dark},
        {QVariant::fromValue(2u), Appearance::light},
        {QVariant::fromValue(0u), std::nullopt},
        {QVariant::fromValue(7u), std::nullopt},
        // ReadOne's value in a variant, Read's in one more.
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), Appearance::dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(2u))))),
         Appearance::light},
        {QVariant(QStringLiteral("dark")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowAppearance::preferenceFromColorScheme(c.value), c.preference);
}

TEST(WindowAppearance, EveryWindowFollowsTheSettingAndTheDesktop) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    WindowAppearance appearance(settings);
    EXPECT_EQ(WindowAppearance::shared(), &appearance);
    settings.observe(SettingsKeys::appearance, &appearance, [&appearance] { appearance.apply(); });
    QWidget first;
    QWidget second;
    QWidget tray;
    tray.setProperty(WindowAppearance::statusItemProperty, true);
    const QColor darkWindow = applicationPalette(Appearance::dark).color(QPalette::Window);
    const QColor lightWindow = applicationPalette(Appearance::light).color(QPalette::Window);
    const QColor trayBefore = tray.palette().color(QPalette::Window);
    const auto windowColour = [](const QWidget& w) { return w.palette().color(QPalette::Window); };

    // "system" with a desktop that prefers dark.
    appearance.setDesktopPreference(Appearance::dark);
    EXPECT_EQ(windowColour(first), darkWindow);
    EXPECT_EQ(windowColour(second), darkWindow);
    EXPECT_EQ(windowColour(tray), trayBefore);
    // Forced light wins over the desktop, for every window at once.
    settings.setString(SettingsKeys::appearance, "light");
    EXPECT_EQ(windowColour(first), lightWindow);
    EXPECT_EQ(windowColour(second), lightWindow);
    // A desktop change while forced changes nothing.
    appearance.setDesktopPreference(std::nullopt);
    EXPECT_EQ(windowColour(first), lightWindow);
    // Back to "system" without a preference: the application's palette.
    settings.setString(SettingsKeys::appearance, "system");
    EXPECT_EQ(windowColour(first), QApplication::palette().color(QPalette::Window));
    // A window opened later takes it from the one place.
    appearance.setDesktopPreference(Appearance::dark);
    QWidget later;
    WindowAppearance::applyToWindow(&later);
    EXPECT_EQ(windowColour(later), darkWindow);
}

} // namespace
} // namespace tavrick
