// The settings window as a screen reader reads it: each picker labelled by
// what it sets, each value read with what it says, the status items'
// preview named by what it shows.

#include "SettingsRig.h"

#include "AccessibilityRecorder.h"

#include "EventLoopWait.h"
#include "FocusMarks.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Style/ThemeColor.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Settings/GeneralTab.h"
#include "Settings/HistorySection.h"
#include "Settings/MenuBarTab.h"
#include "Settings/NotificationsTab.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindow.h"

#include <QAccessible>
#include <QAbstractSpinBox>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// What a screen reader says of a control it arrives at: what labels it
// (else its name), its role, and its value, read from its text as readers
// read a picker's and a spin box's.
std::string readingOf(QWidget* widget) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
    if (!read) return {};
    std::string label = labelsOf(widget);
    if (label.empty()) label = read->text(QAccessible::Name).toStdString();
    QString value;
    if (QAccessibleTextInterface* text = read->textInterface()) value = text->text(0, text->characterCount());
    const char* role = read->role() == QAccessible::ComboBox ? "combo box"
                       : read->role() == QAccessible::SpinBox ? "spin button"
                                                              : "other";
    return label + ", " + role + ", " + value.toStdString();
}

// The controls Tab stops at in the window, from its tab bar round to it.
std::vector<QWidget*> tabStops(SettingsWindow* window) {
    window->tabs()->tabBar()->setFocus(Qt::TabFocusReason);
    QWidget* start = QApplication::focusWidget();
    std::vector<QWidget*> stops;
    for (int step = 0; start && step < 300; ++step) {
        QKeyEvent tabKey(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tabKey);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start) break;
        stops.push_back(now);
    }
    return stops;
}

// What was told a reader as a notification since the recorder was cleared.
QStringList toldSince(const test::AccessibilityRecorder& recorder) {
    QStringList told;
    for (const auto& seen : recorder.announcements())
        if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) told << seen.name;
    return told;
}

struct SettingsAccess : ::testing::Test {
    SettingsRig rig;
    SettingsController::Installed installed = SettingsController::install(rig.context);

    SettingsWindow* open(SettingsModel::Tab tab) {
        SettingsController::show(tab);
        SettingsWindow* window = SettingsController::window();
        EXPECT_TRUE(window);
        if (window) {
            EXPECT_TRUE(test::waitUntil([window] { return window->isVisible(); }));
        }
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

// The tab the keyboard stands on (the window's first stop) shows it, in
// light and dark: a ring along its edges, 3:1 and more against what was
// there before.
TEST_F(SettingsAccess, TheTabInFocusShowsAMarkOfContrast) {
    SettingsWindow* window = open(SettingsModel::Tab::general);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
    QTabBar* bar = window->tabs()->tabBar();
    // A control of the tab shown, where the keyboard was before.
    const auto control = [window]() -> QWidget* {
        for (QWidget* each : window->tabs()->currentWidget()->findChildren<QWidget*>())
            if (each->isVisible() && each->isEnabled() && each->focusPolicy() & Qt::TabFocus) return each;
        return nullptr;
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        window->setPalette(applicationPalette(appearance));
        QApplication::processEvents();
        for (const int index : {0, 2}) {
            SCOPED_TRACE(index);
            bar->setCurrentIndex(index);
            const QRect tab = bar->tabRect(index);
            QWidget* elsewhere = control();
            ASSERT_TRUE(elsewhere);
            EXPECT_GE(test::markedPixels(bar, tab, elsewhere), tab.width() + tab.height());
        }
        bar->setCurrentIndex(0);
    }
}

// A threshold the keyboard comes to from its switch shows it, in light and
// dark: a ring around the box, 3:1 and more against what was there.
TEST_F(SettingsAccess, AThresholdInFocusShowsAMarkOfContrast) {
    SettingsWindow* window = open(SettingsModel::Tab::notifications);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
    auto* tab = window->findChild<NotificationsTab*>();
    ASSERT_TRUE(tab);
    int measured = 0;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        window->setPalette(applicationPalette(appearance));
        QApplication::processEvents();
        for (AlertRow* row : tab->findChildren<AlertRow*>()) {
            auto* spin = row->findChild<QAbstractSpinBox*>();
            if (!spin) continue;
            SCOPED_TRACE(row->toggle()->accessibleName().toStdString());
            if (!row->toggle()->isChecked()) row->toggle()->click();
            ASSERT_TRUE(spin->isEnabled());
            const QRect around = spin->rect().adjusted(-4, -4, 4, 4);
            EXPECT_GE(test::markedPixels(spin, around, row->toggle()), around.width() + around.height());
            ++measured;
        }
    }
    EXPECT_EQ(measured, 12);
}

// Tab goes round every tab of the settings window from control to control:
// never to the scroll area a tab stands in, which would take the keyboard
// and show nothing of it (the area scrolls to the control reached).
TEST_F(SettingsAccess, TabGoesFromControlToControlNeverToAScrollArea) {
    for (const SettingsModel::Tab tab :
         {SettingsModel::Tab::general, SettingsModel::Tab::menuBar, SettingsModel::Tab::notifications,
          SettingsModel::Tab::otherMacs, SettingsModel::Tab::about}) {
        SCOPED_TRACE(static_cast<int>(tab));
        SettingsWindow* window = open(tab);
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
        window->tabs()->tabBar()->setFocus(Qt::TabFocusReason);
        QWidget* start = QApplication::focusWidget();
        ASSERT_TRUE(start);
        std::vector<QWidget*> stops;
        for (int step = 0; step < 200; ++step) {
            QKeyEvent tabKey(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &tabKey);
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now);
            if (now == start) break;
            stops.push_back(now);
        }
        EXPECT_FALSE(stops.empty());
        for (QWidget* stop : stops)
            EXPECT_FALSE(qobject_cast<QScrollArea*>(stop))
                << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
    }
}

