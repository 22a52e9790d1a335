/*
 * Checks how one module and style become a StatusSegment, and how a whole layout becomes a list of
 * them. The fixture holds an optional reading and a history; tests change these in place and build
 * the segment again with each call. Texts, bars and the battery pill come from the reading, graph
 * points from the history, though the memory graph also takes its total and colour from the
 * reading. Expected segments are mostly compared whole, so a field that should be empty is checked
 * along with the ones that are set.
 */
#include "MenuBar/StatusSegment.h"

#include "Components/PinnedLocale.h"
#include "StatusTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using M = Module;
using S = SegmentStyle;
using Graph = StatusSegment::Graph;
using Bar = StatusSegment::Bar;
using Battery = StatusSegment::Battery;

using tavrick::test::nan;
using tavrick::test::inf;
// Unsigned and 64 bits wide, because 16 GiB is 2 to the power of 34 and would overflow a 32-bit
// product.
constexpr std::uint64_t GiB = 1ull << 30;

// Shorthands for the expected segments.
StatusSegment captioned(std::string caption, std::string top, std::string widthTemplate) {
    // Fields not set here stay empty, so a comparison also fails when a symbol, bar or graph turns
    // up beside the caption.
    StatusSegment s;
    s.caption = std::move(caption);
    s.top = std::move(top);
    s.widthTemplate = std::move(widthTemplate);
    return s;
}
StatusSegment symbolled(std::string symbol, std::string top, std::string widthTemplate) {
    StatusSegment s;
    s.symbol = std::move(symbol);
    s.top = std::move(top);
    s.widthTemplate = std::move(widthTemplate);
    return s;
}
StatusSegment valued(std::string top, std::string widthTemplate) {
    StatusSegment s;
    s.top = std::move(top);
    s.widthTemplate = std::move(widthTemplate);
    return s;
}
StatusSegment twoLines(std::string top, std::string bottom, std::optional<std::string> symbol = std::nullopt) {
    StatusSegment s;
    s.symbol = std::move(symbol);
    s.top = std::move(top);
    // Copied before the next line moves the text away; the other way round, larger would be taken
    // from a moved-from string.
    s.larger = bottom; // the download, larger or tied
    s.bottom = std::move(bottom);
    s.widthTemplate = "↓ 888 KB/s";
    return s;
}
StatusSegment graphed(Graph graph) {
    StatusSegment s;
    s.graph = std::move(graph);
    return s;
}
StatusSegment barred(double fraction, Tone tone) {
    StatusSegment s;
    s.bar = Bar{fraction, tone};
    return s;
}
StatusSegment battery(double fraction, std::string text, bool charging) {
    StatusSegment s;
    s.battery = Battery{fraction, std::move(text), charging};
    return s;
}

class StatusSegmentTest : public ::testing::Test {
protected:
    StatusSegment segment(M module, S style, SensorGroup group = SensorGroup::cpu, bool fahrenheit = false) const {
        // Reads the fixture's state at the time of the call, so a test edits reading or history
        // and simply asks again.
        return statusSegment(module, style, reading, history, group, fahrenheit);
    }

    test::PinnedLocale locale{test::english24};
    // Empty until a test fills it, which stands for the time before the first reading.
    std::optional<SystemReading> reading;
    History history;
};

struct Case {
    M module;
    S style;
    StatusSegment expected;
};

