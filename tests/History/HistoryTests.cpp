/*
 * Checks how History turns single values and whole readings into raw points and minute means. An
 * appended value joins the raw points and, if its last argument is true, the open bucket of its
 * minute; a value from a different minute closes that bucket into the minute series and, when
 * asked for, into a queue that takeClosed empties. Restoring fills the minute series from saved
 * points, and recent joins both kinds of points for a time window. The tests share one fixed noon
 * as time zero, so results depend on no real clock.
 */
#include "History/History.h"
#include "Support/Json.h"

#include "Readings/SystemReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

// 2024-03-01 12:00:00 UTC, a whole minute.
constexpr double dayNoon = 730987200;

// The base is a whole minute, so the offset alone tells the minute: 0 to 59 is the first one, 60
// starts the next, and negative offsets lie before noon.
Date atSeconds(double seconds) { return Date{dayNoon + seconds}; }

// A series that takes the plain numbers the tests of the bucketing count
// with: a fan's speed.
const Metric speed = Metric::fan(1);

TEST(History, TenMinutesOfReadingsGiveRawPointsMinuteMeansAndClosedMinutesInOrder) {
    // CPU shares in steps of 1/2048, whose sums and means stay exact.
    const Metric cpuUser = Metric::cpuUser();
    // The step also keeps each share within 0 to 1, outside of which History drops it: the largest
    // value used here is 1000 / 2048, about 0.49, for user and 1198 / 2048, about 0.58, for
    // system.
    constexpr double step = 1.0 / 2048;
    History history;
    history.setKeepsClosed(true);
    std::vector<ClosedMinute> closed;
    for (int i = 0; i < 600; ++i) {
        SystemReading reading;
        reading.date = atSeconds(i);
        reading.interval = 1;
        CPUReading cpuPart;
        cpuPart.user = i * step;
        cpuPart.system = 2.0 * i * step;
        reading.cpu = cpuPart;
        MemoryReading memory;
        // The figure repeats every minute, from 1000 to 1059, so each closed minute must have the
        // mean 1029.5 and the maximum 1059.
        memory.used = 1000 + static_cast<std::uint64_t>(i % 60);
        reading.memory = memory;
        history.record(reading);
        // Taking the closed minutes empties the queue, so draining it after each reading collects
        // each minute once and keeps the order in which they closed.
        auto taken = history.takeClosed();
        closed.insert(closed.end(), taken.begin(), taken.end());
    }

    // 600 raw points: every second of the ten minutes.
    auto raw = history[cpuUser];
    ASSERT_EQ(raw.size(), 600u);
    EXPECT_EQ(raw.front(), (HistoryPoint{atSeconds(0), 0}));
    EXPECT_EQ(raw.back(), (HistoryPoint{atSeconds(599), 599 * step}));

    // Nine minutes closed; the tenth stays open until a value of the next
    // minute arrives. Means of 0...59 is 29.5, dated mid-minute.
    auto minutes = history.minuteSeries(cpuUser);
    ASSERT_EQ(minutes.size(), 9u);
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(minutes[m], (HistoryPoint{atSeconds(m * 60 + 30), (m * 60 + 29.5) * step}));
    // The open bucket holds the start of its minute, the sum, the count and the maximum. For
    // seconds 540 to 599 the sum is 540 * 60 + 1770 = 34170 steps, where 1770 is the sum of 0 to
    // 59.
    EXPECT_EQ(history.bucket(cpuUser),
              (History::Bucket{atSeconds(540), (540.0 * 60 + 1770) * step, 60, 599 * step}));

    // Closed minutes come per tick in the order the reading is recorded:
    // cpuUser, cpuSystem, memoryUsed for minute 0, then for minute 1, ...
    ASSERT_EQ(closed.size(), 27u);
    for (int m = 0; m < 9; ++m) {
        // A closed minute is dated at its start, while the point in the minute series is dated 30
        // seconds later, at the middle. Code that matches the two must allow for this shift.
        EXPECT_EQ(closed[3 * m], (ClosedMinute{Metric::cpuUser(), atSeconds(m * 60),
                                               {(m * 60 + 29.5) * step, (m * 60 + 59.0) * step}}));
        EXPECT_EQ(closed[3 * m + 1], (ClosedMinute{Metric::cpuSystem(), atSeconds(m * 60),
                                                   {2 * (m * 60 + 29.5) * step, 2 * (m * 60 + 59.0) * step}}));
        EXPECT_EQ(closed[3 * m + 2], (ClosedMinute{Metric::memoryUsed(), atSeconds(m * 60), {1029.5, 1059}}));
    }
    EXPECT_TRUE(history.takeClosed().empty());

    // The 601st second closes the tenth minute and drops the oldest raw point.
    history.append(cpuUser, 1000 * step, atSeconds(600), true);
    raw = history[cpuUser];
    // The raw series is capped at 600 points, so the new point pushes out the one from second 0.
    ASSERT_EQ(raw.size(), 600u);
    EXPECT_EQ(raw.front(), (HistoryPoint{atSeconds(1), step}));
    EXPECT_EQ(raw.back(), (HistoryPoint{atSeconds(600), 1000 * step}));
    EXPECT_EQ(history.minuteSeries(cpuUser).back(), (HistoryPoint{atSeconds(570), 569.5 * step}));
    auto last = history.takeClosed();
    // Only cpuUser got a value in the new minute. The buckets of cpuSystem and memoryUsed stay
    // open, because each series closes its minute on its own values and not by the clock.
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], (ClosedMinute{cpuUser, atSeconds(540), {569.5 * step, 599 * step}}));
}

