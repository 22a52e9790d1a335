/*
 * Checks two passes over remote data: trimmed, which thins a long process list to the rows that
 * stand out by some measure, and bounded, which holds lists, texts and numbers to fixed ceilings.
 * A test builds an oversized or odd value, passes it through RemoteWire and compares what comes
 * back with the input or with worked-out limits. No connection is involved and no state passes
 * from one test to the next. Inputs are often just one item over a ceiling, so that the expected
 * size pins the limit exactly. What happens to bad content differs by type: a chart point is
 * dropped, a culprit's value is replaced, and an oversized path map is emptied.
 */
#include "Remote/RemoteLimits.h"

#include "RemoteSamples.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::inf;
using tavrick::test::nan;

// The reading must have a process list, as it is dereferenced unchecked. The pids come out in list
// order, so comparing two results compares both the members and their order.
std::vector<std::int32_t> pids(const SystemReading& reading) {
    std::vector<std::int32_t> out;
    for (const auto& p : reading.processes->processes) out.push_back(p.pid);
    return out;
}

TEST(RemoteTrim, SixtyProcessesStayWhole) {
    auto reading = test::sampleReading(60);
    EXPECT_EQ(pids(RemoteWire::trimmed(reading)), pids(reading));
    // A reading without a process list comes back without one, not with an empty list.
    SystemReading none(Date{0}, 1);
    EXPECT_FALSE(RemoteWire::trimmed(none).processes);
}

TEST(RemoteTrim, ManyProcessesKeepTheUnionOfTheRankingsInOrder) {
    SystemReading reading(Date{0}, 1);
    ProcessesReading rows;
    // 200 quiet processes; a few stand out by one measure each.
    for (int i = 0; i < 200; ++i) {
        ProcessUsage p;
        // Pids rise with the index, so row 150 has pid 1150, and a sorted list of pids proves that
        // the original order was kept.
        p.pid = 1000 + i;
        p.name = "quiet";
        p.cpu = 0;
        // The quiet rows tie on each measure, so none of them has a better claim to a place than
        // another; just the five rows changed below are sure to be kept.
        p.memory = 10;
        rows.processes.push_back(p);
    }
    rows.processes[150].cpu = 2.0;                 // kept for CPU
    rows.processes[151].memory = 1ull << 33;       // kept for memory, nothing else set
    rows.processes[152].watts = 3.0;               // kept for watts
    rows.processes[153].diskWritePerSecond = 1e9;  // kept for disk
    rows.processes[154].gpu = 0.5;                 // kept for GPU
    // Neither total matches the 200 rows, so the checks below show that trimming carries both over
    // instead of counting the rows that are left.
    rows.count = 250;
    rows.threads = 999;
    reading.processes = rows;
    auto trimmed = RemoteWire::trimmed(reading);
    auto kept = pids(trimmed);
    // One process can stand out by several measures, so the size of the union varies and just its
    // upper bound is checked.
    EXPECT_LE(kept.size(), 85u);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));  // the reading's order
    for (int pid : {1150, 1151, 1152, 1153, 1154})
        EXPECT_NE(std::find(kept.begin(), kept.end(), pid), kept.end()) << pid;
    EXPECT_EQ(trimmed.processes->count, 250);
    EXPECT_EQ(trimmed.processes->threads, 999);
    EXPECT_TRUE(trimmed.cpu == reading.cpu);

    // With 60 rows staying whole, 61 is the shortest list that gets trimmed.
    auto busy = test::sampleReading(61);
    auto busyKept = pids(RemoteWire::trimmed(busy));
    EXPECT_LT(busyKept.size(), 61u);
    EXPECT_GE(busyKept.size(), 30u);
}

