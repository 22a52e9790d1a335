/*
 * Builds a week of history by hand and checks the figures that WeekSummary::make derives from it.
 * Most tests start from an empty slice with a step of 60 seconds, fill in the series, culprits or
 * events they need, and compare the totals. The step matters because rates per second become
 * amounts when multiplied by it. The last test goes through a real archive instead: it records,
 * compacts and then summarises.
 */
#include "History/HistoryArchive.h"
#include "History/WeekSummary.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

// Monday 2025-03-03 00:00 UTC, and a week later.
const Date monday = Date::fromUnix(1740960000);
// Also the end of the slice, up to which a stretch that is still open is counted.
const Date nextMonday = monday.adding(7 * 86400);

// Hours may be fractional and count from the start of the week: 30 is Tuesday 06:00 UTC.
Date at(double hours) {
    return monday.adding(hours * 3600);
}

HistorySlice weekSlice() {
    return HistorySlice(monday, nextMonday, 60);
}

// The detail is left absent. The value carries a duration in seconds or a thermal level, depending
// on the kind.
HistoryEvent event(double hours, Kind kind, std::optional<std::string> subject = std::nullopt,
                   std::optional<double> value = std::nullopt) {
    return HistoryEvent(at(hours), kind, std::move(subject), std::nullopt, value);
}

TEST(WeekSummary, EmptySlice) {
    const auto summary = WeekSummary::make(weekSlice());
    EXPECT_TRUE(summary.isEmpty());
    EXPECT_EQ(summary.minutes, 0);
    EXPECT_EQ(summary.start, monday);
    EXPECT_EQ(summary.end, nextMonday);
    // Each of the five kinds has an entry even without data, so looking one up with at() does not
    // throw.
    ASSERT_EQ(summary.busiest.size(), 5u);
    for (const auto& [kind, list] : summary.busiest) EXPECT_TRUE(list.empty());
    EXPECT_EQ(summary.received, 0);
    EXPECT_EQ(summary.sent, 0);
    EXPECT_FALSE(summary.hottest);
    EXPECT_FALSE(summary.health);
    EXPECT_FALSE(summary.cycles);
    EXPECT_FALSE(summary.startupSpace);
    EXPECT_TRUE(summary.alerts.empty());
}

// Without culprits the longest series counts: 3 points for the CPU against 1 for the GPU. Once
// there are culprits, their minutes are added up instead, 40 + 2 = 42, although the series are
// still there.
TEST(WeekSummary, MinutesFromCulpritsElseFromTheLongestSeries) {
    auto slice = weekSlice();
    slice.values[Metric::cpuUser()] = {{at(0), 0.1}, {at(1), 0.2}, {at(2), 0.3}};
    slice.values[Metric::gpu()] = {{at(0), 0.1}};
    EXPECT_EQ(WeekSummary::make(slice).minutes, 3);
    slice.culprits = {HourCulprits(at(0), 40, MinuteCulprits(at(0))), HourCulprits(at(1), 2, MinuteCulprits(at(1)))};
    EXPECT_EQ(WeekSummary::make(slice).minutes, 42);
    EXPECT_FALSE(WeekSummary::make(slice).isEmpty());
}

TEST(WeekSummary, BusiestKeepsFivePerKindWithTheirPaths) {
    auto slice = weekSlice();
    MinuteCulprits apps(at(0));
    // The values fall from 10 to 4, so App0 to App4 stay and App5 and App6 are cut.
    for (int i = 0; i < 7; ++i) apps.cpu.push_back({"App" + std::to_string(i), double(10 - i)});
    apps.disk = {{"Disk1", 3}, {"Disk2", 2}, {"Disk3", 1}};
    slice.culprits = {HourCulprits(at(0), 1, apps)};
    // App6 has a path but misses the top five, and Unrelated is in no list, so neither path may
    // reach the summary.
    slice.paths = {{"App0", "/opt/app0"}, {"App6", "/opt/app6"}, {"Disk2", "/opt/disk2"}, {"Unrelated", "/x"}};
    const auto summary = WeekSummary::make(slice);
    ASSERT_EQ(summary.busiest.at(CulpritKind::cpu).size(), 5u);
    EXPECT_EQ(summary.busiest.at(CulpritKind::cpu).front().name, "App0");
    EXPECT_EQ(summary.busiest.at(CulpritKind::cpu).back().name, "App4");
    EXPECT_EQ(summary.busiest.at(CulpritKind::disk).size(), 3u);
    // The disk figure is an amount: a rate of 3 over one minute of 60 seconds gives 180.
    EXPECT_DOUBLE_EQ(summary.busiest.at(CulpritKind::disk)[0].value, 3 * 60.0);
    EXPECT_TRUE(summary.busiest.at(CulpritKind::memory).empty());
    EXPECT_EQ(summary.paths, (std::map<std::string, std::string>{{"App0", "/opt/app0"}, {"Disk2", "/opt/disk2"}}));
}

