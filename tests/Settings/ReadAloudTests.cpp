// The settings window as a screen reader reads it: a window, and its
// segmented pickers one choice among several.

#include "AccessibilityRecorder.h"
#include "SettingsRig.h"

#include "Settings/GeneralTab.h"
#include "Settings/MenuBarTab.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;

// A segmented picker reads as a group named after the choice, its segments
// radio buttons: choosing one is choosing it instead of the others.
TEST(SettingsReadAloud, SegmentedPickersAreGroupsOfRadioButtons) {
    AccessibilityRecorder recorder;
    ASSERT_TRUE(AccessibilityRecorder::isOn());
    test::SettingsRig rig;
    const auto installed = SettingsController::install(rig.context);
    SettingsController::show(SettingsModel::Tab::general);
    SettingsWindow* window = SettingsController::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(elementOf(window)->role(), QAccessible::Window);

    auto* general = window->findChild<GeneralTab*>();
    auto* menuBar = window->findChild<MenuBarTab*>();
    ASSERT_TRUE(general && menuBar);
    struct Case {
        QButtonGroup* group;
        QString name;
        QStringList segments;
    };
    const Case cases[] = {
        {general->appearance(), QStringLiteral("Appearance"), {"System", "Light", "Dark"}},
        {menuBar->show(), QStringLiteral("Show"), {"The Modules", "Tavrick's Icon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QStringList segments;
        QAccessibleInterface* group = nullptr;
        for (QAbstractButton* button : c.group->buttons()) {
            QAccessibleInterface* element = elementOf(button);
            EXPECT_EQ(element->role(), QAccessible::RadioButton);
            segments << element->text(QAccessible::Name);
            group = element->parent();
        }
        EXPECT_EQ(segments, c.segments);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(group->text(QAccessible::Name), c.name);
        // Chosen from the screen reader: that one checked, and only that one.
        QAbstractButton* last = c.group->buttons().back();
        QAccessibleActionInterface* actions = elementOf(last)->actionInterface();
        ASSERT_TRUE(actions);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(c.group->checkedButton(), last);
        EXPECT_TRUE(elementOf(last)->state().checked);
        EXPECT_FALSE(elementOf(c.group->buttons().front())->state().checked);
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace tavrick
