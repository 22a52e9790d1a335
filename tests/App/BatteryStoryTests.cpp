/*
 * Checks how the latest stretch on battery is found and told from the recorded plugged and charge
 * points, the present reading and the apps' energy. The history gives the start and, if the
 * computer was plugged in again, the end. The present reading settles what happened after the
 * newest point. Energy and apps are worked out for that stretch alone, and the tests build small
 * histories counted in minutes before one fixed moment.
 */
#include "App/BatteryStory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrick {
namespace {

// A fixed moment, so that starts and ends can be compared for equality. historyOf() and ago() work
// out a time in the same way and give the same value for the same minutes.
const Date now = Date::fromUnix(1765000000);

// plugged is a number and not a flag, as recorded values may lie between 0 and 1; the table below
// tests the border at 0.5.
struct Point {
    double minutesAgo;
    double plugged;
    double charge;
};

// A history whose raw points are `points` (oldest first).
History historyOf(const std::vector<Point>& points) {
    History history;
    for (const Point& point : points) {
        const Date at = now.adding(-point.minutesAgo * 60);
        history.append(Metric::batteryPlugged(), point.plugged, at, false);
        history.append(Metric::batteryCharge(), point.charge, at, false);
    }
    return history;
}

BatteryReading battery(bool external, double charge) {
    BatteryReading reading;
    reading.externalPower = external;
    reading.charge = charge;
    // 5000 mAh at 12 V make 60 Wh when full, so a fall of 0.1 in charge is 6 Wh.
    reading.maxCapacity = 5000;
    reading.voltage = 12;
    return reading;
}

Date ago(double minutes) { return now.adding(-minutes * 60); }

TEST(BatteryStory, FindsTheLatestStretchOnBattery) {
    // No end means that the computer is still on battery. startIsUnplug is false when the history
    // begins on battery, so that the real moment of unplugging is not known.
    struct Case {
        const char* name;
        std::vector<Point> points;
        bool external;
        double presentCharge;
        bool exists;
        Date start;
        std::optional<Date> end;
        bool startIsUnplug;
        double chargeThen, chargeNow;
    };
    // While the stretch goes on, chargeNow comes from the reading: 0.69, not the last point's 0.7.
    // Once it has ended inside the history it comes from the point where power returned, 0.55 at
    // 20 minutes ago, not the present 0.85. When the reading disagrees with the newest point, the
    // change is dated now: plugged in gives the end, unplugged gives the start.
    const Case cases[] = {
        {"unplugged 40 minutes ago",
         {{60, 1, 0.9}, {50, 1, 0.9}, {40, 0, 0.88}, {20, 0, 0.8}, {1, 0, 0.7}},
         false, 0.69, true, ago(40), std::nullopt, true, 0.88, 0.69},
        {"on battery at every point",
         {{60, 0, 0.9}, {30, 0, 0.8}, {1, 0, 0.7}},
         false, 0.69, true, ago(60), std::nullopt, false, 0.9, 0.69},
        {"plugged in again after a stretch",
         {{60, 1, 0.9}, {50, 0, 0.9}, {30, 0, 0.6}, {20, 1, 0.55}, {1, 1, 0.8}},
         true, 0.85, true, ago(50), ago(20), true, 0.9, 0.55},
        {"plugged in within the newest minute",
         {{60, 1, 0.9}, {50, 0, 0.9}, {1, 0, 0.6}},
         true, 0.6, true, ago(50), now, true, 0.9, 0.6},
        {"unplugged within the newest minute",
         {{60, 1, 0.9}, {1, 1, 0.9}},
         false, 0.9, true, now, std::nullopt, true, 0.9, 0.9},
        {"plugged in all day", {{60, 1, 0.9}, {1, 1, 1}}, true, 1, false, {}, {}, false, 0, 0},
        {"a point of exactly 0.5 counts as plugged in",
         {{60, 0.5, 0.9}, {30, 0.49, 0.8}, {1, 0.49, 0.7}},
         false, 0.7, true, ago(30), std::nullopt, true, 0.8, 0.7},
        {"no history", {}, false, 0.5, false, {}, {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto story = BatteryStory::make(historyOf(c.points), CulpritHistory(), battery(c.external, c.presentCharge), now);
        // Stops here on a mismatch, and the next line passes over the rows that expect no story;
        // their dates and charges are only fillers.
        ASSERT_EQ(story.has_value(), c.exists) << c.name;
        if (!story) continue;
        EXPECT_EQ(story->start, c.start) << c.name;
        EXPECT_EQ(story->end, c.end) << c.name;
        EXPECT_EQ(story->startIsUnplug, c.startIsUnplug) << c.name;
        EXPECT_DOUBLE_EQ(story->chargeThen, c.chargeThen) << c.name;
        EXPECT_DOUBLE_EQ(story->chargeNow, c.chargeNow) << c.name;
    }
}

TEST(BatteryStory, EnergyFromTheChargeThatFell) {
    // 0.80 to 0.50 of 5000 mAh at 12 V: 18 Wh.
    const History history = historyOf({{60, 1, 0.8}, {40, 0, 0.8}, {1, 0, 0.55}});
    // The fall is measured to the reading's 0.5. The last point's 0.55 would give 15 Wh.
    auto story = BatteryStory::make(history, CulpritHistory(), battery(false, 0.5), now);
    ASSERT_TRUE(story);
    ASSERT_TRUE(story->energy);
    EXPECT_NEAR(*story->energy, 18.0, 1e-9);

    // Charge that rose gives no energy; neither does a battery without voltage.
    story = BatteryStory::make(history, CulpritHistory(), battery(false, 0.9), now);
    EXPECT_FALSE(story->energy);
    BatteryReading noVoltage = battery(false, 0.5);
    noVoltage.voltage.reset();
    story = BatteryStory::make(history, CulpritHistory(), noVoltage, now);
    EXPECT_FALSE(story->energy);
    // A missing voltage costs the energy and nothing else: the charges are still there.
    EXPECT_DOUBLE_EQ(story->chargeThen, 0.8);
}

TEST(BatteryStory, NearestChargeTiesGoToTheOlderPointAndAppsComeFromTheCulprits) {
    History history;
    // The unplug point at 40 minutes ago has no charge point of its own; the
    // two charge points 5 minutes either side are as near.
    history.append(Metric::batteryPlugged(), 1, ago(60), false);
    history.append(Metric::batteryPlugged(), 0, ago(40), false);
    // 45 and 35 minutes ago are both 5 minutes from the start at 40. The older one wins, so
    // chargeThen is 0.9 and not 0.7.
    history.append(Metric::batteryCharge(), 0.9, ago(45), false);
    history.append(Metric::batteryCharge(), 0.7, ago(35), false);

    CulpritHistory culprits;
    for (int minute = 39; minute >= 1; --minute) {
        // Rounded down to a whole minute, as culprits are kept by minute. The fixed moment lies 40
        // seconds into its minute, so the earliest entry starts 39 minutes and 40 seconds before
        // it, still inside the stretch.
        MinuteCulprits one(Date{std::floor(ago(minute).sinceReferenceDate / 60) * 60});
        one.energy = {{"Editor", 0.01}, {"Browser", 0.02}};
        culprits.append(one, {});
    }
    const auto story = BatteryStory::make(history, culprits, battery(false, 0.6), now);
    ASSERT_TRUE(story);
    EXPECT_DOUBLE_EQ(story->chargeThen, 0.9);
    ASSERT_EQ(story->apps.size(), 2u);
    // Browser is listed second in every minute but used twice as much, so the story puts it first.
    EXPECT_EQ(story->apps[0].name, "Browser");
    EXPECT_NEAR(story->appsEnergy(), story->apps[0].value + story->apps[1].value, 1e-12);
    EXPECT_GT(story->appsEnergy(), 0);
}

} // namespace
} // namespace tavrick
