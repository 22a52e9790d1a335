/*
 * Checks which parts TickPlan::parts selects for a tick. Each case starts from input(), which
 * describes a quiet moment with both slow readings 10 s old, then changes only the fields under
 * test and looks at the returned set. The tests cover additions to the base set, the odd and even
 * rhythm of sensors, explicit demands, and readings that are old or absent.
 */
#include "App/Monitor/TickPlan.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using P = SampleParts;

// A fixed clock keeps every reading's age exact, whenever the tests run.
const Date planNow = Date::fromUnix(1765000000);

TickPlan::Input input(std::int64_t tick) {
    TickPlan::Input in;
    in.tick = tick;
    in.now = planNow;
    // Read recently: only the plan's own rules decide.
    in.sensorsRead = planNow.adding(-10);
    in.volumesRead = planNow.adding(-10);
    return in;
}

TEST(TickPlan, ModulesAlertsAndWidgetsAddTheirParts) {
    struct Case {
        const char* name;
        std::vector<std::string> bar;
        bool diskLow, cpuHot, thermal, widgets;
        // What the case adds on top of the base set; empty when the plan should be the base alone.
        SampleParts added;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, false, false, {}},
        {"default bar", {"cpu", "memory", "network", "power"}, false, false, false, false, {}},
        {"disk module", {"disk"}, false, false, false, false, P::volumes},
        {"sensors module", {"sensors"}, false, false, false, false, P::sensors},
        {"unknown module", {"fans"}, false, false, false, false, {}},
        {"low disk alert", {}, true, false, false, false, P::volumes},
        {"hot CPU alert", {}, false, true, false, false, P::sensors},
        {"thermal alert", {}, false, false, true, false, P::sensors},
        {"widgets", {}, false, false, false, true, P::sensors},
    };
    for (const Case& c : cases) {
        // Tick 1 is odd, so the sensors module gets its part here; on an even tick that row would
        // fail.
        TickPlan::Input in = input(1);
        in.barModules = c.bar;
        in.diskLowAlert = c.diskLow;
        in.cpuHotAlert = c.cpuHot;
        in.thermalHeavyAlert = c.thermal;
        in.hasWidgets = c.widgets;
        // Compares the whole set, so an unexpected extra part fails as well as a missing one.
        EXPECT_EQ(TickPlan::parts(in), TickPlan::base() | c.added) << c.name;
    }
    // Pins the base set by its raw bits, 367 in total, so changing a base part's bit or dropping
    // one shows up here.
    EXPECT_EQ(TickPlan::base().rawValue(), 1 + 2 + 4 + 8 + 256 + 64 + 32);
}

TEST(TickPlan, SensorsEverySecondTickUnlessNeededOrOld) {
    struct Case {
        const char* name;
        std::vector<Demand> demands;
        // Age in seconds before planNow; empty means never read, which makes sensors due even on
        // an even tick.
        std::optional<double> sensorsAge;
        bool oddTick, evenTick;
    };
    // The 57.9 and 58 rows bracket the age limit: on tick 2 the first waits and the second is
    // read. The last row shows that a slow demand for another part doesn't lift the
    // every-second-tick rule.
    const Case cases[] = {
        {"module only", {}, 10, true, false},
        {"module, sensors 58 s old", {}, 58, true, true},
        {"module, sensors 57.9 s old", {}, 57.9, true, false},
        {"module, never read", {}, std::nullopt, true, true},
        {"a fast demand", {{P::cpu, true}}, 10, true, true},
        {"a slow demand for sensors", {{P::sensors, false}}, 10, true, true},
        {"a slow demand for all sensors", {{P::allSensors, false}}, 10, true, true},
        {"a slow demand for the CPU", {{P::cpu, false}}, 10, true, false},
    };
    for (const Case& c : cases) {
        // Two odd and two even ticks show that the rhythm repeats.
        for (const std::int64_t tick : {1, 2, 3, 4}) {
            TickPlan::Input in = input(tick);
            in.barModules = {"sensors"};
            in.demands = c.demands;
            in.sensorsRead = c.sensorsAge ? std::optional(planNow.adding(-*c.sensorsAge)) : std::nullopt;
            const bool expected = tick % 2 == 1 ? c.oddTick : c.evenTick;
            EXPECT_EQ(TickPlan::parts(in).contains(P::sensors), expected) << c.name << " tick " << tick;
        }
    }
}

TEST(TickPlan, DemandsAddTheirPartsAndAllSensorsBringsSensors) {
    TickPlan::Input in = input(2);
    // With no module in the bar, sensors can come only from these demands, although neither names
    // P::sensors.
    in.demands = {{P::processes, false}, {P::allSensors, true}};
    const SampleParts plan = TickPlan::parts(in);
    EXPECT_TRUE(plan.contains(P::processes));
    EXPECT_TRUE(plan.contains(P::allSensors));
    EXPECT_TRUE(plan.contains(P::sensors));

    // An even tick without a fast demand drops all sensors only when nobody asks.
    in.demands = {};
    // The tick is still 2 and the sensors are 10 s old, so the module alone must wait.
    in.barModules = {"sensors"};
    EXPECT_FALSE(TickPlan::parts(in).intersects(SampleParts{P::sensors, P::allSensors}));
    // Processes never come on their own.
    EXPECT_FALSE(TickPlan::parts(in).contains(P::processes));
}

TEST(TickPlan, VolumesOnlyWhenShownWatchedAskedOrOld) {
    struct Case {
        const char* name;
        std::optional<double> age;
        bool expected;
    };
    const Case cases[] = {{"never read", std::nullopt, true}, {"read 57 s ago", 57, false}, {"read 58 s ago", 58, true}};
    for (const Case& c : cases) {
        // No module, alert, widget or demand is set, so the age of the volumes alone decides.
        TickPlan::Input in = input(5);
        in.volumesRead = c.age ? std::optional(planNow.adding(-*c.age)) : std::nullopt;
        EXPECT_EQ(TickPlan::parts(in).contains(P::volumes), c.expected) << c.name;
    }
}

} // namespace
} // namespace tavrick
