// Seeded random input driving every tab of the settings window offscreen:
// clicks, keys, typing and the wheel on whatever is on screen, dialogs and
// menus included. Nothing may crash or warn, and the settings file after
// it reads back with only values the controls could have stored.

#include "SettingsRig.h"
#include "Support/Json.h"

#include "App/Alerts/AlertKind.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Models/Remote/WatchedMac.h"
#include "Models/Remote/WatchedMacs.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tavrick {
namespace {

// The widgets a user could reach now: visible and enabled, in every visible
// window of the application.
std::vector<QWidget*> reachable() {
    // Widgets come and go with every event, so the list is gathered afresh on each call and not
    // kept from one turn to the next.
    std::vector<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        found.push_back(window);
        // The search goes through all levels below the window. A dialog that has a parent is a
        // top-level widget and also its parent's descendant, so it can be listed twice, which only
        // makes it likelier to be picked.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->isVisible() && child->isEnabled()) found.push_back(child);
    }
    return found;
}

// Sends one random action straight to the target, wherever the keyboard focus is. Of ten equally
// likely draws, 0 to 3 click, 4 turns the wheel, 5 types a character and 6 to 9 press a key from a
// fixed list.
void drive(std::mt19937& random, QWidget* target) {
    // The distribution includes both ends and needs the lower one not to exceed the upper. A
    // widget 80 wide gives 0 to 79; one of no width gives 0 to 0 instead of 0 to -1.
    const QPointF at(std::uniform_int_distribution<int>(0, std::max(0, target->width() - 1))(random),
                     std::uniform_int_distribution<int>(0, std::max(0, target->height() - 1))(random));
    const QPointF global = target->mapToGlobal(at);
    switch (std::uniform_int_distribution<int>(0, 9)(random)) {
    case 0:
    case 1:
    case 2:
    case 3: {
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        if (!target) return;
        // The held buttons are those left after the event: the press carries the left button, the
        // release carries none.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        break;
    }
    case 4: {
        // The angle is in eighths of a degree and a common wheel notch is 120, so this turns up to
        // two notches either way.
        QWheelEvent wheel(at, global, QPoint(), QPoint(0, std::uniform_int_distribution<int>(-240, 240)(random)),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        break;
    }
    case 5: {
        // Typing, with now and then a character from outside the keyboard.
        static const QString letters = QStringLiteral("abcXYZ0129-  :.\t\u202e\u0007é");
        const QChar c = letters[std::uniform_int_distribution<int>(0, letters.size() - 1)(random)];
        // The key code is 0: the character travels only as the event's text.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &key);
        break;
    }
    default: {
        static const int keys[] = {Qt::Key_Tab,  Qt::Key_Backtab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Up,
                                   Qt::Key_Down, Qt::Key_Left,    Qt::Key_Right, Qt::Key_Escape, Qt::Key_Backspace,
                                   Qt::Key_Home, Qt::Key_End,     Qt::Key_PageDown};
        const int key = keys[std::uniform_int_distribution<int>(0, std::size(keys) - 1)(random)];
        // One draw in five holds Alt, which reaches shortcuts such as Alt+Down, the key that moves
        // a module's row.
        const Qt::KeyboardModifiers modifiers =
            std::uniform_int_distribution<int>(0, 4)(random) == 0 ? Qt::AltModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
        break;
    }
    }
}

// Tells whether a value lies a whole number of steps above the lowest. With lowest 0.5 and step
// 0.1, 0.8 gives about 3 steps and passes, while 0.85 gives 3.5 and fails. The tolerance, counted
// in steps, absorbs floating-point rounding.
bool onStep(double value, double lowest, double step) {
    const double steps = (value - lowest) / step;
    return std::fabs(steps - std::round(steps)) < 1e-9;
}

TEST(SettingsRandomInput, EveryTabSurvivesAndTheFileHoldsOnlyValidValues) {
    // Stands before the rig and the window, so that warnings from building them count too.
    test::LogCapture log;
    test::SettingsRig rig;
    // Names and values from outside the window at their worst.
    setIgnoredApps(*rig.settings, {std::string(300, 'a') + "\x07\xE2\x80\xAE", "Other"});
    rig.watched->browserChanged({"Studio\x01", std::string(300, 'b')});
    SettingsModel model;
    auto* window = new SettingsWindow(rig.context, model);
    // Qt treats the window as shown, so isVisible() holds and reachable() finds it, though nothing
    // appears on a screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    // A fixed seed repeats the same draws on each run with the same standard library, so a failure
    // can be replayed.
    std::mt19937 random(20261215);
    constexpr int eventsPerTab = 300;
    for (int tab = 0; tab < 5; ++tab) {
        for (int i = 0; i < eventsPerTab; ++i) {
            // Random input can close the window, for instance with Escape; it is shown again
            // before the next event.
            if (!window->isVisible()) window->show();
            // Clicks and keys may wander to another tab. Turns 0, 50, 100 and so on up to 250
            // bring the window back to the one being tested.
            if (window->tabs()->currentIndex() != tab && i % 50 == 0) window->tabs()->setCurrentIndex(tab);
            const auto targets = reachable();
            if (targets.empty()) continue;
            QPointer<QWidget> target = targets[std::uniform_int_distribution<std::size_t>(0, targets.size() - 1)(random)];
            drive(random, target);
            QCoreApplication::processEvents();
            // Open menus and dialogs are closed now and then so the window gets its turn.
            if (i % 25 == 24) {
                // Reached after turns 24, 49 and so on, twelve times a tab, the last one just
                // before the next tab begins.
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                for (QWidget* each : QApplication::topLevelWidgets())
                    if (each != window && each->isVisible() && each->isWindow()) each->close();
                QCoreApplication::processEvents();
            }
        }
    }
    for (QWidget* each : QApplication::topLevelWidgets()) each->close();
    QCoreApplication::processEvents();
    delete window;
    // Objects given to deleteLater() are destroyed here, since processEvents() alone leaves them
    // waiting. The warnings are checked afterwards, so those raised while closing down count as
    // well.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(u'\n').toStdString();

    const auto stored = rig.reopened();
    ASSERT_TRUE(stored->isReadable());
    AppSettings::registerDefaults(*stored);
    registerAlertDefaults(*stored);
    const SettingsStore& s = *stored;
    // Random input need not have touched a setting, so each is checked only if the store has it.
    if (s.contains(SettingsKeys::updateInterval)) {
        // A value that does not read as a number becomes -1, which is none of the choices, and so
        // fails below.
        const double interval = s.number(SettingsKeys::updateInterval).value_or(-1);
        EXPECT_TRUE(interval == 1 || interval == 2 || interval == 3 || interval == 5) << interval;
    }
    if (s.contains(SettingsKeys::temperatureUnit)) {
        const auto unit = *s.string(SettingsKeys::temperatureUnit);
        EXPECT_TRUE(unit == "celsius" || unit == "fahrenheit") << unit;
    }
    if (s.contains(SettingsKeys::appearance)) {
        const auto appearance = *s.string(SettingsKeys::appearance);
        EXPECT_TRUE(appearance == "system" || appearance == "light" || appearance == "dark") << appearance;
    }
    if (s.contains(SettingsKeys::historyDays)) {
        const auto days = s.integer(SettingsKeys::historyDays).value_or(-1);
        EXPECT_TRUE(days == 7 || days == 30 || days == 90 || days == 365) << days;
    }
    if (s.contains(SettingsKeys::menuBarSensorsGroup)) {
        const auto group = sensorGroupFromRaw(*s.string(SettingsKeys::menuBarSensorsGroup));
        // A name that matches no group fails, and so does the group "other".
        EXPECT_TRUE(group && *group != SensorGroup::other);
    }
    for (const char* key : {SettingsKeys::menuBarMonochrome, SettingsKeys::menuBarIconOnly, SettingsKeys::reverseDNS,
                            "network.internetChecks", "remote.sharing"})
        if (s.contains(key)) {
            EXPECT_TRUE(s.boolean(key).has_value()) << key;
        }
    for (const AlertKind kind : allAlertKinds()) {
        if (s.contains(enabledKey(kind))) {
            EXPECT_TRUE(s.boolean(enabledKey(kind)).has_value());
        }
        const auto range = threshold(kind);
        // Some alerts have no threshold, so there is no range to hold them to.
        if (!range || !s.contains(thresholdKey(kind))) continue;
        const auto value = s.number(thresholdKey(kind));
        ASSERT_TRUE(value.has_value());
        // Both ends of the range are allowed values.
        EXPECT_GE(*value, range->lowest);
        EXPECT_LE(*value, range->highest);
        EXPECT_TRUE(onStep(*value, range->lowest, range->step)) << *value;
    }
    if (s.contains(MenuBarConfiguration::settingsKey)) {
        const auto layout = MenuBarLayout::fromJson(*s.data(MenuBarConfiguration::settingsKey));
        ASSERT_TRUE(layout.has_value());
        // However the rows were moved, the order must still have as many entries as there are
        // modules, and at least one module must remain in the bar.
        EXPECT_EQ(layout->order.size(), allModules.size());
        EXPECT_FALSE(layout->inBar.empty());
    }
    if (s.contains("remote.watched")) {
        EXPECT_TRUE(WatchedMac::decodeList(*s.data("remote.watched")).has_value());
    }
}

} // namespace
} // namespace tavrick
