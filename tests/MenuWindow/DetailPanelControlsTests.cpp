#include "MenuWindowHarness.h"

#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Charts/HistoryChart.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/DashboardTestSupport.h"
#include "EventLoopWait.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/ModuleDetailViews.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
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

} // namespace
} // namespace tavrick