// Received traffic is (1000 + 500) * 60 = 90000 and sent traffic 10 * 60 = 600.
TEST(WeekSummary, TrafficHottestAndChanges) {
    auto slice = weekSlice();
    slice.values[Metric::networkIn()] = {{at(0), 1000}, {at(1), 500}};
    slice.values[Metric::networkOut()] = {{at(0), 10}};
    slice.maxima[Metric::temperature(SensorGroup::cpu)] = {{at(0), 70}, {at(1), 90}, {at(2), 90}, {at(3), 80}};
    slice.values[Metric::batteryHealth()] = {{at(0), 0.95}, {at(50), 0.94}};
    // With a single reading the first and last values are the same, so the change is 400 to 400
    // rather than absent.
    slice.values[Metric::batteryCycles()] = {{at(3), 400}};
    slice.values[Metric::volumeAvailable("/")] = {{at(0), 5e10}, {at(9), 4e10}};
    // A second volume must not affect startupSpace, which follows "/" from its first reading to
    // its last.
    slice.values[Metric::volumeAvailable("/home")] = {{at(0), 1}};
    const auto summary = WeekSummary::make(slice);
    EXPECT_DOUBLE_EQ(summary.received, 1500 * 60.0);
    EXPECT_DOUBLE_EQ(summary.sent, 600);
    ASSERT_TRUE(summary.hottest);
    // Of two equal highest maxima the earlier wins.
    EXPECT_EQ(*summary.hottest, (WeekSummary::Hottest{90, at(1)}));
    EXPECT_EQ(summary.health, (WeekSummary::Change{0.95, 0.94}));
    EXPECT_EQ(summary.cycles, (WeekSummary::Change{400, 400}));
    EXPECT_EQ(summary.startupSpace, (WeekSummary::Change{5e10, 4e10}));
}

TEST(WeekSummary, EventsAddUp) {
    auto slice = weekSlice();
    slice.events = {
        event(1, Kind::slept, std::nullopt, 3600.0),
        event(2, Kind::slept),
        event(3, Kind::darkWake, std::string("b")),
        event(3.1, Kind::darkWake, std::string("a")),
        event(3.2, Kind::darkWake, std::string("b")),
        event(3.3, Kind::darkWake, std::string("c")),
        event(3.4, Kind::darkWake),
        event(3.5, Kind::darkWake, std::string("a")),
        event(3.6, Kind::darkWake, std::string("b")),
        event(3.7, Kind::darkWake, std::string("c")),
        event(3.8, Kind::darkWake, std::string("unknown")),
        event(4, Kind::alert, std::string("Disk almost full")),
        event(5, Kind::internetLost),
        event(6, Kind::internetBack, std::nullopt, 120.0),
        event(7, Kind::internetLost),
        event(8, Kind::internetBack),
        event(9, Kind::alert, std::string("Hot")),
    };
    const auto summary = WeekSummary::make(slice);
    // Both sleeps count, but just the first has a duration. The other adds nothing to the time
    // asleep, which stays at 3600.
    EXPECT_EQ(summary.sleeps, 2);
    EXPECT_EQ(summary.asleep, 3600);
    // a:2, b:3, c:2, unknown:2 (one without a subject): b, then a, c, unknown.
    EXPECT_EQ(summary.wakeCauses, (std::vector<WeekSummary::WakeCause>{{"b", 3}, {"a", 2}, {"c", 2}, {"unknown", 2}}));
    EXPECT_EQ(summary.outages, 2);
    // The second return of the connection has no duration, so the time offline is the 120 seconds
    // of the first.
    EXPECT_EQ(summary.offline, 120);
    ASSERT_EQ(summary.alerts.size(), 2u);
    EXPECT_EQ(summary.alerts[1].subject, "Hot");
}

