// The appearance of every window at once: forced light or dark, or the
// desktop's preference as the settings portal states it.

#include "App/System/WindowAppearance.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Style/ThemeColor.h"
#include "Settings/AboutTab.h"
#include "Settings/SettingsContext.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusVariant>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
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

// How many of a widget's pixels are drawn in `color` itself (a link's
// underline is; antialiased letters only nearly).
int pixelsOf(QWidget& widget, const QColor& color) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).rgb() == color.rgb()) ++count;
    return count;
}

TEST(WindowAppearance, LinksTakeTheBlueOfTheAppearanceTheirWindowTurnsTo) {
    const QColor lightBlue = resolve({ColorName::blue}, Appearance::light);
    const QColor darkBlue = resolve({ColorName::blue}, Appearance::dark);
    ASSERT_NE(lightBlue, darkBlue);
    QWidget window;
    window.setPalette(applicationPalette(Appearance::light));
    auto* column = new QVBoxLayout(&window);
    auto* about = new AboutTab(SettingsContext{}, &window);
    column->addWidget(about);
    window.resize(520, 620);
    // The links: one stop of the keyboard each, read as links.
    const QList<QPushButton*> links = [&] {
        QList<QPushButton*> found;
        for (QPushButton* button : about->findChildren<QPushButton*>())
            if (button->isVisibleTo(about) && QAccessible::queryAccessibleInterface(button)->role() == QAccessible::Link)
                found.push_back(button);
        return found;
    }();
    ASSERT_EQ(links.size(), 3);
    for (QPushButton* link : links) EXPECT_GT(pixelsOf(*link, lightBlue), 0) << link->accessibleName().toStdString();

    // Turned dark, then light again, as a change of appearance does while
    // the window is open.
    for (const Appearance turned : {Appearance::dark, Appearance::light}) {
        window.setPalette(applicationPalette(turned));
        const QColor now = turned == Appearance::dark ? darkBlue : lightBlue;
        const QColor before = turned == Appearance::dark ? lightBlue : darkBlue;
        for (QPushButton* link : links) {
            SCOPED_TRACE(link->accessibleName().toStdString());
            EXPECT_GT(pixelsOf(*link, now), 0);
            EXPECT_EQ(pixelsOf(*link, before), 0);
        }
    }
}

} // namespace
} // namespace tavrick
