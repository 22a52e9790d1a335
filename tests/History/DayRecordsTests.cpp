#include "History/HistoryDay.h"
#include "Support/Json.h"
#include "History/Culprits/HourCulprits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

// 2024-03-01 00:00:00 UTC.
const Date dayStart{730944000};

Date inDay(double seconds) { return dayStart.adding(seconds); }

MinuteCulprits minuteWith(Date date, std::vector<Culprit> cpu, std::vector<Culprit> memory = {},
                          std::vector<Culprit> disk = {}) {
    MinuteCulprits minute(date);
    minute.cpu = std::move(cpu);
    minute.memory = std::move(memory);
    minute.disk = std::move(disk);
    return minute;
}

TEST(HistoryDay, DayAndMinuteArithmeticIsUtc) {
    struct StartCase {
        double unix;
        double expected;
    };
    const std::vector<StartCase> starts = {
        {86400, 86400},          // 1970-01-02 00:00:00 is its own start
        {86399, 0},              // one second earlier
        {1709251200 + 86399.9, 1709251200},
        {-1, -86400},            // before 1970: floor, not truncation
        {-86400, -86400},
    };
    for (const auto& c : starts) EXPECT_EQ(HistoryDay::startOf(Date::fromUnix(c.unix)).unixSeconds(), c.expected) << c.unix;

    struct MinuteCase {
        double offset;
        std::int64_t expected;
    };
    const std::vector<MinuteCase> minutes = {
        {0, 0},
        {59.999, 0},
        {60, 1},
        {86399.9, 1439},
        {86400, 1440},   // not clamped
        {-0.5, -1},
        {-60, -1},
        {-60.5, -2},
    };
    for (const auto& c : minutes) EXPECT_EQ(HistoryDay::minuteOf(inDay(c.offset), dayStart), c.expected) << c.offset;
    EXPECT_EQ(HistoryDay::minuteOf(Date{NAN}, dayStart), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(HistoryDay::minuteOf(Date{INFINITY}, dayStart), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(HistoryDay::minuteOf(Date{-1e300}, dayStart), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(HistoryDay(dayStart).dateOfMinute(1439), inDay(1439 * 60));
}

TEST(HistoryDay, IsEmptyIgnoresPaths) {
    HistoryDay day(dayStart);
    EXPECT_TRUE(day.isEmpty());
    day.paths["Mail"] = "/usr/share/applications/mail.desktop";
    EXPECT_TRUE(day.isEmpty());
    day.events.push_back(HistoryEvent(inDay(1), Kind::alert));
    EXPECT_FALSE(day.isEmpty());
}

TEST(HistoryDay, MergeLaysTheOtherRecordOverThisOne) {
    const Metric cpu = Metric::cpuUser();
    const Metric gpu = Metric::gpu();
    const ConnectionFlow flowA{"A", "1.1.1.1", 443, std::nullopt, 10, 0};
    const ConnectionFlow flowB{"B", "2.2.2.2", 80, std::nullopt, 5, 5};
    const HistoryEvent early(inDay(10), Kind::slept);
    const HistoryEvent late(inDay(20), Kind::alert, "disk");

    HistoryDay block(dayStart);
    block.values[cpu] = {{5, {1, 2}}, {6, {4, 4}}};
    block.culprits[5] = minuteWith(inDay(300), {{"A", 1}, {"B", 2}});
    block.connections[5] = {flowA};
    block.paths = {{"A", "/a"}, {"B", "/b"}};
    block.events = {late, early}; // unsorted on purpose

    HistoryDay noEvents(dayStart);
    noEvents.values[cpu] = {{5, {7, 3}}};
    noEvents.values[gpu] = {{0, {0.5, 0.5}}};
    noEvents.culprits[5] = minuteWith(inDay(300), {{"C", 3}});
    noEvents.connections[5] = {flowB};
    noEvents.paths = {{"B", "/b2"}};

    HistoryDay merged = block;
    merged.merge(noEvents);
    // Minute 5 takes the other's value whole: (7, 3), no averaging, no max.
    EXPECT_EQ(merged.values[cpu], (std::map<std::int64_t, MinuteValue>{{5, {7, 3}}, {6, {4, 4}}}));
    EXPECT_EQ(merged.values[gpu], (std::map<std::int64_t, MinuteValue>{{0, {0.5, 0.5}}}));
    EXPECT_EQ(merged.culprits.at(5), noEvents.culprits.at(5));
    EXPECT_EQ(merged.connections.at(5), (std::vector<ConnectionFlow>{flowB}));
    EXPECT_EQ(merged.paths, (std::map<std::string, std::string>{{"A", "/a"}, {"B", "/b2"}}));
    // No events in the other record: the receiver's stay as they were.
    EXPECT_EQ(merged.events, (std::vector<HistoryEvent>{late, early}));
    EXPECT_EQ(merged.start, dayStart);

    HistoryDay withEvents(Date{0});
    withEvents.events = {late, HistoryEvent(inDay(5), Kind::darkWake)};
    merged.merge(withEvents);
    EXPECT_EQ(merged.events, (std::vector<HistoryEvent>{HistoryEvent(inDay(5), Kind::darkWake), early, late}));
    EXPECT_EQ(merged.start, dayStart);
}

TEST(HistoryDay, HoursRollUpByHandComputedNumbers) {
    HistoryDay day(dayStart);
    const Metric cpu = Metric::cpuUser();
    day.values[cpu] = {
        {0, {10, 15}}, {1, {20, 40}}, {59, {30, 30}}, // hour 0: mean 20, max 40
        {60, {5, 5}},                                  // hour 1
        {1439, {-2, -1}},                              // hour 23
    };
    day.values[Metric::fan(1)] = {{120, {1000, 1200}}, {121, {2000, 2000}}}; // hour 2: 1500, 2000

    day.culprits[0] = minuteWith(inDay(0), {{"A", 1.5}, {"B", 1}}, {{"A", 200}});
    day.culprits[1] = minuteWith(inDay(60), {{"A", 2.5}}, {{"A", 300}, {"C", 100}});
    day.culprits[61] = minuteWith(inDay(3660), {}, {}, {{"D", 1000}});
    day.paths = {{"A", "/a"}, {"C", "/c"}, {"D", "/d"}, {"Z", "/z"}};

    day.events = {HistoryEvent(inDay(10), Kind::slept), HistoryEvent(inDay(20), Kind::processStarted, "x"),
                  HistoryEvent(inDay(30), Kind::alert), HistoryEvent(inDay(40), Kind::processEnded, "x")};

    day.connections[0] = {{"A", "9.9.9.9", 443, std::nullopt, 100, 0}};
    day.connections[30] = {{"A", "9.9.9.9", 443, "dns.example", 50, 50}, {"B", "8.8.8.8", 53, std::nullopt, 1, 1}};
    day.connections[90] = {{"B", "8.8.8.8", std::nullopt, std::nullopt, 1, 1}};

    HistoryHours hours = day.hours();
    EXPECT_EQ(hours.start, dayStart);
    EXPECT_EQ(hours.values[cpu],
              (std::map<std::int64_t, MinuteValue>{{0, {20, 40}}, {1, {5, 5}}, {23, {-2, -1}}}));
    EXPECT_EQ(hours.values[Metric::fan(1)], (std::map<std::int64_t, MinuteValue>{{2, {1500, 2000}}}));

    ASSERT_EQ(hours.culprits.size(), 2u);
    const HourCulprits& first = hours.culprits.at(0);
    EXPECT_EQ(first.date, dayStart);
    EXPECT_EQ(first.minutes, 2);
    EXPECT_EQ(first.apps.date, dayStart);
    EXPECT_EQ(first.apps.cpu, (std::vector<Culprit>{{"A", 4.0}, {"B", 1}}));
    EXPECT_EQ(first.apps.memory, (std::vector<Culprit>{{"A", 300}, {"C", 100}}));
    const HourCulprits& second = hours.culprits.at(1);
    EXPECT_EQ(second.date, inDay(3600));
    EXPECT_EQ(second.minutes, 1);
    EXPECT_EQ(second.apps.disk, (std::vector<Culprit>{{"D", 1000}}));
    EXPECT_EQ(hours.paths, (std::map<std::string, std::string>{{"A", "/a"}, {"C", "/c"}, {"D", "/d"}}));

    EXPECT_EQ(hours.events, (std::vector<HistoryEvent>{HistoryEvent(inDay(10), Kind::slept),
                                                         HistoryEvent(inDay(30), Kind::alert)}));

    ASSERT_EQ(hours.connections.size(), 2u);
    EXPECT_EQ(hours.connections.at(0),
              (std::vector<ConnectionFlow>{{"A", "9.9.9.9", 443, "dns.example", 150, 50},
                                           {"B", "8.8.8.8", 53, std::nullopt, 1, 1}}));
    EXPECT_EQ(hours.connections.at(1), (std::vector<ConnectionFlow>{{"B", "8.8.8.8", std::nullopt, std::nullopt, 1, 1}}));
}

TEST(HistoryDay, HourWithoutCulpritsHasNoRecordAndNoPaths) {
    HistoryDay day(dayStart);
    day.paths = {{"A", "/a"}};
    day.values[Metric::gpu()] = {{0, {1, 1}}};
    HistoryHours hours = day.hours();
    EXPECT_TRUE(hours.culprits.empty());
    EXPECT_TRUE(hours.paths.empty());
}

TEST(HistoryDay, HourFlowsKeepTheLargestSixty) {
    HistoryDay day(dayStart);
    for (int i = 0; i < 70; ++i)
        day.connections[i % 60].push_back({"A", "10.0.0." + std::to_string(i), 443, std::nullopt, double(i), 0});
    auto flows = day.hours().connections.at(0);
    ASSERT_EQ(flows.size(), HistoryHours::flowsKept);
    EXPECT_EQ(flows.front().bytesIn, 69);
    EXPECT_EQ(flows.back().bytesIn, 10);
}

TEST(HourCulprits, RollUpTakesPeaksOfMemoryAndSumsOfTheRest) {
    std::vector<MinuteCulprits> minutes;
    MinuteCulprits a(Date{0});
    a.memory = {{"App", 200}};
    a.cpu = {{"App", 1.5}};
    a.energy = {{"App", 2}};
    a.network = {{"App", 100}};
    MinuteCulprits b(Date{60});
    b.memory = {{"App", 300}};
    b.cpu = {{"App", 2.5}};
    b.energy = {{"App", 3}};
    b.network = {{"Other", 500}};
    auto rolled = HourCulprits::rollUp({b, a}, Date{0});
    EXPECT_EQ(rolled.minutes, 2);
    EXPECT_EQ(rolled.date, Date{0});
    EXPECT_EQ(rolled.apps.date, Date{0});
    EXPECT_EQ(rolled.apps.memory, (std::vector<Culprit>{{"App", 300}}));
    EXPECT_EQ(rolled.apps.cpu, (std::vector<Culprit>{{"App", 4.0}}));
    EXPECT_EQ(rolled.apps.energy, (std::vector<Culprit>{{"App", 5}}));
    EXPECT_EQ(rolled.apps.network, (std::vector<Culprit>{{"Other", 500}, {"App", 100}}));
    EXPECT_TRUE(rolled.apps.disk.empty());

    MinuteCulprits many(Date{0});
    for (int i = 1; i <= 11; ++i) many.cpu.push_back({"App" + std::to_string(i), double(i)});
    auto cut = HourCulprits::rollUp({many}, Date{0});
    ASSERT_EQ(cut.apps.cpu.size(), HourCulprits::kept);
    EXPECT_EQ(cut.apps.cpu.front(), (Culprit{"App11", 11}));
    EXPECT_EQ(cut.apps.cpu.back(), (Culprit{"App2", 2}));

    EXPECT_EQ(HourCulprits::rollUp({}, Date{3600}).minutes, 0);
}

TEST(HourCulprits, JsonRoundTripsAndRequiresEveryKey) {
    MinuteCulprits apps(Date{3600});
    apps.cpu = {{"Mail", 1.5}};
    HourCulprits hour(Date{3600}, 12, apps);
    const char* text = R"({"date":3600,"minutes":12,"apps":{"d":3600,"c":[{"n":"Mail","v":1.5}],"m":[],"e":[],"k":[],"n":[]}})";
    EXPECT_EQ(json::write(hour.toJson()), text);
    EXPECT_EQ(HourCulprits::fromJson(json::parse(text)), hour);
    EXPECT_THROW(HourCulprits::fromJson(json::parse(R"({"date":3600,"apps":{}})")), DecodingError);
    EXPECT_THROW(HourCulprits::fromJson(json::parse(R"({"date":3600,"minutes":1})")), DecodingError);
}

} // namespace
} // namespace tavrick