TEST(RemoteBound, ReadingListsHaveCeilings) {
    // The lists changed here are one item over their ceilings, so 401 processes become 400, 17
    // fans 16, 513 cores 512, 65 volumes 64 and 33 accessories 32.
    auto reading = test::sampleReading(401);
    reading.sensors->fans.resize(17);
    reading.cpu->cores.resize(513);
    // front() needs the sample to hold at least one volume; the added entries are copies of it.
    reading.volumes->resize(65, reading.volumes->front());
    AccessoryBattery accessory;
    accessory.name = "Keyboard";
    reading.accessories = std::vector<AccessoryBattery>(33, accessory);
    // U+202E turns the direction of the text after it, which can make a name read as another. Both
    // it and the line break must go, and the letters close up.
    reading.processes->processes[0].name = "evil\u202Ename\n";
    auto bounded = RemoteWire::bounded(reading);
    EXPECT_EQ(bounded.processes->processes.size(), 400u);
    // The last row kept is the input's row 399: the ceiling cuts off the tail, whereas trimmed
    // picks rows by how they rank.
    EXPECT_EQ(bounded.processes->processes.back().pid, reading.processes->processes[399].pid);
    EXPECT_EQ(bounded.sensors->fans.size(), 16u);
    EXPECT_EQ(bounded.cpu->cores.size(), 512u);
    EXPECT_EQ(bounded.volumes->size(), 64u);
    EXPECT_EQ(bounded.accessories->size(), 32u);
    EXPECT_EQ(bounded.processes->processes[0].name, "evilname");
    EXPECT_FALSE(bounded.battery);
}

TEST(RemoteBound, HelloTextsAreCut) {
    auto hello = test::sampleHello();
    // Each text is over its limit: the name goes from 70 letters to 64, the version from 40 to 32,
    // and the 20 features of 40 letters to 16 of 32.
    hello.name = std::string(70, 'a');
    hello.version = std::string(40, 'v');
    hello.features = std::vector<std::string>(20, std::string(40, 'f'));
    auto bounded = RemoteWire::bounded(hello);
    EXPECT_EQ(bounded.name, std::string(64, 'a'));
    EXPECT_EQ(bounded.version, std::string(32, 'v'));
    ASSERT_EQ(bounded.features->size(), 16u);
    EXPECT_EQ(bounded.features->front(), std::string(32, 'f'));
    EXPECT_EQ(bounded.facts, hello.facts);

    // Unwanted characters are removed from the middle as well as from the ends, and nothing is put
    // in their place.
    hello.name = "\u202EStu\ndio\u0007";
    EXPECT_EQ(RemoteWire::bounded(hello).name, "Studio");
    // The version is cut by user-perceived characters: an accented letter
    // written as two scalars counts once.
    hello.version = std::string();
    for (int i = 0; i < 40; ++i) hello.version += "e\u0301";
    // In UTF-8 the e takes one byte and U+0301 two, so 32 kept characters make 96 bytes. A cut by
    // bytes would give a different size.
    EXPECT_EQ(RemoteWire::bounded(hello).version.size(), 32u * 3);
    // An absent feature list stays absent rather than turning into an empty one.
    hello.features.reset();
    EXPECT_FALSE(RemoteWire::bounded(hello).features);
}

