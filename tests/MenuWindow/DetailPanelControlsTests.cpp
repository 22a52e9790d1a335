#include "MenuWindowHarness.h"

#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/KeyboardReading.h"
#include "Style/ThemeColor.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/DashboardTestSupport.h"
#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"
#include "FocusMarks.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/ModuleDetailViews.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Storage/VolumeList.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::MenuHarness;
using test::QtWarningTrap;

// A reading of a laptop on its adapter, `at` seconds into the harness's time.
SystemReading panelReading(double at) {
    SystemReading r = MenuHarness::reading(0.2, at);
    r.power = PowerReading{};
    r.power->system = 12;
    r.battery = BatteryReading{};
    r.battery->charge = 0.8;
    r.battery->health = 0.93;
    r.battery->externalPower = true;
    VolumeReading volume;
    volume.url = "file:///";
    volume.name = "System";
    volume.total = 500'000'000'000;
    volume.available = 200'000'000'000;
    volume.free = 200'000'000'000;
    volume.isRoot = true;
    r.volumes = std::vector<VolumeReading>{volume};
    InterfaceReading link;
    link.id = "eth0";
    link.isLinked = true;
    link.isPrimary = true;
    link.addresses = {"192.168.1.20"};
    r.network->interfaces = {link};
    return r;
}

// Opens the menu with two minutes of readings and rests the pointer on a
// module's card, which opens its details in the panel.
DetailPanel& restOnCard(MenuHarness& menu, Module module) {
    for (double at = 0; at <= 120; at += 5) menu.monitor.apply(panelReading(at));
    menu.window->open(QPoint(1500, 15));
    DetailPanel& panel = menu.window->detailPanel();
    for (ModuleCardFrame* card : menu.window->cards())
        if (card->module() == module) menu.pointer = DetailPanel::cardRect(card)->center();
    panel.tick();
    QApplication::processEvents();
    return panel;
}

void ignoreSizeHintWarnings() {
    // The offscreen platform cannot pass size hints on; nothing else may warn.
    for (const std::string& message : QtWarningTrap::messages())
        EXPECT_NE(message.find("This plugin does not support"), std::string::npos) << message;
}

// Pointing at a chart of the details shows its inspector within the panel;
// the pointer reaches the chart through the panel's window.
TEST(DetailPanelControls, AChartOfTheDetailsShowsItsInspector) {
    QtWarningTrap trap;
    MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), std::nullopt,
                     moduleDetailViews(ModuleDetailServices{}));
    DetailPanel& panel = restOnCard(menu, Module::memory);
    ASSERT_EQ(panel.shown(), Module::memory);
    ASSERT_TRUE(panel.content());
    const auto charts = panel.content()->findChildren<HistoryChart*>();
    ASSERT_FALSE(charts.isEmpty());
    HistoryChart* chart = charts.front();
    ChartInspectorOverlay* overlay = ChartInspectorOverlay::find(chart);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->parentWidget(), &panel);

    const QPoint at = chart->mapTo(&panel, QPoint(static_cast<int>(*chart->plotWidth() * 0.8), 10));
    QMouseEvent move(QEvent::MouseMove, at, panel.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel.windowHandle(), &move);
    const auto shown = overlay->shown();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->chart, chart);
    ASSERT_FALSE(shown->marker.inspector.values.empty());
    EXPECT_FALSE(shown->marker.inspector.values.front().text.isEmpty());
    EXPECT_TRUE(QRectF(panel.rect()).contains(shown->panel));
    ignoreSizeHintWarnings();
}