// Before the first reading every module shows its missing form, and graphs
// are built from whatever history there is (none here).
TEST_F(StatusSegmentTest, BeforeTheFirstReadingEveryModuleAndStyleShowsItsMissingForm) {
    const std::string dash = "–";
    // The layers are there but hold no points, so each tone still has its layer. The last field
    // tells whether the graph is mirrored, as it is for the two-way rates of disk and network.
    const Graph cpuGraph{{{}, {}}, {Tone::blue, Tone::pink}, false};
    const Graph oneLayer{{{}}, {Tone::blue}, false};
    const Graph diskGraph{{{}, {}}, {Tone::pink, Tone::blue}, true};
    const Graph powerGraph{{{}}, {Tone::yellow}, false};
    // Some styles take another form for a module: the network's bar is its graph, the sensors'
    // graph is a plain value, and the bar of the power module is a plain value when there is no
    // battery. Templates are the same here as with real values, so the missing form asks for no
    // other width text.
    const std::vector<Case> cases = {
        {M::cpu, S::caption, captioned("CPU", dash, "100%")},
        {M::cpu, S::symbol, symbolled("cpu", dash, "100%")},
        {M::cpu, S::graph, graphed(cpuGraph)},
        {M::cpu, S::bar, barred(0, Tone::blue)},
        {M::cpu, S::value, valued(dash, "100%")},
        {M::gpu, S::caption, captioned("GPU", dash, "100%")},
        {M::gpu, S::symbol, symbolled("rectangle.3.group", dash, "100%")},
        {M::gpu, S::graph, graphed(oneLayer)},
        {M::memory, S::caption, captioned("MEM", dash, "100%")},
        {M::memory, S::symbol, symbolled("memorychip", dash, "100%")},
        {M::memory, S::graph, graphed(oneLayer)},
        {M::memory, S::bar, barred(0, Tone::blue)},
        {M::disk, S::caption, captioned("SSD", dash, "100%")},
        {M::disk, S::symbol, symbolled("internaldrive", dash, "100%")},
        {M::disk, S::graph, graphed(diskGraph)},
        {M::disk, S::bar, barred(0, Tone::blue)},
        {M::network, S::caption, twoLines("↑ –", "↓ –")},
        {M::network, S::value, twoLines("↑ –", "↓ –")},
        {M::network, S::symbol, twoLines("↑ –", "↓ –", "network")},
        {M::network, S::graph, graphed(diskGraph)},
        {M::network, S::bar, graphed(diskGraph)},
        {M::sensors, S::caption, captioned("TMP", "–°", "188°")},
        {M::sensors, S::symbol, symbolled("thermometer.medium", "–°", "188°")},
        {M::sensors, S::graph, valued("–°", "188°")},
        {M::sensors, S::bar, barred(0, Tone::blue)},
        {M::sensors, S::value, valued("–°", "188°")},
        {M::power, S::caption, captioned("PWR", "–W", "88.8W")},
        {M::power, S::symbol, symbolled("bolt.fill", "–W", "88.8W")},
        {M::power, S::graph, graphed(powerGraph)},
        {M::power, S::bar, valued("–W", "88.8W")},
        {M::power, S::value, valued("–W", "88.8W")},
    };
    for (const Case& c : cases) {
        // Every row fails at the same line, so the trace names the module and style that went
        // wrong.
        SCOPED_TRACE(std::string(rawValue(c.module)) + " " + std::string(rawValue(c.style)));
        EXPECT_EQ(segment(c.module, c.style), c.expected);
    }
}

