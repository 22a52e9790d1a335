// The appearance of every window at once: forced light or dark, or the
// desktop's preference as the settings portal states it.

#include "App/System/WindowAppearance.h"
#include "EventLoopWait.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Support/ContextMenus.h"
#include "Style/DesktopPreference.h"
#include "Style/ThemeColor.h"
#include "Settings/AboutTab.h"
#include "Settings/GeneralTab.h"
#include "Settings/SettingsContext.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindow.h"
#include "SettingsRig.h"
#include "TestSupport.h"
#include "TextContrast.h"

#include <QAccessible>
#include <QDialog>
#include <QMessageBox>
#include <QApplication>
#include <QDBusVariant>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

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
    for (const Case& c : cases) EXPECT_EQ(DesktopPreference::fromColorScheme(c.value), c.preference);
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
    // Back to "system" without a preference: the application's palette in
    // the platform's appearance, light here.
    settings.setString(SettingsKeys::appearance, "system");
    EXPECT_EQ(windowColour(first), lightWindow);
    EXPECT_EQ(first.palette(), applicationPalette(Appearance::light));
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

TEST(WindowAppearance, LinksTakeTheLinkColourOfTheAppearanceTheirWindowTurnsTo) {
    const QColor lightBlue = resolve({ColorName::linkText}, Appearance::light);
    const QColor darkBlue = resolve({ColorName::linkText}, Appearance::dark);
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

// The platform's palette, as a desktop's dark theme gives it: Qt's own, not
// the program's, with its faint placeholder role.
QPalette darkPlatformPalette() {
    QPalette palette(QColor(53, 53, 53), QColor(42, 42, 42));
    palette.setColor(QPalette::WindowText, QColor(220, 220, 220));
    palette.setColor(QPalette::Text, QColor(220, 220, 220));
    palette.setColor(QPalette::PlaceholderText, QColor(220, 220, 220, 110));
    return palette;
}

// In the "system" appearance, with no preference from the desktop (no
// portal, or one that states none), the settings window is drawn with the
// application's palette, light, or dark where the platform's palette is:
// its quieter notes (a setting's note, "On disk", the version, a watched
// machine's state) read 4.5:1 on the pixels drawn, as they do when the
// desktop prefers dark.
TEST(WindowAppearance, SettingsNotesReadWithoutADesktopPreference) {
    test::SettingsRig rig;
    const SettingsController::Installed installed = SettingsController::install(rig.context);
    ASSERT_EQ(currentAppAppearance(*rig.settings), AppAppearance::system);
    WindowAppearance appearance(*rig.settings);
    const QPalette platformWas = QApplication::palette();
    struct Case {
        const char* name;
        std::optional<Appearance> desktop;
        bool darkPlatform;
        Appearance drawn;
    };
    const Case cases[] = {
        {"no preference", std::nullopt, false, Appearance::light},
        {"no preference, a dark platform palette", std::nullopt, true, Appearance::dark},
        {"the desktop prefers dark", Appearance::dark, false, Appearance::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.darkPlatform ? darkPlatformPalette() : platformWas);
        appearance.setDesktopPreference(c.desktop);
        int notes = 0;
        bool waitingMeasured = false;
        for (const SettingsModel::Tab tab :
             {SettingsModel::Tab::general, SettingsModel::Tab::notifications, SettingsModel::Tab::otherMacs,
              SettingsModel::Tab::about}) {
            SettingsController::show(tab);
            SettingsWindow* window = SettingsController::window();
            ASSERT_TRUE(window);
            ASSERT_TRUE(test::waitUntil([window] { return window->isVisible(); }));
            EXPECT_EQ(appearanceOf(window), c.drawn);
            QWidget* page = window->tabs()->currentWidget();
            // General's sentences of the buses that haven't answered yet are
            // notes too.
            auto* general = qobject_cast<GeneralTab*>(page);
            if (!general) general = page->findChild<GeneralTab*>();
            if (general) general->showWaiting(true, true);
            // A tab may make its rows again while events run: a label gone
            // is passed over.
            std::vector<QPointer<QLabel>> labels;
            for (QLabel* label : page->findChildren<QLabel*>()) labels.emplace_back(label);
            for (const QPointer<QLabel>& label : labels) {
                if (!label || label->foregroundRole() != QPalette::PlaceholderText || !label->isVisible() ||
                    label->text().trimmed().isEmpty())
                    continue;
                test::scrollIntoView(label);
                if (!label) continue;
                ++notes;
                if (label->objectName() == QLatin1String("waitingForBuses")) waitingMeasured = true;
                for (const double scale : {1.0, 2.0}) {
                    const test::DrawnText text = test::drawnText(label, scale);
                    EXPECT_GT(text.inked, 0) << label->text().toStdString();
                    EXPECT_GE(text.contrast, 4.5) << label->text().toStdString() << " at scale " << scale;
                }
            }
        }
        EXPECT_GE(notes, 5);
        EXPECT_TRUE(waitingMeasured);
        // Gone before the next case, which opens the window afresh.
        if (SettingsWindow* window = SettingsController::window()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QApplication::setPalette(platformWas);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The platform's light palette as a desktop's theme may give it: its
// placeholder role, which the quieter notes use, too faint to read.
QPalette faintLightPlatformPalette() {
    QPalette palette(QColor(239, 239, 239), QColor(255, 255, 255));
    palette.setColor(QPalette::WindowText, QColor(30, 30, 30));
    palette.setColor(QPalette::Text, QColor(30, 30, 30));
    palette.setColor(QPalette::PlaceholderText, QColor(30, 30, 30, 110));
    return palette;
}

// A window the window manager never activates (focus-stealing prevention:
// the dashboard opened from a notification or handed over by a second
// launch, a sheet or a message box over it) still takes the application's
// palette, from its first frame: its quieter notes read 4.5:1 on the pixels
// drawn, at scale 1 and 2.
TEST(WindowAppearance, AWindowNeverActivatedTakesTheAppearanceAsItShows) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    ASSERT_EQ(currentAppAppearance(settings), AppAppearance::system);
    WindowAppearance appearance(settings);
    appearance.observeActiveWindows();
    const QPalette platformWas = QApplication::palette();
    struct Platform {
        const char* name;
        QPalette palette;
        std::optional<Appearance> desktop;
        Appearance drawn;
    };
    const Platform platforms[] = {
        {"no preference, a faint light platform palette", faintLightPlatformPalette(), std::nullopt, Appearance::light},
        {"no preference, a dark platform palette", darkPlatformPalette(), std::nullopt, Appearance::dark},
        {"the desktop prefers dark", faintLightPlatformPalette(), Appearance::dark, Appearance::dark},
    };
    // Each kind of window that opens without the person asking for it there
    // and then: a window of its own, a sheet over one, a message box over one.
    struct Kind {
        const char* name;
        std::function<QWidget*(QWidget* owner)> make;
    };
    const Kind kinds[] = {
        {"a window", [](QWidget*) { return new QWidget; }},
        {"a sheet", [](QWidget* owner) { return new QDialog(owner); }},
        {"a message box", [](QWidget* owner) {
             return new QMessageBox(QMessageBox::Information, QStringLiteral("Tavrick"),
                                    QStringLiteral("Tavrick is already open."), QMessageBox::Ok, owner);
         }},
    };
    for (const Platform& platform : platforms) {
        SCOPED_TRACE(platform.name);
        QApplication::setPalette(platform.palette);
        appearance.setDesktopPreference(platform.desktop);
        QWidget owner;
        owner.resize(400, 300);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            std::unique_ptr<QWidget> window(kind.make(&owner));
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
            auto* note = new QLabel(QStringLiteral("Shown to other computers on this network."));
            note->setForegroundRole(QPalette::PlaceholderText);
            if (auto* box = qobject_cast<QMessageBox*>(window.get()))
                box->layout()->addWidget(note);
            else
                (new QVBoxLayout(window.get()))->addWidget(note);
            window->show();
            // Measured as it shows, before any news of focus could come.
            EXPECT_EQ(window->palette(), applicationPalette(platform.drawn));
            for (const double scale : {1.0, 2.0}) {
                const test::DrawnText text = test::drawnText(note, scale);
                EXPECT_GT(text.inked, 0);
                EXPECT_GE(text.contrast, 4.5) << "the note at scale " << scale;
            }
        }
    }
    QApplication::setPalette(platformWas);
}

// A context menu is a window of its own: it takes the palette of the
// window it opens from, whatever the platform's, and its items read 4.5:1
// on their pixels, light and dark, at scale 1 and 2.
TEST(WindowAppearance, AContextMenuTakesItsWindowsAppearance) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    ASSERT_EQ(currentAppAppearance(settings), AppAppearance::system);
    WindowAppearance appearance(settings);
    appearance.observeActiveWindows();
    const QPalette platformWas = QApplication::palette();
    struct Case {
        const char* name;
        std::optional<Appearance> desktop;
        bool darkPlatform;
        Appearance drawn;
    };
    const Case cases[] = {
        {"no preference", std::nullopt, false, Appearance::light},
        {"no preference, a dark platform palette", std::nullopt, true, Appearance::dark},
        {"the desktop prefers dark", Appearance::dark, false, Appearance::dark},
        {"the desktop prefers light, a dark platform palette", Appearance::light, true, Appearance::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.darkPlatform ? darkPlatformPalette() : platformWas);
        appearance.setDesktopPreference(c.desktop);
        QWidget window;
        window.resize(300, 200);
        appearance.apply(&window);
        window.show();
        ASSERT_EQ(appearanceOf(&window), c.drawn);
        QMenu menu(&window);
        menu.addAction(QStringLiteral("Copy Name"));
        menu.addAction(QStringLiteral("Show in Files"));
        menu.addAction(QStringLiteral("Quit Process"));
        openContextMenu(menu, window.mapToGlobal(QPoint(20, 20)), false);
        ASSERT_TRUE(test::waitUntil([&menu] { return menu.isVisible(); }));
        EXPECT_EQ(appearanceOf(&menu), c.drawn);
        EXPECT_EQ(menu.palette().color(QPalette::Text), applicationPalette(c.drawn).color(QPalette::Text));
        for (const double scale : {1.0, 2.0}) {
            const test::DrawnText items = test::drawnText(&menu, scale);
            EXPECT_GT(items.inked, 0);
            EXPECT_GE(items.contrast, 4.5) << "the menu's items at scale " << scale;
        }
        menu.close();
    }
    QApplication::setPalette(platformWas);
}

} // namespace
} // namespace tavrick