TEST(History, PointsAndMinuteValuesAsJson) {
    HistoryPoint point{Date{731030370.5}, 0.25};
    EXPECT_EQ(json::write(point.toJson()), R"({"date":731030370.5,"value":0.25})");
    // Members are found by name, so their order in the text does not matter.
    EXPECT_EQ(HistoryPoint::fromJson(json::parse(R"({"value":0.25,"date":731030370.5})")), point);
    MinuteValue minute{1.5, 3};
    EXPECT_EQ(json::write(minute.toJson()), R"({"mean":1.5,"max":3})");
    EXPECT_EQ(MinuteValue::fromJson(json::parse(R"({"mean":1.5,"max":3})")), minute);
    // Both members are required and must be numbers; a missing one, a null or a number written as
    // text throws instead of falling back to zero.
    for (const char* broken : {R"({"date":1})", R"({"value":1})", R"({"date":null,"value":1})", R"({"date":1,"value":"1"})"})
        EXPECT_THROW(HistoryPoint::fromJson(json::parse(broken)), DecodingError) << broken;
    for (const char* broken : {R"({"mean":1})", R"({"max":1})", R"([1,2])"})
        EXPECT_THROW(MinuteValue::fromJson(json::parse(broken)), DecodingError) << broken;
    // Infinity has no JSON form, so writing such a point throws.
    EXPECT_THROW(json::write(HistoryPoint{Date{1}, INFINITY}.toJson()), EncodingError);
}

TEST(History, AbsentAndNonFiniteValuesChangeNothing) {
    History history;
    history.setKeepsClosed(true);
    // An absent value stands for something not measured. It is skipped like NaN and the
    // infinities, since a single one of those in a bucket would spoil the sum, and with it the
    // mean, of the whole minute.
    for (std::optional<double> value : {std::optional<double>(), std::optional<double>(NAN),
                                        std::optional<double>(INFINITY), std::optional<double>(-INFINITY)})
        history.append(speed, value, atSeconds(0), true);
    // A date that is not a number is refused as well, as it belongs to no minute.
    history.append(speed, 1, Date{NAN}, true);
    EXPECT_TRUE(history[speed].empty());
    EXPECT_FALSE(history.bucket(speed));
    // Refused values must not leave an empty series behind either.
    EXPECT_TRUE(history.series().empty());
    EXPECT_TRUE(history.takeClosed().empty());
}