// Settings ▸ Menu Bar: a screen reader reads the modules' rows in the
// order they stand in, as Tab goes through them, also after a row moved.
TEST_F(SettingsAccess, TheModulesRowsAreReadInTheOrderShown) {
    SettingsWindow* window = open(SettingsModel::Tab::menuBar);
    ASSERT_TRUE(window);
    ModuleRows* rows = window->menuBar()->rows();
    const auto read = [rows] {
        std::vector<Module> modules;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
        for (int i = 0; list && i < list->childCount(); ++i)
            if (auto* row = qobject_cast<ModuleLayoutRow*>(list->child(i)->object()); row && row->isVisible())
                modules.push_back(row->module());
        return modules;
    };
    const auto shown = [rows] {
        std::vector<std::pair<int, Module>> placed;
        for (ModuleLayoutRow* row : rows->findChildren<ModuleLayoutRow*>())
            if (row->isVisible()) placed.emplace_back(row->y(), row->module());
        std::sort(placed.begin(), placed.end());
        std::vector<Module> modules;
        for (const auto& [y, module] : placed) modules.push_back(module);
        return modules;
    };
    EXPECT_EQ(read(), shown());
    EXPECT_EQ(read(), rig.configuration->layout().order);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
    QApplication::sendEvent(rows->row(rig.configuration->layout().order.front())->bar(), &down);
    QApplication::processEvents();
    EXPECT_EQ(read(), rig.configuration->layout().order);
    EXPECT_EQ(read(), shown());
}

// Alt+Down on a style picker opens its list, as on any picker; the row
// stays where it is. Escape then closes the list, not the window.
TEST_F(SettingsAccess, AStylePickerKeepsItsKeysAndEscapeClosesOnlyItsList) {
    SettingsWindow* window = open(SettingsModel::Tab::menuBar);
    ASSERT_TRUE(window);
    const std::vector<Module> order = rig.configuration->layout().order;
    QComboBox* style = window->menuBar()->rows()->row(order.front())->style();
    ASSERT_TRUE(style->isEnabled());
    const QPointer<SettingsWindow> guard(window);
    const auto activate = [window] {
        window->activateWindow();
        return test::waitUntil([window] { return QApplication::activeWindow() == window; });
    };
    ASSERT_TRUE(activate());
    style->setFocus(Qt::TabFocusReason);
    QTest::keyClick(style, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(rig.configuration->layout().order, order);
    ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // The desktop hands the key to the window that has the keyboard, the
    // settings window, with the list open over it.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(guard && guard->isVisible()) << "Escape closed the window, not the list";
    // With the list closed, Escape closes the window.
    ASSERT_TRUE(activate());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([guard] { return !guard || !guard->isVisible(); }));
}