// "Health Over the Year" in the power details: the dashboard opens on the
// Power page over the last twelve months, whatever span it showed, and the
// panel stops.
TEST(DetailPanelControls, HealthOverTheYearOpensTheDashboardOverTheYear) {
    QtWarningTrap trap;
    test::CalendarScope scope("en_US", "UTC");
    Monitor live(false, Monitor::Environment{});
    DashboardWindow::Environment environment;
    environment.loading.delays = std::make_shared<test::ManualDelays>();
    DashboardController dashboard(live, environment);
    DashboardModel& model = dashboard.model();

    ModuleDetailServices services;
    services.openHealthOverYear = [&model] { model.openYear(DashboardPage::power); };
    MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), std::nullopt,
                     moduleDetailViews(services));
    model.environment().stopDetailPanels = [&menu] { menu.window->detailPanel().stop(); };

    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Date now = model.now();
    const Case cases[] = {
        {"a day in the past", [&] { model.show(TimeScale::day, now.adding(-3 * 86400)); }},
        {"a custom range", [&] { model.showRange(now.adding(-7200), now.adding(-3600)); }},
    };
    for (const Case& c : cases) {
        model.setSelection(DashboardPage::cpu);
        c.before();
        DetailPanel& panel = restOnCard(menu, Module::power);
        ASSERT_EQ(panel.shown(), Module::power) << c.name;
        QPushButton* health = nullptr;
        for (QPushButton* button : panel.content()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Health Over the Year")) health = button;
        ASSERT_TRUE(health) << c.name;
        health->click();
        ASSERT_TRUE(test::waitUntil([&] { return model.selection() == DashboardPage::power; })) << c.name;
        EXPECT_EQ(model.scale(), TimeScale::year) << c.name;
        EXPECT_FALSE(model.anchor()) << c.name;
        EXPECT_FALSE(model.custom()) << c.name;
        ASSERT_TRUE(dashboard.window()) << c.name;
        EXPECT_EQ(dashboard.window()->shownPage(), DashboardPage::power) << c.name;
        EXPECT_FALSE(panel.isRunning()) << c.name;
        EXPECT_FALSE(panel.isVisible()) << c.name;
        menu.window->hide();
    }
    ignoreSizeHintWarnings();
}

// A row's context menu in the details stays open while the panel goes on
// following the pointer: when the pointer rests on another card, leaves the
// panel, or the menu window hides, the content goes, and the open menu with
// it, without holding up the window or freeing anything twice.
TEST(DetailPanelControls, ARowsContextMenuGoesWithTheDetailsWhenThePointerMovesOn) {
    struct List {
        const char* name;
        Module module;
        std::function<QWidget*(QWidget& content)> find;
        std::function<QPointF(QWidget& list)> firstRow;
    };
    const List lists[] = {
        {"volumes", Module::disk, [](QWidget& content) -> QWidget* { return content.findChild<VolumeList*>(); },
         [](QWidget& list) { return static_cast<VolumeList&>(list).rowRects(list.width()).at(0).center(); }},
        {"interfaces", Module::network,
         [](QWidget& content) -> QWidget* { return content.findChild<InterfaceList*>(); },
         [](QWidget& list) { return static_cast<InterfaceList&>(list).rowRects(list.width()).at(0).center(); }},
    };
    struct Move {
        const char* name;
        std::function<void(MenuHarness& menu, DetailPanel& panel)> apply;
        std::optional<Module> shown;
    };
    const Move moves[] = {
        {"onto the CPU card",
         [](MenuHarness& menu, DetailPanel& panel) {
             for (ModuleCardFrame* card : menu.window->cards())
                 if (card->module() == Module::cpu) menu.pointer = DetailPanel::cardRect(card)->center();
             panel.tick();
         },
         Module::cpu},
        {"out of the panel",
         [](MenuHarness& menu, DetailPanel& panel) {
             menu.pointer = QPoint(10, 1000);
             panel.tick();
             menu.clock += 1;
             panel.tick();
         },
         std::nullopt},
        {"the menu window hides", [](MenuHarness& menu, DetailPanel&) { menu.window->hide(); }, std::nullopt},
    };
    for (const List& list : lists) {
        for (const Move& move : moves) {
            const std::string name = std::string(list.name) + ", " + move.name;
            MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), std::nullopt,
                             moduleDetailViews(ModuleDetailServices{}));
            DetailPanel& panel = restOnCard(menu, list.module);
            ASSERT_EQ(panel.shown(), list.module) << name;
            QWidget* rows = list.find(*panel.content());
            ASSERT_TRUE(rows) << name;
            const QPoint at = list.firstRow(*rows).toPoint();

            // The pointer moves on while the menu is open: the first thing
            // the loop does after the right-click.
            QPointer<QMenu> opened;
            bool shown = false;
            bool moved = false;
            QTimer::singleShot(0, &panel, [&] {
                opened = rows->findChild<QMenu*>();
                shown = opened && opened->isVisible();
                move.apply(menu, panel);
                moved = true;
            });
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
            QApplication::sendEvent(rows, &click);
            ASSERT_TRUE(test::waitUntil([&] { return moved; })) << name;
            EXPECT_TRUE(shown) << name << ": the menu was open when the pointer moved";
            QApplication::processEvents();
            EXPECT_EQ(panel.shown(), move.shown) << name;
            EXPECT_FALSE(opened) << name << ": the menu went with the details";
        }
    }
}