// A figure no machine measures, for its series' quantity, is kept out of
// the raw points, the minutes and a restored day alike: it would scale every
// chart of the series to itself.
TEST(History, ValuesOutsideTheirSeriesRangeAreKeptOut) {
    History history;
    history.setKeepsClosed(true);
    // This is about 9.2e18, half of the largest unsigned 64-bit number: the size of rate that
    // results when a counter difference wraps below zero and is divided by two seconds.
    const double wrappedRate = 18446744073709551615.0 / 2;
    history.append(Metric::cpuUser(), 1.5, atSeconds(0), true);
    history.append(Metric::cpuUser(), -0.2, atSeconds(1), true);
    history.append(Metric::networkIn(), wrappedRate, atSeconds(0), true);
    history.append(Metric::temperature(SensorGroup::cpu), 1e300, atSeconds(0), true);
    EXPECT_TRUE(history.series().empty());
    EXPECT_FALSE(history.bucket(Metric::networkIn()));

    // The range depends on the metric: a CPU share may be exactly 1, and battery power may be
    // negative, while a share or a disk rate below zero is dropped.
    history.append(Metric::cpuUser(), 1, atSeconds(2), true);
    history.append(Metric::networkIn(), 1e9, atSeconds(2), true);
    history.append(Metric::batteryPower(), -12.5, atSeconds(2), true);
    EXPECT_EQ(history[Metric::cpuUser()], (std::vector<HistoryPoint>{{atSeconds(2), 1}}));
    EXPECT_EQ(history[Metric::networkIn()], (std::vector<HistoryPoint>{{atSeconds(2), 1e9}}));
    EXPECT_EQ(history[Metric::batteryPower()].size(), 1u);

    // Restored points pass the same range check one by one, so the bad neighbours are dropped and
    // the 5e6 between them stays.
    history.restore({{Metric::diskRead(), {{atSeconds(-120), 1e300}, {atSeconds(-60), 5e6}, {atSeconds(-30), -1}}}},
                    atSeconds(0));
    EXPECT_EQ(history.minuteSeries(Metric::diskRead()), (std::vector<HistoryPoint>{{atSeconds(-60), 5e6}}));
}

TEST(History, MinuteExampleClosesOnTheFirstValueOfAnotherMinute) {
    History history;
    history.setKeepsClosed(true);
    history.append(speed, 1, atSeconds(10), true);
    history.append(speed, 3, atSeconds(50), true);
    // Second 65 lies in the next minute, so the bucket with 1 and 3 closes with mean 2 and maximum
    // 3, and 5 opens a new bucket with a count of 1.
    history.append(speed, 5, atSeconds(65), true);
    EXPECT_EQ(history.minuteSeries(speed), (std::vector<HistoryPoint>{{atSeconds(30), 2}}));
    EXPECT_EQ(history.takeClosed(), (std::vector<ClosedMinute>{{speed, atSeconds(0), {2, 3}}}));
    EXPECT_EQ(history.bucket(speed), (History::Bucket{atSeconds(60), 5, 1, 5}));
}

TEST(History, EarlierMinuteClosesTheBucketToo) {
    History history;
    history.append(speed, 4, atSeconds(125), true);
    history.append(speed, 6, atSeconds(10), true);  // clock set back
    // Any change of minute closes the bucket, forwards or backwards. This value returns to the
    // minute of the first one but starts a new bucket, as the first was closed when the clock went
    // back.
    history.append(speed, 8, atSeconds(130), true);
    auto minutes = history.minuteSeries(speed);
    ASSERT_EQ(minutes.size(), 2u);
    // The series keeps the order of closing, not of dates: the point at 150 comes before the one
    // at 30. Code that reads a minute series cannot count on rising dates after a clock change.
    EXPECT_EQ(minutes[0], (HistoryPoint{atSeconds(150), 4}));
    EXPECT_EQ(minutes[1], (HistoryPoint{atSeconds(30), 6}));
}

