#include "Components/Support/BusyIndicator.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/TopProcessesView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavrick {
namespace {

// The lists of the busiest processes and of the top traffic stand a busy
// indicator in their first row until their first figures are in: it turns
// (each tick of its timer moves its arc on) while it shows, and goes when
// the figures come.
TEST(WaitingIndicator, TurnsInTheTopListsUntilTheirFirstFigures) {
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        std::function<BusyIndicator*(QWidget*)> indicator;
        std::function<void(QWidget*)> arrive;
    };
    const Case cases[] = {
        {"top processes", [](QWidget* parent) { return new TopProcessesView(ProcessMeasure::cpu, 5, parent); },
         [](QWidget* view) { return static_cast<TopProcessesView*>(view)->busyIndicator(); },
         [](QWidget* view) { static_cast<TopProcessesView*>(view)->setProcesses(ProcessesReading{}); }},
        {"top traffic", [](QWidget* parent) { return new TopTraffic(nullptr, 5, parent); },
         [](QWidget* view) { return static_cast<TopTraffic*>(view)->busyIndicator(); },
         [](QWidget* view) { static_cast<TopTraffic*>(view)->setTraffic({}, Date::fromUnix(1791903600), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(320, 200);
        QWidget* view = c.make(&window);
        view->resize(300, view->sizeHint().height());
        window.show();
        BusyIndicator* indicator = c.indicator(view);
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(indicator->isVisible());
        EXPECT_TRUE(indicator->isTurning());
        // It stands inside the view, within its first row.
        EXPECT_TRUE(view->rect().contains(indicator->geometry()));
        EXPECT_GT(indicator->y(), 0);

        const int before = indicator->step();
        indicator->advance();
        indicator->advance();
        EXPECT_EQ(indicator->step(), (before + 2) % BusyIndicator::stepsPerTurn);

        // Hidden with its window, it stops; shown again, it turns again.
        window.hide();
        EXPECT_FALSE(indicator->isTurning());
        window.show();
        EXPECT_TRUE(indicator->isTurning());

        c.arrive(view);
        EXPECT_FALSE(indicator->isVisible());
        EXPECT_FALSE(indicator->isTurning());
    }
}

} // namespace
} // namespace tavrick
