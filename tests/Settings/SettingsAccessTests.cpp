// The settings window as a screen reader reads it: each picker labelled by
// what it sets, each value read with what it says, the status items'
// preview named by what it shows.

#include "SettingsRig.h"

#include "EventLoopWait.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Settings/GeneralTab.h"
#include "Settings/HistorySection.h"
#include "Settings/MenuBarTab.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>

namespace tavrick {
namespace {

using test::SettingsRig;

// The texts of what labels a widget for a screen reader, joined by "|".
std::string labelsOf(QWidget* widget) {
    QStringList texts;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
    if (!read) return {};
    for (const auto& [label, relation] : read->relations(QAccessible::Label))
        if (label) texts << label->text(QAccessible::Name);
    return texts.join(QLatin1Char('|')).toStdString();
}

std::string nameOf(QWidget* widget) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
    return read ? read->text(QAccessible::Name).toStdString() : std::string();
}

struct SettingsAccess : ::testing::Test {
    SettingsRig rig;
    SettingsController::Installed installed = SettingsController::install(rig.context);

    SettingsWindow* open(SettingsModel::Tab tab) {
        SettingsController::show(tab);
        SettingsWindow* window = SettingsController::window();
        EXPECT_TRUE(window);
        if (window) EXPECT_TRUE(test::waitUntil([window] { return window->isVisible(); }));
        return window;
    }
    void TearDown() override {
        if (SettingsWindow* window = SettingsController::window()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Settings ▸ Menu Bar: a screen reader on Linux reads a picker by its value
// ("Graph") and by what labels it; each module's style picker is labelled
// by its module, as the General tab's pickers are by their rows.
TEST_F(SettingsAccess, EachStylePickerIsLabelledByItsModule) {
    SettingsWindow* window = open(SettingsModel::Tab::menuBar);
    ASSERT_TRUE(window);
    for (const Module module : allModules) {
        const QString title = QString::fromStdString(moduleTitle(module));
        SCOPED_TRACE(title.toStdString());
        QComboBox* style = window->menuBar()->rows()->row(module)->style();
        EXPECT_EQ(labelsOf(style), title.toStdString());
    }
    // As the General tab's are.
    EXPECT_EQ(labelsOf(window->general()->interval()), "Update every");
    EXPECT_EQ(labelsOf(window->menuBar()->sensorGroup()), "Temperature shown");
}

// Settings ▸ General ▸ History: "On disk" is a row whose value is a text. A
// reader reads the value ("1.2 MB"), labelled "On disk"; named after the
// row, the value was never read.
TEST_F(SettingsAccess, TheSizeOnDiskIsReadWithItsValue) {
    SettingsWindow* window = open(SettingsModel::Tab::general);
    ASSERT_TRUE(window);
    HistorySection* history = window->general()->history();
    ASSERT_TRUE(test::waitUntil([history] { return history->jobsRunning() == 0 && history->onDiskText() != "–"; }));
    QLabel* row = nullptr;
    for (QLabel* label : history->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("On disk")) row = label;
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->buddy());
    EXPECT_EQ(nameOf(row->buddy()), history->onDiskText().toStdString());
    EXPECT_EQ(labelsOf(row->buddy()), "On disk");
}

// Settings ▸ Menu Bar: the preview of the status items is read as the
// status items are: the modules they show, in their order, or "Tavrick"
// when only the product's icon shows. It follows every edit.
TEST_F(SettingsAccess, ThePreviewIsNamedByWhatTheStatusItemsShow) {
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    layout.order = {allModules.begin(), allModules.end()};
    layout.inBar = {Module::cpu, Module::memory, Module::network};
    rig.configuration->setLayout(layout);
    SettingsWindow* window = open(SettingsModel::Tab::menuBar);
    ASSERT_TRUE(window);
    MenuBarTab* tab = window->menuBar();
    QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(tab->preview());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->role(), QAccessible::Graphic);
    EXPECT_EQ(preview->text(QAccessible::Name).toStdString(), "CPU, Memory, Network");
    EXPECT_EQ(preview->text(QAccessible::Description).toStdString(), "Preview");
    tab->rows()->row(Module::gpu)->bar()->click();
    EXPECT_EQ(preview->text(QAccessible::Name).toStdString(), "CPU, GPU, Memory, Network");
    tab->show()->button(1)->click();
    EXPECT_EQ(preview->text(QAccessible::Name).toStdString(), "Tavrick");
    tab->show()->button(0)->click();
    EXPECT_EQ(preview->text(QAccessible::Name).toStdString(), "CPU, GPU, Memory, Network");
}

} // namespace
} // namespace tavrick