TEST(History, RawOnlyAppendLeavesTheBucketAlone) {
    History history;
    history.setKeepsClosed(true);
    history.append(speed, 4, atSeconds(1), true);
    // Second 100 lies in another minute, yet the bucket from second 0 stays open and unchanged,
    // because a raw-only value never reaches the bucket logic.
    history.append(speed, 9, atSeconds(100), false);
    EXPECT_EQ(history.bucket(speed), (History::Bucket{atSeconds(0), 4, 1, 4}));
    EXPECT_EQ(history[speed].size(), 2u);
    EXPECT_TRUE(history.takeClosed().empty());
    EXPECT_TRUE(history.minuteSeries(speed).empty());
}

TEST(History, NegativeValueOpensBucketWithThatMax) {
    History history;
    history.append(Metric::batteryPower(), -7.5, atSeconds(0), true);
    // The maximum starts from the first value. Starting it from 0 would report 0 for a battery
    // that only discharged.
    EXPECT_EQ(history.bucket(Metric::batteryPower())->max, -7.5);
}

TEST(History, ClosedMinutesAreOnlyKeptWhenAsked) {
    History history;
    history.append(speed, 1, atSeconds(0), true);
    history.append(speed, 1, atSeconds(60), true);
    // Without setKeepsClosed nothing is queued, so a caller that never takes closed minutes does
    // not pile them up; the minute series is filled all the same.
    EXPECT_TRUE(history.takeClosed().empty());
    EXPECT_EQ(history.minuteSeries(speed).size(), 1u);
}

TEST(History, MinuteSeriesKeepsOneDay) {
    History history;
    // There are 1442 values, one per minute. The last minute stays open, so 1441 close, and the
    // cap of 1440 drops the oldest, the one with value 0.
    for (int m = 0; m <= 1441; ++m) history.append(speed, m, atSeconds(m * 60.0), true);
    auto minutes = history.minuteSeries(speed);
    ASSERT_EQ(minutes.size(), 1440u);
    EXPECT_EQ(minutes.front().value, 1);
    EXPECT_EQ(minutes.back().value, 1440);
}

TEST(History, RecentJoinsMinuteMeansAndRawPoints) {
    History history;
    std::map<Metric, std::vector<HistoryPoint>> restored = {
        {speed, {{atSeconds(-3570), 1}, {atSeconds(-1770), 2}, {atSeconds(-30), 3}, {atSeconds(30), 4}}}};
    // Restoring as of second 60 keeps the point at second 30, which would otherwise count as later
    // than now. The calls below need it to show where a window ends and where raw points take
    // over.
    history.restore(restored, atSeconds(60));

    // Without raw points: minute points in [now - window, now).
    EXPECT_EQ(history.recent(speed, 3600, atSeconds(30)),
              (std::vector<HistoryPoint>{{atSeconds(-3570), 1}, {atSeconds(-1770), 2}, {atSeconds(-30), 3}}));

    // These are raw only, so no bucket closes and the minute series stays as restored. From here
    // on the point at second 30 is left out, because it is not before the first raw point at 0.
    history.append(speed, 10, atSeconds(0), false);
    history.append(speed, 11, atSeconds(5), false);
    history.append(speed, 12, atSeconds(500), false);
    // Minute points before the first raw point, then every raw point from the
    // window's start on, with no upper bound at now.
    EXPECT_EQ(history.recent(speed, 1800, atSeconds(20)),
              (std::vector<HistoryPoint>{{atSeconds(-1770), 2}, {atSeconds(-30), 3}, {atSeconds(0), 10}, {atSeconds(5), 11}, {atSeconds(500), 12}}));
    // Window starting between raw points.
    EXPECT_EQ(history.recent(speed, 16, atSeconds(20)), (std::vector<HistoryPoint>{{atSeconds(5), 11}, {atSeconds(500), 12}}));
    // Window starting after the last raw point: nothing raw, and no minutes
    // either (they all lie before the first raw point).
    EXPECT_TRUE(history.recent(speed, 10, atSeconds(600)).empty());
    // Asking for a series that was never recorded gives an empty list, not an error.
    EXPECT_TRUE(history.recent(Metric::fan(2), 10, atSeconds(600)).empty());
}