// The menu's flat buttons and a volume's row in the details show
// where the keyboard is, in light and dark, from the moment it is there: a
// mark along their edges, apart by 3:1 or more from what was there before.
TEST(DetailPanelControls, EveryFocusInTheMenuAndItsDetailsShowsAMarkOfContrast) {
    QtWarningTrap trap;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), std::nullopt,
                         moduleDetailViews(ModuleDetailServices{}));
        for (double at = 0; at <= 60; at += 5) menu.monitor.apply(panelReading(at));
        menu.pointer = QPoint(10, 900);
        menu.window->setPalette(applicationPalette(appearance));
        menu.window->open(QPoint(1500, 15));
        menu.window->activateWindow();
        ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
        // Offscreen the popups are see-through; on the desktop they stand on the panel's colour.
        QColor ground = resolve({ColorName::panelBackground}, appearance);
        ground.setAlpha(255);
        ModuleCardFrame* first = menu.window->cards().front();

        std::vector<QToolButton*> footer;
        for (QToolButton* button : menu.window->findChildren<QToolButton*>())
            if (button->isVisible()) footer.push_back(button);
        ASSERT_GE(footer.size(), 3u);
        for (QToolButton* button : footer)
            EXPECT_GE(test::markedPixels(button, button->rect(), first, ground), button->width() + button->height())
                << button->accessibleName().toStdString();

        DetailPanel& panel = menu.window->detailPanel();
        // The keyboard on a card, then Right: its details, holding the keyboard.
        const auto intoCard = [&](Module module) {
            panel.showForKeyboard(module);
            QApplication::processEvents();
            return panel.takeKeyboard(module) &&
                   test::waitUntil([&panel] { return QApplication::activeWindow() == &panel; });
        };
        // A volume's row: the list's own ring around it.
        ASSERT_TRUE(intoCard(Module::disk));
        auto* volumes = panel.content()->findChild<VolumeList*>();
        ASSERT_TRUE(volumes);
        QWidget* besideVolumes = nullptr;
        for (QWidget* widget : panel.content()->findChildren<QWidget*>())
            if (widget != volumes && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus))
                besideVolumes = widget;
        ASSERT_TRUE(besideVolumes);
        const QRect row = volumes->rowRects(volumes->width()).at(0).toAlignedRect();
        EXPECT_GE(test::markedPixels(volumes, row.adjusted(-5, -4, 5, 4), besideVolumes, ground),
                  row.width() + row.height())
            << "a volume's row";

        // Another control of the details the keyboard comes from.
        const auto besides = [&panel](QWidget* stop) -> QWidget* {
            for (QWidget* widget : panel.content()->findChildren<QWidget*>())
                if (widget != stop && !stop->isAncestorOf(widget) && !widget->isAncestorOf(stop) &&
                    widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus))
                    return widget;
            return nullptr;
        };
        // The details' own stops for the text no control stands for: a
        // sentence or line of values, ringed whole, and a painted list,
        // ringed around the row the keyboard is on. The panel stands below
        // its card down to the screen's edge, which offscreen is near: made
        // tall enough to show what is measured whole.
        const auto into = [&](Module module) {
            if (!intoCard(module)) return false;
            panel.resize(panel.width(), 700);
            QApplication::processEvents();
            return true;
        };
        const auto inPanel = [&panel](QWidget* widget, QRect area) {
            return QRect(QPoint(), panel.size()).contains(QRect(widget->mapTo(&panel, area.topLeft()), area.size()));
        };
        const auto firstStop = [&panel](QAccessible::Role role) -> QWidget* {
            for (QWidget* widget : panel.content()->findChildren<QWidget*>())
                if (KeyboardReading::isStop(widget) && widget->isVisible() && test::elementOf(widget)->role() == role)
                    return widget;
            return nullptr;
        };
        ASSERT_TRUE(into(Module::memory));
        QWidget* line = firstStop(QAccessible::StaticText);
        ASSERT_TRUE(line);
        ASSERT_TRUE(besides(line));
        ASSERT_TRUE(inPanel(line, line->rect().adjusted(-5, -4, 5, 4)));
        EXPECT_GE(test::markedPixels(line, line->rect().adjusted(-5, -4, 5, 4), besides(line), ground),
                  line->width() + line->height())
            << "a line of the details: " << test::elementOf(line)->text(QAccessible::Name).toStdString();

        ASSERT_TRUE(into(Module::cpu));
        QWidget* list = firstStop(QAccessible::List);
        ASSERT_TRUE(list);
        ASSERT_TRUE(besides(list));
        list->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QAccessibleInterface* item = test::elementOf(list)->child(keyboardRow(*list).value_or(0));
        ASSERT_TRUE(item);
        const QRect listRow(list->mapFromGlobal(item->rect().topLeft()), item->rect().size());
        ASSERT_TRUE(inPanel(list, listRow.adjusted(-5, -4, 5, 4)));
        EXPECT_GE(test::markedPixels(list, listRow.adjusted(-5, -4, 5, 4), besides(list), ground),
                  listRow.width() + listRow.height())
            << "a row of a painted list: " << item->text(QAccessible::Name).toStdString();

        // An interface's row: the list's own ring around it, as a volume's.
        ASSERT_TRUE(into(Module::network));
        auto* interfaces = panel.content()->findChild<InterfaceList*>();
        ASSERT_TRUE(interfaces);
        ASSERT_TRUE(besides(interfaces));
        ASSERT_FALSE(interfaces->rowRects(interfaces->width()).empty());
        const QRect interfaceRow = interfaces->rowRects(interfaces->width()).at(0).toAlignedRect();
        ASSERT_TRUE(inPanel(interfaces, interfaceRow.adjusted(-5, -4, 5, 4)));
        EXPECT_GE(test::markedPixels(interfaces, interfaceRow.adjusted(-5, -4, 5, 4), besides(interfaces), ground),
                  interfaceRow.width() + interfaceRow.height())
            << "an interface's row";

        menu.window->hide();
    }
    ignoreSizeHintWarnings();
}