TEST_F(StatusSegmentTest, ValuesOfAFullReading) {
    SystemReading r;
    r.cpu = CPUReading{};
    // The CPU's share is user and system together: 0.30 + 0.12 gives the 42% expected below.
    r.cpu->user = 0.30;
    r.cpu->system = 0.12;
    r.gpu = GPUReading{};
    r.gpu->utilization = 0.5;
    r.memory = MemoryReading{};
    r.memory->total = 16 * GiB;
    // 4 of 16 GiB in use is 25%.
    r.memory->used = 4 * GiB;
    r.memory->pressure = MemoryPressure::warning;
    // Root has (1000 - 250) / 1000 = 75% in use. Taking the first volume would give 10%.
    r.volumes = {test::volume("Data", 100, 90, false), test::volume("Root", 1000, 250, true)};
    r.network = NetworkReading{};
    // Received comes first, then sent. The rates use decimal units, so 2,000,000 bytes a second is
    // 2.00 MB/s on the lower line.
    r.network->interfaces = {test::physicalInterface(2'000'000, 1500)};
    r.sensors = SensorsReading{};
    r.sensors->groups = {test::sensorGroup(SensorGroup::cpu, 52.4), test::sensorGroup(SensorGroup::storage, 41)};
    r.power = PowerReading{};
    r.power->system = 4.24;
    reading = r;

    const std::vector<Case> cases = {
        {M::cpu, S::value, valued("42%", "100%")},
        {M::cpu, S::bar, barred(0.42, Tone::blue)},
        {M::gpu, S::caption, captioned("GPU", "50%", "100%")},
        {M::memory, S::value, valued("25%", "100%")},
        // Warning pressure colours both the bar and the graph.
        {M::memory, S::bar, barred(0.25, Tone::yellow)},
        {M::memory, S::graph, graphed(Graph{{{}}, {Tone::yellow}, false})},
        // The startup volume, not the first one.
        {M::disk, S::value, valued("75%", "100%")},
        {M::network, S::value, twoLines("↑ 1.50 KB/s", "↓ 2.00 MB/s")},
        {M::sensors, S::caption, captioned("CPU", "52°", "188°")},
        {M::power, S::caption, captioned("PWR", "4.2W", "88.8W")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.module)) + " " + std::string(rawValue(c.style)));
        EXPECT_EQ(segment(c.module, c.style), c.expected);
    }
    // 52.4 °C is 126.32 °F, shown as 126°. The template stays 188° in either unit.
    EXPECT_EQ(segment(M::sensors, S::value, SensorGroup::cpu, true), valued("126°", "188°"));
    EXPECT_EQ(segment(M::sensors, S::caption, SensorGroup::storage), captioned("SSD", "41°", "188°"));

    // Ten watts and more have no decimal, so 12.4 becomes 12W, while 4.24 above kept one and
    // became 4.2W.
    reading->power->system = 12.4;
    EXPECT_EQ(segment(M::power, S::value).top, "12W");
    // Only the tone follows the pressure; the fraction remains the used share of 25%.
    reading->memory->pressure = MemoryPressure::critical;
    EXPECT_EQ(segment(M::memory, S::bar), barred(0.25, Tone::red));
}

TEST_F(StatusSegmentTest, GraphsShowTheLast13PointsOfEachSeries) {
    std::vector<double> user;
    // Points run from 0.00 to 0.19, so the last 13 start at 0.07.
    for (int i = 0; i < 20; ++i) user.push_back(i / 100.0);
    test::appendSeries(history, Metric::cpuUser(), user);
    test::appendSeries(history, Metric::cpuSystem(), {0.1, 0.2, 0.3});

    const StatusSegment cpu = segment(M::cpu, S::graph);
    ASSERT_TRUE(cpu.graph);
    ASSERT_EQ(cpu.graph->layers.size(), 2u);
    EXPECT_EQ(cpu.graph->layers[0], std::vector<double>(user.end() - 13, user.end()));
    // A shorter series gives a shorter layer.
    EXPECT_EQ(cpu.graph->layers[1], (std::vector<double>{0.1, 0.2, 0.3}));
    // A graph carries no text, so it has neither a top line nor a template to hold its width.
    EXPECT_TRUE(cpu.widthTemplate.empty());
    EXPECT_FALSE(cpu.top);
}