// A level of 2 or more opens a stretch, and a further such level keeps it open. A lower level, a
// missing one or one that is not a number closes it, and the end of the slice closes what is left.
TEST(WeekSummary, SlowedStretches) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::optional<double>>> thermal; // hours, level
        double slowed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        // Levels 2, 3, 1 at 10:00, 10:05, 10:20: twenty minutes.
        {"closed", {{10, 2.0}, {10 + 5 / 60.0, 3.0}, {10 + 20 / 60.0, 1.0}}, 1200},
        // A level 2 at 23:50 of the last day, open at the end: ten minutes.
        {"open at the end", {{7 * 24 - 10 / 60.0, 2.0}}, 600},
        {"without a value", {{1, 2.0}, {2, std::nullopt}}, 3600},
        {"not a number closes", {{1, 2.0}, {1.5, nan}}, 1800},
        {"below 2 only", {{1, 1.0}, {2, 0.0}}, 0},
    };
    for (const auto& c : cases) {
        auto slice = weekSlice();
        for (const auto& [hours, level] : c.thermal)
            slice.events.push_back(event(hours, Kind::thermal, std::nullopt, level));
        // Times such as 10 + 5 / 60.0 hours are rounded in floating point, so the seconds are
        // compared with a tolerance.
        EXPECT_NEAR(WeekSummary::make(slice).slowed, c.slowed, 1e-6) << c.name;
    }
}

// A and C tie at 3 launches and both stay, A first. D with 2 takes the last place, and F and G
// with 1 drop out.
TEST(WeekSummary, AppsOpenedKeepsTheFiveMostLaunched) {
    auto slice = weekSlice();
    const std::vector<std::pair<std::string, int>> launches = {{"G", 1}, {"A", 3}, {"B", 5}, {"C", 3},
                                                               {"D", 2}, {"E", 4}, {"F", 1}};
    // Moves on by 0.1 before each event, so that no two launches share a time and they stay in
    // order.
    double hour = 0;
    for (const auto& [app, count] : launches)
        for (int i = 0; i < count; ++i) slice.events.push_back(event(hour += 0.1, Kind::appLaunched, app));
    // A launch without an app name must leave the list unchanged.
    slice.events.push_back(event(hour += 0.1, Kind::appLaunched));
    const auto summary = WeekSummary::make(slice);
    EXPECT_EQ(summary.appsOpened,
              (std::vector<WeekSummary::AppOpened>{{"B", 5}, {"E", 4}, {"A", 3}, {"C", 3}, {"D", 2}}));
}

TEST(WeekSummary, FromTheArchiveAtAMinuteStep) {
    test::TempDir dir;
    HistoryArchive archive(dir.path() / "History");
    for (int m = 0; m < 3; ++m) {
        const Date minute = at(30).adding(m * 60.0);
        // Mean and maximum differ on purpose: the traffic below comes from the mean, 3 * 100 * 60
        // = 18000, where the maximum would give twice that.
        ASSERT_TRUE(archive.record(std::map<Metric, MinuteValue>{{Metric::networkIn(), {100, 200}}}, minute));
        MinuteCulprits apps(minute);
        apps.cpu = {{"Compiler", 2}};
        // The path is handed over together with the culprits and has to come back out in the
        // summary's paths.
        ASSERT_TRUE(archive.record(apps, {{"Compiler", "/usr/bin/cc"}}));
    }
    ASSERT_TRUE(archive.record(event(31, Kind::slept, std::nullopt, 600.0)));
    // Compacting before the summary makes it read the stored form of the records, which all lie
    // within hours 30 and 31.
    ASSERT_EQ(archive.compact(nextMonday), 1);
    const auto summary = WeekSummary::make(archive, monday, nextMonday, GregorianCalendar::currentTimeZone());
    EXPECT_EQ(summary.minutes, 3);
    EXPECT_DOUBLE_EQ(summary.received, 3 * 100 * 60.0);
    // Three minutes at 2 stay 2: the CPU figure is an average over the minutes, not a sum like the
    // disk amount.
    EXPECT_EQ(summary.busiest.at(CulpritKind::cpu), (std::vector<Culprit>{{"Compiler", 2}}));
    EXPECT_EQ(summary.paths.at("Compiler"), "/usr/bin/cc");
    EXPECT_EQ(summary.sleeps, 1);
}

} // namespace
} // namespace tavrick