TEST(History, RestoreKeepsTheLastDayAndDropsSwapFractions) {
    History history;
    const Date now = atSeconds(0);
    std::vector<HistoryPoint> many;
    // The 2000 points are 40 seconds apart and reach back 79960 seconds, less than a day. Thus the
    // count cap does the trimming here and not the age: the oldest 560 go and value 560 becomes
    // the first.
    for (int i = 0; i < 2000; ++i) many.push_back({atSeconds(-1999.0 * 40 + i * 40), double(i)});
    std::map<Metric, std::vector<HistoryPoint>> given = {
        {speed, {{atSeconds(-86401), 1}, {atSeconds(-86400), 2}, {atSeconds(0), 3}, {atSeconds(1), 4}}},
        {Metric::swapUsed(), {{atSeconds(-10), 0.5}, {atSeconds(-9), 0}, {atSeconds(-8), 1}, {atSeconds(-7), 0.999}}},
        {Metric::fan(2), many},
        {Metric::diskRead(), {{atSeconds(-90000), 1}}},
    };
    history.append(Metric::memoryUsed(), 5, atSeconds(-100), true);
    history.restore(given, now);
    // Both ends of the day are included: a point exactly 86400 seconds old and one dated now stay,
    // while one second beyond either end is dropped.
    EXPECT_EQ(history.minuteSeries(speed), (std::vector<HistoryPoint>{{atSeconds(-86400), 2}, {atSeconds(0), 3}}));
    EXPECT_EQ(history.minuteSeries(Metric::swapUsed()), (std::vector<HistoryPoint>{{atSeconds(-9), 0}, {atSeconds(-8), 1}}));
    auto gpu = history.minuteSeries(Metric::fan(2));
    ASSERT_EQ(gpu.size(), 1440u);
    EXPECT_EQ(gpu.front().value, 560);
    EXPECT_EQ(gpu.back().value, 1999);
    // A metric given with nothing in range ends with an empty per-minute series.
    auto all = history.minutes();
    ASSERT_TRUE(all.contains(Metric::diskRead()));
    EXPECT_TRUE(all.at(Metric::diskRead()).empty());
    // Raw series and buckets are left alone.
    EXPECT_EQ(history[Metric::memoryUsed()].size(), 1u);
    EXPECT_TRUE(history.bucket(Metric::memoryUsed()));
    // The only memoryUsed minute is still open, so it has no minute series yet, unlike diskRead,
    // which got an empty one from the restore.
    EXPECT_FALSE(all.contains(Metric::memoryUsed()));
}

// A watched machine can name new series at every reading and every day:
// past the ceiling, values and minutes of new series are dropped, while the
// series already held go on.
TEST(History, SeriesPastTheCeilingAreNotHeld) {
    History history;
    // Raw-only values are enough to take up a place, so these distinct names fill the ceiling
    // exactly.
    for (std::size_t i = 0; i < History::maxSeries; ++i)
        history.append(Metric::volumeAvailable("/v/" + std::to_string(i)), 1, atSeconds(0), false);
    history.append(Metric::volumeAvailable("/late"), 1, atSeconds(0), true);
    history.restore({{Metric::volumeTotal("/late"), {{atSeconds(-60), 1}}}}, atSeconds(0));
    EXPECT_TRUE(history[Metric::volumeAvailable("/late")].empty());
    EXPECT_FALSE(history.minutes().contains(Metric::volumeTotal("/late")));
    EXPECT_EQ(history.series().size(), History::maxSeries);
    history.append(Metric::volumeAvailable("/v/0"), 2, atSeconds(1), false);
    // This metric has raw points but no minutes yet. It already holds a place, so the restore may
    // add its minute series although the ceiling is reached.
    history.restore({{Metric::volumeAvailable("/v/1"), {{atSeconds(-60), 1}}}}, atSeconds(1));
    EXPECT_EQ(history[Metric::volumeAvailable("/v/0")].size(), 2u);
    EXPECT_EQ(history.minuteSeries(Metric::volumeAvailable("/v/1")).size(), 1u);
}