// The version and the features are texts a peer chose: they lose their
// control characters and are cut, however long, like a name; a character
// made of endless combining marks is cut too.
TEST(RemoteBound, HelloVersionAndFeaturesAreCleanedAndCutWhateverTheirLength) {
    auto hello = test::sampleHello();
    // These 200,001 bytes are a single user-perceived character, so a limit of 32 characters alone
    // would let them all through.
    const std::string marks = [] {
        std::string text = "e";
        for (int i = 0; i < 100000; ++i) text += "\u0301";
        return text;
    }();
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    // Cleaning comes before cutting: without the bell, 2.0 and 29 x make up the 32 characters. The
    // marks are cut to the e and 127 whole marks, 128 code points in 255 bytes, so no two-byte
    // mark is split.
    const Case cases[] = {
        {"400 KB with a bell", "2.0\u0007" + std::string(400000, 'x'), "2.0" + std::string(29, 'x')},
        {"line breaks and direction marks", "\u202E1.\n2\r", "1.2"},
        {"one letter of 100,000 marks", marks, marks.substr(0, 1 + 127 * 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hello.version = c.text;
        hello.features = std::vector<std::string>(20, c.text);
        const RemoteHello bounded = RemoteWire::bounded(hello);
        EXPECT_EQ(bounded.version, c.kept);
        ASSERT_EQ(bounded.features->size(), 16u);
        EXPECT_EQ(bounded.features->back(), c.kept);
    }
}

TEST(RemoteBound, MinuteCulpritsKeepFiveAndTheirValues) {
    MinuteCulprits culprits(Date{60});
    // Eight entries are cut to the first five, and the tab is taken out of each name, so the first
    // becomes App0.
    for (int i = 0; i < 8; ++i) culprits.cpu.push_back(Culprit{"App\t" + std::to_string(i), i == 0 ? inf : 1.0});
    culprits.memory.push_back(Culprit{std::string(200, 'm'), 5});
    auto bounded = RemoteWire::bounded(culprits);
    ASSERT_EQ(bounded.cpu.size(), 5u);
    EXPECT_EQ(bounded.cpu[0].name, "App0");
    // Minute culprits keep their values as given, even an infinite one. The same Culprit type
    // inside a history slice does have its values limited.
    EXPECT_TRUE(std::isinf(bounded.cpu[0].value));
    EXPECT_EQ(bounded.memory[0].name, std::string(128, 'm'));
    EXPECT_EQ(bounded.date, Date{60});
}

TEST(RemoteBound, SliceStepsAndSeries) {
    // The step is held between 60 and 86400: 10 rises to 60, 1e9 falls to 86400 and 300 stays. NaN
    // needs care because comparisons with it are false, so a plain minimum and maximum could let
    // it through; it becomes 60.
    const std::pair<double, double> steps[] = {{10, 60}, {1e9, 86400}, {nan, 60}, {300, 300}, {-inf, 60}};
    for (auto [given, expected] : steps) {
        HistorySlice slice(Date{0}, Date{100}, given);
        EXPECT_EQ(RemoteWire::bounded(slice).step, expected) << given;
    }
    HistorySlice slice(Date{0}, Date{100}, 60);
    // Fan 63 is the last index accepted. Fan 64 loses its whole series, although its point is the
    // same as the other's.
    slice.values[Metric::fan(63)] = {HistoryPoint{Date{1}, 1}};
    slice.values[Metric::fan(64)] = {HistoryPoint{Date{1}, 1}};
    std::vector<HistoryPoint> long_(3001, HistoryPoint{Date{2}, 5});
    long_[1] = HistoryPoint{Date{3}, inf};
    long_[2] = HistoryPoint{Date{4}, 2e15};
    long_[3] = HistoryPoint{Date{5}, -2e15};
    long_[4] = HistoryPoint{Date{6}, 1e12};
    slice.maxima[Metric::networkIn()] = long_;
    auto bounded = RemoteWire::bounded(slice);
    EXPECT_TRUE(bounded.values.count(Metric::fan(63)));
    EXPECT_FALSE(bounded.values.count(Metric::fan(64)));
    // The order of the steps shows in the size: cutting 3001 points to 3000 and then dropping
    // three leaves 2997, while filtering first would leave 2998.
    const auto& points = bounded.maxima.at(Metric::networkIn());
    // 3000 taken; the infinite one, and the two no link carries, dropped.
    EXPECT_EQ(points.size(), 2997u);
    // Input points 1 to 3 were dropped, so point 4 moves up to index 1; the points left keep their
    // order.
    EXPECT_EQ(points[1], (HistoryPoint{Date{6}, 1e12}));
    EXPECT_TRUE(RemoteWire::keepsMetric(Metric::cpuUser()));

    HistorySlice many(Date{0}, Date{100}, 60);
    // These series hold no points, yet 512 of them stay: the size counts entries in the map, not
    // data.
    for (int i = 0; i < 600; ++i) many.values[Metric::coreUser(i)] = {};
    EXPECT_EQ(RemoteWire::bounded(many).values.size(), 512u);
}

// Each series is held to its metric's range, as this machine's history is:
// a value no machine measures never reaches a chart to scale it.
TEST(RemoteBound, SliceSeriesAndDaysKeepOnlyWhatTheirMetricCanBe) {
    struct Case {
        Metric metric;
        double value;
        bool kept;
    };
    // The range belongs to the metric, not to the number: -40 is kept for battery power but not
    // for system power, and 5e17 is kept for free volume space while 2e15 is too much for used
    // memory.
    const Case cases[] = {
        {Metric::cpuUser(), 0.5, true},
        {Metric::cpuUser(), 1.5, false},
        {Metric::cpuUser(), 1e15, false},
        {Metric::temperature(SensorGroup::cpu), 61, true},
        {Metric::temperature(SensorGroup::cpu), 1e17, false},
        {Metric::systemPower(), -40, false},
        {Metric::batteryPower(), -40, true},
        {Metric::memoryUsed(), 2e15, false},
        {Metric::networkIn(), 1e17, false},
        {Metric::networkIn(), 3e6, true},
        {Metric::volumeAvailable("/"), 5e17, true},
        {Metric::volumeAvailable("/"), 1e19, false},
        {Metric::fan(1), 1e15, false},
        {Metric::internetLatency(), -0.02, false},
    };
    for (const Case& c : cases) {
        HistorySlice slice(Date{0}, Date{600}, 60);
        // The NaN point goes in each case, so a kept value leaves one point and a refused value
        // leaves none.
        slice.values[c.metric] = {HistoryPoint{Date{30}, c.value}, HistoryPoint{Date{90}, nan}};
        slice.maxima[c.metric] = slice.values[c.metric];
        const auto bounded = RemoteWire::bounded(slice);
        const std::vector<HistoryPoint> expected =
            c.kept ? std::vector<HistoryPoint>{{Date{30}, c.value}} : std::vector<HistoryPoint>{};
        // The subtraction gives the case's index because c refers into the array; with a copy of
        // the case it would be meaningless.
        const std::string which = "case " + std::to_string(&c - cases);
        // at() throws on a missing key, so a series that loses all its points must still keep its
        // entry, with an empty list.
        EXPECT_EQ(bounded.values.at(c.metric), expected) << which;
        EXPECT_EQ(bounded.maxima.at(c.metric), expected) << which;
        EXPECT_EQ(RemoteWire::boundedPoints(c.metric, slice.values[c.metric]), expected) << which;
    }
}

TEST(RemoteBound, SlicePathsCulpritsAndConnections) {
    HistorySlice slice(Date{0}, Date{100}, 60);
    for (int i = 0; i < 4000; ++i) slice.paths["app" + std::to_string(i)] = "/p";
    EXPECT_EQ(RemoteWire::bounded(slice).paths.size(), 4000u);
    // Paths are kept whole or not at all: the 4001st entry empties the map instead of being cut
    // off.
    slice.paths["one more"] = "/p";
    EXPECT_TRUE(RemoteWire::bounded(slice).paths.empty());

    MinuteCulprits apps(Date{0});
    // Twelve entries are cut to ten. NaN and -3 come back as 0 and 2e15 as 1e15, so a row with a
    // bad value stays in the list.
    for (int i = 0; i < 12; ++i) apps.disk.push_back(Culprit{"d", i == 0 ? nan : (i == 1 ? -3 : 2e15)});
    // The 3001 hours are cut to 3000. Minutes are held between 0 and 1000000: -4 becomes 0, and
    // the 5000000 set below becomes 1000000.
    slice.culprits = std::vector<HourCulprits>(3001, HourCulprits(Date{0}, -4, apps));
    slice.culprits[1].minutes = 5000000;
    ConnectionFlow flow;
    flow.app = "browser";
    flow.address = "203.0.113.9";
    flow.host = std::string(300, 'h');
    // A negative and an infinite byte count both come back as 0, and the connection itself is
    // kept.
    flow.bytesIn = -5;
    flow.bytesOut = inf;
    slice.connections = std::vector<ConnectionFlow>(501, flow);
    auto bounded = RemoteWire::bounded(slice);
    ASSERT_EQ(bounded.culprits.size(), 3000u);
    EXPECT_EQ(bounded.culprits[0].minutes, 0);
    EXPECT_EQ(bounded.culprits[1].minutes, 1000000);
    ASSERT_EQ(bounded.culprits[0].apps.disk.size(), 10u);
    EXPECT_EQ(bounded.culprits[0].apps.disk[0].value, 0);
    EXPECT_EQ(bounded.culprits[0].apps.disk[1].value, 0);
    EXPECT_EQ(bounded.culprits[0].apps.disk[2].value, 1e15);
    ASSERT_EQ(bounded.connections.size(), 500u);
    // 253 characters is the longest a DNS name can be in its written form.
    EXPECT_EQ(bounded.connections[0].host->size(), 253u);
    // A look-back spans at most 400 days: no more can be unreadable.
    slice.unreadableDays = std::vector<Date>(100000, Date{86400});
    // The slice is bounded anew because the days were added after the first result was made; the
    // two checks below still read that first result.
    EXPECT_EQ(RemoteWire::bounded(slice).unreadableDays.size(), RemoteWire::unreadableDaysKept);
    EXPECT_EQ(bounded.connections[0].bytesIn, 0);
    EXPECT_EQ(bounded.connections[0].bytesOut, 0);
}

HistoryEvent event(double date, HistoryEvent::Kind kind) {
    HistoryEvent e;
    e.date = Date{date};
    e.kind = kind;
    return e;
}

TEST(RemoteBound, SliceEventsNotableFirstThenByDate) {
    struct Case {
        int notable, process;
        std::size_t keptNotable, keptProcess;
    };
    // There is room for 20000 events, and notable ones are served first. 25000 of them leave
    // nothing for process events, while 10 leave 19990 places for the 25000 process events.
    const Case cases[] = {{25000, 10, 20000, 0}, {10, 25000, 10, 19990}, {5, 5, 5, 5}};
    for (const auto& c : cases) {
        HistorySlice slice(Date{0}, Date{100}, 60);
        // Process events first and dated late-to-early, so that the result's
        // order comes from the sort.
        for (int i = 0; i < c.process; ++i)
            slice.events.push_back(event(1e6 - i, HistoryEvent::Kind::processStarted));
        for (int i = 0; i < c.notable; ++i) slice.events.push_back(event(1e6 - i, HistoryEvent::Kind::slept));
        auto bounded = RemoteWire::bounded(slice);
        std::size_t notable = 0, process = 0;
        for (const auto& e : bounded.events) (e.isNotable() ? notable : process)++;
        EXPECT_EQ(notable, c.keptNotable);
        EXPECT_EQ(process, c.keptProcess);
        // Notable and process events share dates, such as 1e6, and this check accepts events of
        // equal date in either order.
        EXPECT_TRUE(std::is_sorted(bounded.events.begin(), bounded.events.end(),
                                   [](const auto& a, const auto& b) { return a.date < b.date; }));
        if (c.keptProcess) {  // the first process events of the slice were kept
            EXPECT_EQ(bounded.events.back().date, Date{1e6});
        }
    }
    HistorySlice slice(Date{0}, Date{100}, 60);
    auto e = event(1, HistoryEvent::Kind::alert);
    // An infinite value is removed, while the finite -3e15 is held at -1e15. The count of -5 rises
    // to 0, and the subject is cut from 300 letters to 256.
    e.value = inf;
    e.extra = -3e15;
    e.count = -5;
    e.subject = std::string(300, 's');
    e.detail = "line\nbreak";
    slice.events = {e};
    // auto copies the event while the temporary slice is still alive; a reference would be left
    // dangling after this statement.
    auto bounded = RemoteWire::bounded(slice).events.at(0);
    EXPECT_FALSE(bounded.value);
    EXPECT_EQ(bounded.extra, -1e15);
    EXPECT_EQ(bounded.count, 0);
    EXPECT_EQ(bounded.subject->size(), 256u);
    EXPECT_EQ(bounded.detail, "linebreak");
}

} // namespace
} // namespace tavrick