TEST_F(StatusSegmentTest, GraphScalesAreTheLargestValueShownButNeverBelowOne) {
    // Disk rates below one byte a second keep the scale at 1.
    test::appendSeries(history, Metric::diskRead(), {0.5, 0.25});
    test::appendSeries(history, Metric::diskWrite(), {0.75});
    // The graph is taken out of the temporary segment by value; a reference into it would dangle
    // after this statement.
    Graph disk = *segment(M::disk, S::graph).graph;
    EXPECT_EQ(disk.layers, (std::vector<std::vector<double>>{{0.5, 0.25}, {0.75}}));

    // One busy second raises the scale for every point of both layers.
    test::appendSeries(history, Metric::diskWrite(), {1000});
    disk = *segment(M::disk, S::graph).graph;
    // Both layers are divided by 1000, the largest point of either: a read rate of 0.5 becomes
    // 0.0005 and a write rate of 0.75 becomes 0.00075.
    EXPECT_EQ(disk.layers, (std::vector<std::vector<double>>{{0.0005, 0.00025}, {0.00075, 1.0}}));
    EXPECT_TRUE(disk.mirrored);

    // A point older than the last 13 no longer counts towards the scale.
    test::appendSeries(history, Metric::diskWrite(), std::vector<double>(13, 10.0));
    disk = *segment(M::disk, S::graph).graph;
    // The 1000 is now the 14th point from the end, so the scale falls to 10 and the read rate of
    // 0.5 becomes 0.05.
    EXPECT_EQ(disk.layers[1], std::vector<double>(13, 1.0));
    EXPECT_EQ(disk.layers[0], (std::vector<double>{0.05, 0.025}));

    // Power divides by its own largest point.
    test::appendSeries(history, Metric::systemPower(), {2, 4, 8});
    // The largest point is 8, hence 2/8, 4/8 and 8/8.
    EXPECT_EQ(segment(M::power, S::graph).graph->layers, (std::vector<std::vector<double>>{{0.25, 0.5, 1.0}}));
}

TEST_F(StatusSegmentTest, MemoryGraphDividesByTheCurrentTotal) {
    // The history keeps plain bytes. They are divided only when the graph is built, so a new total
    // rescales the old points as well.
    test::appendSeries(history, Metric::memoryUsed(), {4.0 * GiB, 8.0 * GiB});
    // No memory reading: divided by 1.
    EXPECT_EQ(segment(M::memory, S::graph).graph->layers[0], (std::vector<double>{4.0 * GiB, 8.0 * GiB}));
    reading = SystemReading{};
    reading->memory = MemoryReading{};
    reading->memory->total = 16 * GiB;
    // 4 and 8 GiB out of 16.
    EXPECT_EQ(segment(M::memory, S::graph).graph->layers[0], (std::vector<double>{0.25, 0.5}));
    // A total of 0 counts as 0% and divides by 1.
    reading->memory->total = 0;
    EXPECT_EQ(segment(M::memory, S::value).top, "0%");
    EXPECT_EQ(segment(M::memory, S::graph).graph->layers[0], (std::vector<double>{4.0 * GiB, 8.0 * GiB}));
}

// Series of unequal lengths: the scale covers every value shown, so the
// newest values of the longer series never spill over the top.
TEST_F(StatusSegmentTest, NetworkGraphOfUnequalSeriesKeepsEveryValueWithinScale) {
    // The largest value of both series is 4000, so 100 becomes 0.025 and the 2000 of the shorter
    // series becomes 0.5. The first layer is the outgoing one.
    test::appendSeries(history, Metric::networkOut(), {100, 200, 300, 4000});
    test::appendSeries(history, Metric::networkIn(), {50, 2000});
    // Both styles have to give the same graph, and the bar field stays empty even when a bar is
    // asked for.
    for (S style : {S::graph, S::bar}) {
        const StatusSegment network = segment(M::network, style);
        ASSERT_TRUE(network.graph);
        EXPECT_EQ(network.graph->layers,
                  (std::vector<std::vector<double>>{{0.025, 0.05, 0.075, 1.0}, {0.0125, 0.5}}));
        EXPECT_EQ(network.graph->tones, (std::vector<Tone>{Tone::pink, Tone::blue}));
        EXPECT_TRUE(network.graph->mirrored);
        EXPECT_FALSE(network.bar);
    }
}