// The row's handle is a button: Space on it offers the row's moves, as
// the menu key does. Opened from the keyboard, the menu starts on the first
// move it offers (the first row cannot go up), so that a screen reader
// reads it at once; opened by a click, on none.
TEST_F(SettingsAccess, SpaceOnARowsHandleOffersItsMoves) {
    SettingsWindow* window = open(SettingsModel::Tab::menuBar);
    ASSERT_TRUE(window);
    QWidget* handle = window->menuBar()->rows()->row(rig.configuration->layout().order.front())->handle();
    window->activateWindow();
    ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
    struct Way {
        const char* name;
        std::function<void()> ask;
        const char* current;
    };
    const std::vector<Way> ways = {
        {"Space", [handle] { QTest::keyClick(handle, Qt::Key_Space); }, "Move Down"},
        {"the menu key",
         [handle] {
             QContextMenuEvent asked(QContextMenuEvent::Keyboard, handle->rect().center(),
                                     handle->mapToGlobal(handle->rect().center()));
             QApplication::sendEvent(handle, &asked);
         },
         "Move Down"},
        {"a click", [handle] { QTest::mouseClick(handle, Qt::LeftButton); }, ""},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        handle->setFocus(Qt::TabFocusReason);
        way.ask();
        ASSERT_TRUE(test::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList moves;
        for (QAction* action : menu->actions())
            moves << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        EXPECT_EQ(moves.join(QLatin1Char('|')).toStdString(), "Move Up (off)|Move Down");
        EXPECT_EQ(menu->activeAction() ? menu->activeAction()->text().toStdString() : std::string(), way.current);
        menu->close();
        QApplication::processEvents();
    }
}

// Every picker of Settings ▸ General and Menu Bar, reached with Tab, is
// read with what labels it, its role and its value ("Update every, combo
// box, 2 seconds"); Down changes the value and the reader is told the new
// one at once.
TEST_F(SettingsAccess, EveryPickerIsReadWithItsLabelAndValueAndTellsTheNewOne) {
    test::AccessibilityRecorder recorder;
    struct Case {
        SettingsModel::Tab tab;
        std::vector<std::string> labels;
    };
    std::vector<std::string> menuBarLabels{"Temperature shown"};
    for (const Module module : rig.configuration->layout().inBar) menuBarLabels.push_back(moduleTitle(module));
    const Case cases[] = {
        {SettingsModel::Tab::general, {"Update every", "Temperatures in", "Keep the history for"}},
        {SettingsModel::Tab::menuBar, menuBarLabels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        SettingsWindow* window = open(c.tab);
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
        std::vector<QPointer<QComboBox>> pickers;
        for (QWidget* stop : tabStops(window))
            if (auto* box = qobject_cast<QComboBox*>(stop)) pickers.emplace_back(box);
        std::vector<std::string> labels;
        for (const QPointer<QComboBox>& box : pickers) {
            ASSERT_TRUE(box);
            const std::string label = labelsOf(box);
            SCOPED_TRACE(label);
            labels.push_back(label);
            box->setFocus(Qt::TabFocusReason);
            const QString before = box->currentText();
            EXPECT_EQ(readingOf(box), label + ", combo box, " + before.toStdString());
            recorder.clear();
            const int key = box->currentIndex() + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            ASSERT_TRUE(box);
            const QString after = box->currentText();
            ASSERT_NE(after, before);
            EXPECT_EQ(readingOf(box), label + ", combo box, " + after.toStdString());
            EXPECT_EQ(toldSince(recorder), QStringList{after});
        }
        for (const std::string& label : c.labels)
            EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
    }
}

// Settings ▸ Notifications: a threshold is one control after its switch, in
// the Tab order and on screen, read with its name and value ("Battery
// below, spin button, 20 %"); Up and Down change it and tell the reader its
// new value.
TEST_F(SettingsAccess, EachThresholdIsOneControlAfterItsSwitchReadWithItsValue) {
    test::AccessibilityRecorder recorder;
    SettingsWindow* window = open(SettingsModel::Tab::notifications);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
    auto* tab = window->findChild<NotificationsTab*>();
    ASSERT_TRUE(tab);
    // Every switch on: a threshold is off while its switch is.
    std::vector<AlertRow*> rows;
    for (AlertRow* row : tab->findChildren<AlertRow*>()) {
        if (!row->toggle()->isChecked()) row->toggle()->click();
        rows.push_back(row);
    }
    const std::vector<QWidget*> stops = tabStops(window);
    int thresholds = 0;
    for (AlertRow* row : rows) {
        const std::string title = row->toggle()->accessibleName().toStdString();
        SCOPED_TRACE(title);
        const auto at = std::find(stops.begin(), stops.end(), row->toggle());
        ASSERT_NE(at, stops.end());
        // Nothing of the row comes before its switch.
        if (at != stops.begin()) {
            EXPECT_FALSE(row->isAncestorOf(*(at - 1)));
        }
        if (row->valueText().isEmpty()) continue;
        ++thresholds;
        ASSERT_NE(at + 1, stops.end());
        QWidget* next = *(at + 1);
        ASSERT_TRUE(row->isAncestorOf(next)) << "the stop after the switch is not its threshold";
        // The spin box, or the field it hands the keyboard to.
        auto* spin = qobject_cast<QAbstractSpinBox*>(next);
        if (!spin) spin = qobject_cast<QAbstractSpinBox*>(next->parentWidget());
        ASSERT_TRUE(spin) << next->metaObject()->className();
        // Laid out as the Tab order goes: the value right of its switch, so
        // the keyboard moves on rightward, never back.
        const QRect switchArea(row->toggle()->mapTo(window, QPoint()), row->toggle()->size());
        const QRect valueArea(spin->mapTo(window, QPoint()), spin->size());
        EXPECT_GE(valueArea.left(), switchArea.right()) << "the value lies left of its switch";
        // Any other stop of the row is a part of this one control.
        if (at + 2 != stops.end()) {
            EXPECT_FALSE(row->isAncestorOf(*(at + 2)));
        }
        spin->setFocus(Qt::TabFocusReason);
        const QString before = row->valueText();
        EXPECT_EQ(readingOf(spin), title + ", spin button, " + before.toStdString());
        recorder.clear();
        QKeyEvent lower(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(spin, &lower);
        QString after = row->valueText();
        if (after == before) {
            // At its lowest: up instead.
            QKeyEvent raise(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
            QApplication::sendEvent(spin, &raise);
            after = row->valueText();
        }
        ASSERT_NE(after, before);
        EXPECT_EQ(readingOf(spin), title + ", spin button, " + after.toStdString());
        EXPECT_GE(recorder.count(QAccessible::ValueChanged, spin), 1);
    }
    EXPECT_EQ(thresholds, 6);
}

// "Turn On…" of the network's details opens the settings with the keyboard
// on the switch it is about, whatever tab was shown last, not on the tab bar
// nine stops away.
TEST_F(SettingsAccess, OpeningAtAControlPutsTheKeyboardOnIt) {
    SettingsWindow* window = open(SettingsModel::Tab::about);
    ASSERT_TRUE(window);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SettingsController::showControl(QStringLiteral("internetChecks"));
    window = SettingsController::window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->objectName(), "internetChecks");
    EXPECT_EQ(qobject_cast<QCheckBox*>(focus), window->general()->findChild<QCheckBox*>("internetChecks"));
    EXPECT_EQ(window->tabs()->currentWidget()->isAncestorOf(focus), true);
}

} // namespace
} // namespace tavrick