TEST(History, RecordTakesEveryPartOfAReading) {
    SystemReading reading;
    reading.date = atSeconds(5);
    reading.interval = 2;
    CPUReading cpuPart;
    cpuPart.user = 0.25;
    cpuPart.system = 0.125;
    // The three clusters cover the choice of frequency: E has only a requested one and records
    // 1200, P has both and records the delivered 1800 instead of 2000, and X has none and records
    // nothing.
    cpuPart.clusters = {ClusterReading{}, ClusterReading{}, ClusterReading{}};
    cpuPart.clusters[0].name = "E";
    cpuPart.clusters[0].usage = 0.5;
    cpuPart.clusters[0].requestedMHz = 1200;
    cpuPart.clusters[1].name = "P";
    cpuPart.clusters[1].requestedMHz = 2000;
    cpuPart.clusters[1].deliveredMHz = 1800;
    cpuPart.clusters[2].name = "X";
    cpuPart.cores = {CoreUsage{}, CoreUsage{}};
    cpuPart.cores[0].id = 0;
    cpuPart.cores[0].user = 0.5;
    cpuPart.cores[0].system = 0.25;
    // The id differs from the position in the list, so the expected coreSystem(5) proves that
    // series are keyed by id.
    cpuPart.cores[1].id = 5;
    // A bad user share must not take the valid system share of the same core with it.
    cpuPart.cores[1].user = NAN;
    cpuPart.cores[1].system = 0.75;
    reading.cpu = cpuPart;
    GPUReading gpu;
    gpu.utilization = 0.3;
    reading.gpu = gpu;
    MemoryReading memory;
    memory.used = 8ull << 30;
    memory.swapUsed = 1024;
    // Memory pressure is recorded as the part that is not available: 1 - 0.25 = 0.75.
    memory.available = 0.25;
    reading.memory = memory;
    NetworkReading network;
    network.interfaces = {InterfaceReading{}};
    network.interfaces[0].receivedPerSecond = 100;
    network.interfaces[0].sentPerSecond = 50;
    reading.network = network;
    DiskReading disk1;
    disk1.readBytesPerSecond = 10;
    disk1.writeBytesPerSecond = 20;
    DiskReading disk2;
    disk2.readBytesPerSecond = 1;
    disk2.writeBytesPerSecond = 2;
    // Disks share one pair of series, so their rates are added up: 10 + 1 = 11 read and 20 + 2 =
    // 22 written.
    reading.disks = std::vector<DiskReading>{disk1, disk2};
    PowerReading power;
    power.cpu = 3;
    power.soc = 4;
    power.system = 9;
    reading.power = power;
    BatteryReading battery;
    battery.charge = 0.8;
    // Yes or no becomes a number so that it fits a series: 0 here, as no external power is
    // connected.
    battery.externalPower = false;
    battery.watts = -6;
    battery.health = 0.9;
    battery.cycles = 120;
    battery.maxCapacity = 4500;
    reading.battery = battery;
    VolumeReading root;
    root.url = "file:///";
    root.total = 1000;
    root.available = 250;
    VolumeReading usb;
    // The series is named by the path, not the URL: the percent escape is decoded and the trailing
    // slash removed, while the root volume keeps its single slash.
    usb.url = "file:///media/my%20disk/";
    usb.total = 64;
    usb.available = 32;
    reading.volumes = std::vector<VolumeReading>{root, usb};
    AccessoryBattery buds;
    // The tab becomes a space in the metric name, which is why the expected key is Buds Pro.
    buds.name = "Buds\tPro";
    buds.parts = {AccessoryBattery::Part{"Left", 0.5, false}, AccessoryBattery::Part{"Case", 1, true}};
    reading.accessories = std::vector<AccessoryBattery>{buds};
    SensorsReading sensors;
    // Of the two temperatures in each group the first is recorded, so 61 and 31 are expected, not
    // 50 and 30.
    sensors.groups = {SensorGroupReading{SensorGroup::cpu, 61, 50, 4}, SensorGroupReading{SensorGroup::battery, 31, 30, 1}};
    sensors.fans = {FanReading{1, 1800, {}, {}, {}}};
    reading.sensors = sensors;

    History history;
    history.record(reading);

    // NAN marks a metric that must be absent: cluster P was given no usage, so it may have a
    // frequency but no usage series.
    const std::map<Metric, double> expected = {
        {Metric::cpuUser(), 0.25},
        {Metric::cpuSystem(), 0.125},
        {Metric::cluster("E"), 0.5},
        {Metric::clusterFrequency("E"), 1200},
        {Metric::cluster("P"), NAN},
        {Metric::clusterFrequency("P"), 1800},
        {Metric::coreUser(0), 0.5},
        {Metric::coreSystem(0), 0.25},
        {Metric::coreSystem(5), 0.75},
        {Metric::gpu(), 0.3},
        {Metric::memoryPressure(), 0.75},
        {Metric::memoryUsed(), 8589934592.0},
        {Metric::swapUsed(), 1024},
        {Metric::networkIn(), 100},
        {Metric::networkOut(), 50},
        {Metric::diskRead(), 11},
        {Metric::diskWrite(), 22},
        {Metric::systemPower(), 9},
        {Metric::socPower(), 4},
        {Metric::cpuPower(), 3},
        {Metric::batteryCharge(), 0.8},
        {Metric::batteryPlugged(), 0},
        {Metric::batteryPower(), -6},
        {Metric::batteryHealth(), 0.9},
        {Metric::batteryCycles(), 120},
        {Metric::batteryCapacity(), 4500},
        {Metric::volumeAvailable("/"), 250},
        {Metric::volumeTotal("/"), 1000},
        {Metric::volumeAvailable("/media/my disk"), 32},
        {Metric::volumeTotal("/media/my disk"), 64},
        {Metric::accessoryCharge("Buds Pro", "Left"), 0.5},
        {Metric::accessoryCharge("Buds Pro", "Case"), 1},
        {Metric::temperature(SensorGroup::cpu), 61},
        {Metric::temperature(SensorGroup::battery), 31},
        {Metric::fan(1), 1800},
    };
    auto series = history.series();
    std::map<Metric, double> got;
    for (const auto& [metric, points] : series) {
        ASSERT_EQ(points.size(), 1u);
        // Each point carries the date of the reading, so all series of one reading line up.
        EXPECT_EQ(points[0].date, atSeconds(5));
        got[metric] = points[0].value;
    }
    std::size_t present = 0;
    for (const auto& [metric, value] : expected) {
        SCOPED_TRACE(json::write(metric.toJson()));
        if (std::isnan(value)) {
            EXPECT_FALSE(got.contains(metric));
            continue;
        }
        ++present;
        ASSERT_TRUE(got.contains(metric));
        EXPECT_DOUBLE_EQ(got.at(metric), value);
    }
    // Comparing the counts catches series that nobody listed, such as one for cluster X or for the
    // user share of core 5.
    EXPECT_EQ(got.size(), present);
    // Per-core values go to the raw series only.
    EXPECT_FALSE(history.bucket(Metric::coreUser(0)));
    EXPECT_TRUE(history.bucket(Metric::cpuUser()));
}

TEST(History, RecordSkipsNetworkWithoutIntervalAndDisksWhenNone) {
    SystemReading reading;
    reading.date = atSeconds(0);
    // A rate needs elapsed time, so with an interval of 0 no network values are recorded. An empty
    // disk list likewise gives no series, where adding up nothing would have recorded a false 0.
    reading.interval = 0;
    reading.network = NetworkReading{};
    reading.disks = std::vector<DiskReading>{};
    reading.volumes = std::vector<VolumeReading>{};
    History history;
    history.record(reading);
    EXPECT_TRUE(history.series().empty());
}

} // namespace
} // namespace tavrick