// Return on a card opens its page of the dashboard: the control the
// keyboard lands on there shows it at once, before any key moves it.
TEST(DetailPanelControls, AfterReturnOnACardTheDashboardShowsWhereTheKeyboardIs) {
    QtWarningTrap trap;
    test::CalendarScope scope("en_US", "UTC");
    Monitor live(false, Monitor::Environment{});
    DashboardWindow::Environment environment;
    environment.loading.delays = std::make_shared<test::ManualDelays>();
    DashboardController dashboard(live, environment);
    MenuHarness menu({Module::cpu, Module::memory});
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    ASSERT_EQ(menu.pages.size(), 1u);
    // What the entry does with the page the menu asks for.
    dashboard.show(menu.pages.back().toStdString());
    ASSERT_TRUE(dashboard.window());
    dashboard.window()->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == dashboard.window(); }));
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && dashboard.window()->isAncestorOf(focus));
    const QImage marked = test::shown(focus, focus->rect(), {});
    focus->clearFocus();
    QApplication::processEvents();
    const QImage unmarked = test::shown(focus, focus->rect(), {});
    EXPECT_GE(test::changedAlongEdges(unmarked, marked), focus->width() + focus->height())
        << focus->accessibleName().toStdString();
    ignoreSizeHintWarnings();
}

} // namespace
} // namespace tavrick