TEST_F(StatusSegmentTest, DiskChoosesTheStartupVolumeElseTheFirst) {
    reading = SystemReading{};
    // A list that is there but empty counts as no disk, the same as having no reading.
    reading->volumes = std::vector<VolumeReading>{};
    EXPECT_EQ(segment(M::disk, S::value).top, "–");
    EXPECT_EQ(segment(M::disk, S::bar), barred(0, Tone::blue));

    // Neither is the startup volume, so A counts with (200 - 150) / 200 = 25%. B would show 100%.
    reading->volumes = {test::volume("A", 200, 150, false), test::volume("B", 100, 0, false)};
    EXPECT_EQ(segment(M::disk, S::value).top, "25%");
    // A volume of no size shows 0%, not the dash.
    reading->volumes = {test::volume("Empty", 0, 0, true)};
    EXPECT_EQ(segment(M::disk, S::value).top, "0%");
    // More available than total (a racing read) is no negative share.
    reading->volumes = {test::volume("Odd", 100, 150, true)};
    EXPECT_EQ(segment(M::disk, S::value).top, "0%");
}

TEST_F(StatusSegmentTest, SensorsFallBackToTheFirstGroupAndColourTheBarOnCelsius) {
    reading = SystemReading{};
    reading->sensors = SensorsReading{};
    reading->sensors->groups = {test::sensorGroup(SensorGroup::gpu, 61), test::sensorGroup(SensorGroup::battery, 30)};
    // Storage is asked for but absent, so the first group stands in under its own caption. Battery
    // is present, and so it is found although it comes second.
    EXPECT_EQ(segment(M::sensors, S::caption, SensorGroup::storage), captioned("GPU", "61°", "188°"));
    EXPECT_EQ(segment(M::sensors, S::caption, SensorGroup::battery), captioned("BAT", "30°", "188°"));

    struct BarCase {
        double celsius;
        Bar expected;
    };
    // The bar turns red at exactly 85 degrees, and its fraction is the temperature over 105. At
    // 110 degrees the expected fraction is 110/105, a little over 1.
    for (const BarCase& c : {BarCase{84.9, {84.9 / 105, Tone::blue}}, BarCase{85, {85.0 / 105, Tone::red}},
                             BarCase{110, {110.0 / 105, Tone::red}}}) {
        reading->sensors->groups = {test::sensorGroup(SensorGroup::cpu, c.celsius)};
        // Fahrenheit changes the text, never the colour.
        EXPECT_EQ(segment(M::sensors, S::bar, SensorGroup::cpu, true).bar, c.expected) << c.celsius;
    }

    // Sensors read but no group: missing.
    reading->sensors->groups.clear();
    // With no group to name, the caption is the general TMP, whichever group was asked for.
    EXPECT_EQ(segment(M::sensors, S::caption), captioned("TMP", "–°", "188°"));
}

TEST_F(StatusSegmentTest, PowerTakesSystemThenAdapterInputThenBatteryWatts) {
    reading = SystemReading{};
    reading->battery = BatteryReading{};
    // The sign is dropped: -7.3 watts shows as 7.3W. Each source set further down takes over from
    // the one before it.
    reading->battery->watts = -7.3;
    EXPECT_EQ(segment(M::power, S::value).top, "7.3W");
    reading->battery->adapterInputWatts = 30;
    EXPECT_EQ(segment(M::power, S::value).top, "30W");
    reading->power = PowerReading{};
    // Still below 10, so it keeps its decimal and then rounds up to 10.0W. The number of decimals
    // is settled before rounding.
    reading->power->system = 9.96;
    EXPECT_EQ(segment(M::power, S::value).top, "10.0W");

    // With a battery the bar style is the pill.
    reading->battery->charge = 0.87;
    reading->battery->isCharging = true;
    // The pill's text is the bare number, without a percent sign.
    EXPECT_EQ(segment(M::power, S::bar), battery(0.87, "87", true));
    // Without a battery the bar style goes back to the system watts as plain text.
    reading->battery.reset();
    EXPECT_EQ(segment(M::power, S::bar), valued("10.0W", "88.8W"));
}

