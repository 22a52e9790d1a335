// The settings window as a screen reader reads it: a window, and its
// segmented pickers one choice among several.

#include "AccessibilityRecorder.h"
#include "SettingsRig.h"

#include "Settings/GeneralTab.h"
#include "Settings/MenuBarTab.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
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

// No tab of the settings window shows a picture a screen reader says
// nothing of: a module's symbol beside its name on the Menu Bar tab, the
// tabs' own, the About tab's icon.
TEST(SettingsReadAloud, NoTabShowsAPictureItSaysNothingOf) {
    AccessibilityRecorder recorder;
    test::SettingsRig rig;
    const auto installed = SettingsController::install(rig.context);
    for (const SettingsModel::Tab tab :
         {SettingsModel::Tab::general, SettingsModel::Tab::menuBar, SettingsModel::Tab::notifications,
          SettingsModel::Tab::otherMacs, SettingsModel::Tab::about}) {
        SettingsController::show(tab);
        SettingsWindow* window = SettingsController::window();
        ASSERT_TRUE(window);
        QApplication::processEvents();
        const QStringList found = test::unnamedPictures(elementOf(window));
        EXPECT_TRUE(found.isEmpty()) << static_cast<int>(tab) << ":\n" << found.join(QLatin1Char('\n')).toStdString();
    }
    if (SettingsWindow* window = SettingsController::window()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A section of a settings tab under a header reads as a group named by it,
// not as an unnamed layer: a screen reader entering one of its rows says
// which section the row is in.
TEST(SettingsReadAloud, EachSectionIsAGroupNamedByItsHeader) {
    AccessibilityRecorder recorder;
    test::SettingsRig rig;
    const auto installed = SettingsController::install(rig.context);
    struct Case {
        SettingsModel::Tab tab;
        QStringList sections;
    };
    const Case cases[] = {
        {SettingsModel::Tab::general, {"Connections", "History"}},
        {SettingsModel::Tab::menuBar, {"Menu Bar Item", "Modules"}},
        {SettingsModel::Tab::otherMacs, {"This Computer", "Computers You Watch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        SettingsController::show(c.tab);
        SettingsWindow* window = SettingsController::window();
        ASSERT_TRUE(window);
        QApplication::processEvents();
        QStringList groups;
        for (FormSection* section : window->findChildren<FormSection*>()) {
            if (!section->isVisible()) continue;
            QAccessibleInterface* element = elementOf(section);
            if (element->role() == QAccessible::Grouping) groups << element->text(QAccessible::Name);
        }
        for (const QString& section : c.sections)
            EXPECT_TRUE(groups.contains(section))
                << section.toStdString() << " in " << groups.join(QStringLiteral(", ")).toStdString();
    }
    if (SettingsWindow* window = SettingsController::window()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace tavrick