// Numbers no reader should give still draw nothing wrong: no NaN reaches a
// segment (it would never equal itself and the image would be drawn on every
// tick), and the texts show the dash.
TEST_F(StatusSegmentTest, BadNumbersGiveDashesAndEmptyBars) {
    reading = SystemReading{};
    reading->cpu = CPUReading{};
    reading->cpu->user = nan;
    reading->gpu = GPUReading{};
    reading->gpu->utilization = inf;
    reading->sensors = SensorsReading{};
    reading->sensors->groups = {test::sensorGroup(SensorGroup::cpu, nan)};
    reading->power = PowerReading{};
    // The system watts are present but no number, and the battery's below are infinite, so neither
    // source can give a figure.
    reading->power->system = nan;
    reading->battery = BatteryReading{};
    reading->battery->charge = nan;
    reading->battery->watts = -inf;
    reading->network = NetworkReading{};
    reading->network->interfaces = {test::physicalInterface(nan, -5)};

    EXPECT_EQ(segment(M::cpu, S::value).top, "–");
    EXPECT_EQ(segment(M::cpu, S::bar), barred(0, Tone::blue));
    EXPECT_EQ(segment(M::gpu, S::value).top, "–");
    EXPECT_EQ(segment(M::gpu, S::bar), barred(0, Tone::blue));
    // A group with a bad maximum is still a group: it keeps the CPU caption and only its number
    // becomes a dash.
    EXPECT_EQ(segment(M::sensors, S::caption), captioned("CPU", "–°", "188°"));
    EXPECT_EQ(segment(M::sensors, S::bar), barred(0, Tone::blue));
    EXPECT_EQ(segment(M::power, S::value).top, "–W");
    EXPECT_EQ(segment(M::power, S::bar), battery(0, "–", false));
    EXPECT_EQ(segment(M::network, S::value).bottom, "↓ –");

    // Goes through all modules and styles, so the pairs not named above are covered too.
    for (M module : allModules)
        for (S style : allSegmentStyles) {
            const StatusSegment s = segment(module, style);
            EXPECT_EQ(s, s) << rawValue(module) << " " << rawValue(style);
        }
}

TEST(StatusSegments, FollowTheLayoutOrderAndItsStyles) {
    // There is no fixture here, so the test pins the locale itself.
    test::PinnedLocale locale{test::english24};
    MenuBarLayout layout;
    layout.order = {M::power, M::cpu, M::network, M::memory};
    // Listed in another order than the layout's, to show that inBar only selects. The network is
    // left out as well, being in the order but not in the bar.
    layout.inBar = {M::cpu, M::memory, M::power, M::disk};
    layout.styles = {{M::cpu, S::graph}, {M::memory, S::value}};
    History history;

    const auto segments = statusSegments(layout, std::nullopt, history, SensorGroup::cpu, false);
    // The disk is in the bar but not in the order: left out.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].module, M::power);
    EXPECT_EQ(segments[0].name, "power");
    EXPECT_EQ(segments[0].title, "Power");
    // No style: a caption.
    EXPECT_EQ(segments[0].segment.caption, "PWR");
    EXPECT_EQ(segments[1].name, "cpu");
    EXPECT_TRUE(segments[1].segment.graph);
    EXPECT_EQ(segments[2].name, "memory");
    EXPECT_EQ(segments[2].segment, valued("–", "100%"));

    // With nothing in the bar, the order and styles alone produce no segments.
    layout.inBar.clear();
    EXPECT_TRUE(statusSegments(layout, std::nullopt, history, SensorGroup::cpu, false).empty());
}

TEST(StatusSegments, StoredSensorGroupReadsOnlyTheSixNames) {
    struct GroupCase {
        std::optional<std::string> stored;
        SensorGroup expected;
    };
    // Names have to match exactly: "Storage" with a capital falls back to the CPU group, as do
    // empty text and no text. "other" is a group of its own and not the fallback.
    for (const GroupCase& c : {GroupCase{"storage", SensorGroup::storage}, GroupCase{"battery", SensorGroup::battery},
                               GroupCase{"other", SensorGroup::other}, GroupCase{"Storage", SensorGroup::cpu},
                               GroupCase{"", SensorGroup::cpu}, GroupCase{std::nullopt, SensorGroup::cpu}})
        EXPECT_EQ(statusSensorGroup(c.stored), c.expected) << c.stored.value_or("(none)");
}

} // namespace
} // namespace tavrick
