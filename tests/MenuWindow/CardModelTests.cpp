/*
 * Checks the functions that turn a reading, the MacFacts, the history and the temperature unit
 * into what each menu card shows: finished texts, ring fractions and colours. A test fills an
 * Input, takes a CardInput of pointers from it and builds the model anew after each change.
 * Missing, impossible and overflowing figures get as much attention as good ones, since a ring has
 * to stay between empty and full. The last test checks which parts of a sample a set of menu
 * modules asks for.
 */
#include "MenuWindow/ModuleCardModels.h"
#include "Components/Formatting/ValueFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;
// Decimal, to match the texts: 120 of these read as "120 GB".
constexpr std::int64_t GB = 1'000'000'000;

// A card's input over a reading, with no facts and an empty history.
struct Input {
    std::optional<SystemReading> reading;
    std::optional<MacFacts> facts;
    History history;
    bool fahrenheit = false;

    // Hands out pointers to this object's own members, so the Input has to outlive the CardInput,
    // and changes made to it later show through.
    CardInput get() const { return {&reading, &facts, &history, fahrenheit}; }
    SystemReading& make() {
        // Made only on the first call; later calls give back the same reading with what was
        // already set.
        if (!reading) reading = SystemReading(Date{1000}, 1);
        return *reading;
    }
};

SensorGroupReading group(SensorGroup which, double maximum) {
    SensorGroupReading reading;
    reading.group = which;
    reading.maximum = maximum;
    return reading;
}

ClusterReading cluster(std::int64_t cores, std::optional<double> usage, std::optional<double> delivered,
                       std::optional<double> requested) {
    ClusterReading reading;
    reading.cores = cores;
    reading.usage = usage;
    reading.deliveredMHz = delivered;
    reading.requestedMHz = requested;
    return reading;
}

const ThemeColor green{ColorName::green}, yellow{ColorName::yellow}, orange{ColorName::orange}, red{ColorName::red},
    gray{ColorName::gray}, blue{ColorName::blue}, pink{ColorName::pink};

TEST(ModuleCards, NoReadingShowsDashesZerosAndEmptyRings) {
    const Input none;
    const CPUCardModel cpu = cpuCardModel(none.get());
    EXPECT_FALSE(cpu.trailing);
    EXPECT_TRUE(cpu.user.empty());
    EXPECT_EQ(cpu.userLegend.value, QStringLiteral("–"));
    EXPECT_EQ(cpu.systemLegend.value, QStringLiteral("–"));

    // No Neural Engine ring without a power channel of one.
    const GPUCardModel gpu = gpuCardModel(none.get());
    ASSERT_EQ(gpu.rings.size(), 4u);
    EXPECT_TRUE(gpu.neuralEngineHelp.isEmpty());
    // Only the first ring starts at 0. Frequency, temperature and watts show a dash until there is
    // a figure.
    const char* values[] = {"0", "–", "–", "–"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gpu.rings[i].value, QString::fromUtf8(values[i])) << i;
        EXPECT_EQ(gpu.rings[i].segments.at(0).fraction, 0) << i;
    }
    EXPECT_EQ(gpu.rings[2].segments[0].color, gray);

    const MemoryCardModel memory = memoryCardModel(none.get());
    EXPECT_EQ(memory.pressure.value, QStringLiteral("0"));
    EXPECT_EQ(memory.memory.value, QStringLiteral("0"));
    EXPECT_EQ(memory.pressure.segments[0].color, green);

    const DiskCardModel disk = diskCardModel(none.get());
    EXPECT_EQ(disk.ring.value, QStringLiteral("–"));
    // There is no segment at all here, unlike the other rings, so nothing may index into this one
    // without a reading.
    EXPECT_TRUE(disk.ring.segments.empty());
    EXPECT_EQ(disk.title, QStringLiteral("Disks"));
    EXPECT_EQ(disk.availableLine, QStringLiteral("–"));
    EXPECT_TRUE(disk.availableHelp.isEmpty());

    const NetworkCardModel network = networkCardModel(none.get());
    EXPECT_EQ(network.upload, QStringLiteral("–"));
    EXPECT_EQ(network.download, QStringLiteral("–"));

    const SensorsCardModel sensors = sensorsCardModel(none.get());
    EXPECT_EQ(sensors.third.caption, QStringLiteral("–"));
    EXPECT_EQ(sensors.third.segments.at(0).color, gray);

    const PowerCardModel power = powerCardModel(none.get());
    EXPECT_FALSE(power.hasBattery);
    EXPECT_EQ(power.title, QStringLiteral("Power"));
    EXPECT_EQ(power.trailing, QStringLiteral("–"));
    EXPECT_FALSE(power.chipLine);
}

TEST(ModuleCards, CpuFrequencyWeighsClustersByCoresAndUse) {
    // 4 cores at half use at 3000 MHz, 6 idle ones at 1000 requested: 2.99 GHz.
    const auto mixed = cpuFrequency({cluster(4, 0.5, 3000, std::nullopt), cluster(6, 0, std::nullopt, 1000)});
    ASSERT_TRUE(mixed);
    EXPECT_NEAR(*mixed, 6006.0 / 2.006, 1e-9);
    EXPECT_FALSE(cpuFrequency({cluster(4, 0.5, std::nullopt, std::nullopt)}));
    EXPECT_FALSE(cpuFrequency({}));
    // Bad input gives nothing rather than a number that is none.
    EXPECT_FALSE(cpuFrequency({cluster(4, nan, inf, std::nullopt)}));
    // A negative number of cores would give a negative weight, so no frequency comes out.
    EXPECT_FALSE(cpuFrequency({cluster(-4, 0.5, 3000, std::nullopt)}));

    Input input;
    input.make().cpu = CPUReading{};
    input.reading->cpu->clusters = {cluster(4, 0.5, 3000, std::nullopt), cluster(6, 0, std::nullopt, 1000)};
    input.reading->sensors = SensorsReading{};
    input.reading->sensors->groups = {group(SensorGroup::cpu, 52.4)};
    // 2994 MHz reads as 2.99 GHz, and the CPU group's 52.4 degrees follow after a comma.
    EXPECT_EQ(cpuCardModel(input.get()).trailing, QStringLiteral("2.99 GHz, 52°"));
    // Clusters without a frequency: the temperature alone; then nothing.
    input.reading->cpu->clusters = {cluster(4, 0.5, std::nullopt, std::nullopt)};
    EXPECT_EQ(cpuCardModel(input.get()).trailing, QStringLiteral("52°"));
    input.reading->sensors.reset();
    EXPECT_FALSE(cpuCardModel(input.get()).trailing);
}

TEST(ModuleCards, CpuBarsTakeTheNewest120Points) {
    Input input;
    // The values rise by 0.001 from 0 to 0.299, so the newest 120 start at index 180, which is
    // 0.180.
    for (int i = 0; i < 300; ++i) {
        input.history.append(Metric::cpuUser(), i / 1000.0, Date{1000.0 + i}, false);
        input.history.append(Metric::cpuSystem(), 0.1, Date{1000.0 + i}, false);
    }
    const CPUCardModel model = cpuCardModel(input.get());
    ASSERT_EQ(model.user.size(), 120u);
    EXPECT_DOUBLE_EQ(model.user.front(), 0.180);
    EXPECT_DOUBLE_EQ(model.user.back(), 0.299);
    EXPECT_EQ(model.system.size(), 120u);
    // A series never written to gives no points, and is not filled up with zeros.
    EXPECT_TRUE(recentValues(input.history, Metric::networkIn(), 120).empty());
}

TEST(ModuleCards, TemperatureRingColoursAtTheThresholds) {
    struct Case {
        double celsius;
        ThemeColor color;
        double fraction;
    };
    // Each bound belongs to the warmer colour, so 60 is yellow and 59.9 still green. The fraction
    // is the temperature over 105, held between 0 and 1. -20 is a believable reading and shows
    // green and empty, while 300 and -60 count as no reading and go gray.
    const Case cases[] = {{59.9, green, 59.9 / 105}, {60, yellow, 60.0 / 105}, {80, orange, 80.0 / 105},
                          {95, red, 95.0 / 105},     {105, red, 1},            {150, red, 1},
                          {-20, green, 0},           {300, gray, 0},           {-60, gray, 0}};
    for (const Case& c : cases) {
        const RingGauge::Segment segment = temperatureSegment(QStringLiteral("t"), c.celsius);
        EXPECT_EQ(segment.color, c.color) << c.celsius;
        EXPECT_DOUBLE_EQ(segment.fraction, c.fraction) << c.celsius;
    }
    EXPECT_EQ(temperatureSegment(QStringLiteral("t"), nan).color, gray);
    EXPECT_EQ(temperatureSegment(QStringLiteral("t"), std::nullopt).fraction, 0);

    // The text follows the unit, the colour does not.
    Input input;
    input.make().sensors = SensorsReading{};
    input.reading->sensors->groups = {group(SensorGroup::gpu, 60)};
    // 60 °C reads 140 °F. The colour has to come from the Celsius figure, as 140 on that scale
    // would be red.
    input.fahrenheit = true;
    const GPUCardModel gpu = gpuCardModel(input.get());
    EXPECT_EQ(gpu.rings[2].value, QStringLiteral("140°"));
    EXPECT_EQ(gpu.rings[2].segments[0].color, yellow);
}

TEST(ModuleCards, GpuRings) {
    Input input;
    input.make().gpu = GPUReading{};
    input.reading->gpu->mhz = 1398;
    input.reading->gpu->maxMHz = 1398;
    input.reading->power = PowerReading{};
    input.reading->power->gpu = 25;
    // A figure for this channel is what brings in the fifth ring and its help text.
    input.reading->power->ane = 0.3;
    GPUCardModel model = gpuCardModel(input.get());
    ASSERT_EQ(model.rings.size(), 5u);
    EXPECT_EQ(model.rings[4].caption, QStringLiteral("NE W"));
    EXPECT_FALSE(model.neuralEngineHelp.isEmpty());
    // 1398 MHz is shown in GHz with two decimals, and the ring is full because the maximum is the
    // same.
    EXPECT_EQ(model.rings[1].value, QStringLiteral("1.40"));
    EXPECT_DOUBLE_EQ(model.rings[1].segments[0].fraction, 1);
    EXPECT_EQ(model.rings[3].value, QStringLiteral("25.0"));
    EXPECT_DOUBLE_EQ(model.rings[3].segments[0].fraction, 1);
    EXPECT_EQ(model.rings[4].value, QStringLiteral("0.3"));
    // 0.3 out of a full scale of 8 watts is 0.0375. The GPU's ring has a scale of its own and is
    // already full at 25.
    EXPECT_DOUBLE_EQ(model.rings[4].segments[0].fraction, 0.0375);
    EXPECT_FALSE(model.trailing);
    // No maximum known: the frequency itself, a full ring past 1 MHz.
    input.reading->gpu->maxMHz.reset();
    EXPECT_DOUBLE_EQ(gpuCardModel(input.get()).rings[1].segments[0].fraction, 1);
    input.reading->gpu->mhz.reset();
    model = gpuCardModel(input.get());
    EXPECT_EQ(model.rings[1].value, QStringLiteral("–"));
    EXPECT_EQ(model.rings[1].segments[0].fraction, 0);

    // The core count comes from the facts, not the reading, which is why there was no trailing
    // text until now.
    input.facts = MacFacts{};
    input.facts->gpuCores = 10;
    EXPECT_EQ(gpuCardModel(input.get()).trailing, QStringLiteral("10 cores"));
}

TEST(ModuleCards, MemoryRings) {
    Input input;
    input.make().memory = MemoryReading{};
    // Refers into the Input's reading, so the changes below reach each model built afterwards. It
    // holds as long as that reading is not replaced.
    MemoryReading& memory = *input.reading->memory;
    memory.pressure = MemoryPressure::warning;
    // The pressure ring shows what is not available: 1 - 0.66 = 0.34.
    memory.available = 0.66;
    memory.total = 16;
    // 12 of 16 is 75%, and the three segments share it out as app 8, wired 2 and compressed 2. App
    // alone is 8/16 = 0.5.
    memory.used = 12;
    memory.app = 8;
    memory.wired = 2;
    memory.compressed = 2;
    MemoryCardModel model = memoryCardModel(input.get());
    EXPECT_EQ(model.pressure.value, QStringLiteral("34"));
    EXPECT_EQ(model.pressure.unit, QStringLiteral("%"));
    EXPECT_NEAR(model.pressure.segments[0].fraction, 0.34, 1e-12);
    EXPECT_EQ(model.pressure.segments[0].color, yellow);
    EXPECT_EQ(model.memory.value, QStringLiteral("75"));
    ASSERT_EQ(model.memory.segments.size(), 3u);
    EXPECT_DOUBLE_EQ(model.memory.segments[0].fraction, 0.5);
    EXPECT_EQ(model.memory.segments[0].color, blue);
    memory.pressure = MemoryPressure::critical;
    EXPECT_EQ(memoryCardModel(input.get()).pressure.segments[0].color, red);
    // An absurd reading never goes past the full ring.
    memory.total = 0;
    memory.app = std::numeric_limits<std::uint64_t>::max();
    memory.available = nan;
    model = memoryCardModel(input.get());
    EXPECT_EQ(model.memory.value, QStringLiteral("0"));
    // NaN would fail this comparison too, so it checks more than the upper end.
    EXPECT_LE(model.memory.segments[0].fraction, 1);
    EXPECT_EQ(model.pressure.value, QStringLiteral("0"));
}

TEST(ModuleCards, DiskRingLineAndDots) {
    Input input;
    VolumeReading data;
    data.name = "Data";
    data.total = 100 * GB;
    data.available = 50 * GB;
    VolumeReading root;
    // U+202E would turn round the text that follows it, and U+0007 is a control character. Neither
    // may reach the title.
    root.name = "System\u202E\u0007";
    // Used is (500 - 120) / 500 = 0.76. The 20 GB between available and free form the second
    // segment, 20 / 500 = 0.04.
    root.total = 500 * GB;
    root.available = 120 * GB;
    root.free = 100 * GB;
    root.isRoot = true;
    input.make().volumes = std::vector<VolumeReading>{data, root};
    DiskReading disk;
    // A single byte a second is enough to light the write dot, while the read rate is left unset
    // and its dot stays idle.
    disk.writeBytesPerSecond = 1;
    input.reading->disks = std::vector<DiskReading>{disk};
    DiskCardModel model = diskCardModel(input.get());
    EXPECT_EQ(model.title, QStringLiteral("System")); // the root, cleaned
    EXPECT_EQ(model.ring.value, QStringLiteral("76"));
    ASSERT_EQ(model.ring.segments.size(), 2u);
    EXPECT_EQ(model.ring.segments[0].color, yellow);
    EXPECT_NEAR(model.ring.segments[0].fraction, 0.76, 1e-12);
    EXPECT_NEAR(model.ring.segments[1].fraction, 0.04, 1e-12);
    EXPECT_EQ(model.ring.segments[1].color, pink);
    EXPECT_EQ(model.availableLine, QStringLiteral("120 GB available"));
    EXPECT_EQ(model.availableHelp, QStringLiteral("100 GB free, and 20.0 GB Linux can purge for room"));
    EXPECT_EQ(model.readDot, idleGray);
    EXPECT_EQ(model.writeDot, blue);

    // No root: the first volume. Thresholds of the used share.
    input.reading->volumes = std::vector<VolumeReading>{data};
    struct Case {
        std::int64_t available;
        ThemeColor color;
    };
    // Of 100 GB, 41 available means 59% used and green, 40 means 60% and yellow, 16 means 84% and
    // still yellow, and 15 means 85% and red.
    for (const Case& c : {Case{41 * GB, green}, Case{40 * GB, yellow}, Case{16 * GB, yellow}, Case{15 * GB, red}}) {
        input.reading->volumes->front().available = c.available;
        input.reading->volumes->front().free = c.available;
        model = diskCardModel(input.get());
        EXPECT_EQ(model.title, QStringLiteral("Data"));
        EXPECT_EQ(model.ring.segments[0].color, c.color) << c.available;
        // Available no more than a byte above free: no purgeable segment,
        // and the tooltip tells the free space alone.
        EXPECT_EQ(model.ring.segments[1].fraction, 0);
        EXPECT_EQ(model.availableHelp, formatDecimalBytes(static_cast<double>(c.available)) + QStringLiteral(" free"));
    }
    // Absurd sizes stay in range and never overflow.
    VolumeReading bad;
    bad.total = -5;
    // Available minus free would overflow a signed 64-bit number, which is undefined in C++, so
    // the difference cannot be taken blindly.
    bad.available = std::numeric_limits<std::int64_t>::max();
    bad.free = std::numeric_limits<std::int64_t>::min();
    input.reading->volumes = std::vector<VolumeReading>{bad};
    input.reading->disks->front().readBytesPerSecond = nan;
    model = diskCardModel(input.get());
    // Written as two comparisons that NaN would fail, so a fraction that is no number is caught as
    // well.
    for (const auto& segment : model.ring.segments) EXPECT_TRUE(segment.fraction >= 0 && segment.fraction <= 1);
    EXPECT_EQ(model.ring.value, QStringLiteral("–"));
    EXPECT_EQ(model.readDot, idleGray);
    EXPECT_EQ(model.readHelp, QStringLiteral("Reading –"));
    // A total that wrapped is no figure either: the dash and an empty ring,
    // not a full one.
    VolumeReading wrapped;
    // Taken at its word, this total with 10 GB available would make a used share of nearly 1.
    wrapped.total = std::numeric_limits<std::int64_t>::max();
    wrapped.available = 10 * GB;
    wrapped.free = 10 * GB;
    input.reading->volumes = std::vector<VolumeReading>{wrapped};
    model = diskCardModel(input.get());
    EXPECT_EQ(model.ring.value, QStringLiteral("–"));
    EXPECT_EQ(model.ring.segments[0].fraction, 0);
}

TEST(ModuleCards, SensorsRings) {
    Input input;
    SystemReading& reading = input.make();
    reading.sensors = SensorsReading{};
    FanReading fan;
    // Speed counts within the fan's own range: (2400 - 1200) / (6000 - 1200) = 25%. The second fan
    // has no minimum and is left out; at its top speed it would otherwise raise the figure.
    fan.rpm = 2400;
    fan.minimum = 1200;
    fan.maximum = 6000;
    FanReading noMinimum;
    noMinimum.rpm = 6000;
    noMinimum.maximum = 6000;
    reading.sensors->fans = {fan, noMinimum};
    reading.cpu = CPUReading{};
    reading.cpu->clusters = {cluster(4, 1, 3200, std::nullopt)};
    SensorsCardModel model = sensorsCardModel(input.get());
    EXPECT_EQ(model.third.caption, QStringLiteral("Fans"));
    EXPECT_EQ(model.third.value, QStringLiteral("25"));
    EXPECT_EQ(model.third.unit, QStringLiteral("%"));
    // Written without the space that the CPU card puts before GHz.
    EXPECT_EQ(model.cpu.detail, QStringLiteral("3.20GHz"));
    EXPECT_FALSE(model.gpu.detail);
    // Fans without a usable range: 0.
    reading.sensors->fans = {noMinimum};
    // Fans are present, so the ring shows 0 and not the dash of a missing figure.
    EXPECT_EQ(sensorsCardModel(input.get()).third.value, QStringLiteral("0"));

    // No fans: storage, else battery, else memory.
    reading.sensors->fans.clear();
    // Memory is listed first, yet storage is taken: the choice goes by rank and not by position in
    // the list.
    reading.sensors->groups = {group(SensorGroup::memory, 50), group(SensorGroup::storage, 41)};
    model = sensorsCardModel(input.get());
    EXPECT_EQ(model.third.caption, QStringLiteral("SSD"));
    EXPECT_EQ(model.third.value, QStringLiteral("41°"));
    reading.sensors->groups = {group(SensorGroup::memory, 50)};
    EXPECT_EQ(sensorsCardModel(input.get()).third.caption, QStringLiteral("Memory"));
    // A group outside those three does not fill the ring, even when it is the only one.
    reading.sensors->groups = {group(SensorGroup::other, 50)};
    model = sensorsCardModel(input.get());
    EXPECT_EQ(model.third.caption, QStringLiteral("–"));
    EXPECT_EQ(model.third.segments[0].color, gray);
    // A reader hears the three rings drawn, the third as the dash it shows.
    EXPECT_TRUE(model.spoken.startsWith(QStringLiteral("CPU"))) << model.spoken.toStdString();
    EXPECT_TRUE(model.spoken.contains(QStringLiteral("GPU"))) << model.spoken.toStdString();
    EXPECT_TRUE(model.spoken.endsWith(QStringLiteral(", –"))) << model.spoken.toStdString();

    // Without a frequency the CPU ring has no detail.
    reading.cpu->clusters = {cluster(4, 1, std::nullopt, std::nullopt)};
    EXPECT_FALSE(sensorsCardModel(input.get()).cpu.detail);
}

TEST(ModuleCards, PowerCardStatesAndWatts) {
    BatteryReading battery;
    battery.charge = 0.85;
    struct Case {
        bool charging, external, full;
        std::optional<std::int64_t> minutes;
        const char* text;
    };
    // A full battery reads "Charged" without a percentage. External power without charging reads
    // "Not Charging", and 190 minutes on battery become 3h 10m.
    const Case cases[] = {
        {true, true, false, std::nullopt, "Charging 85%"},
        {false, false, false, std::nullopt, "85%"},
        {false, false, false, 190, "85%, 3h 10m left"},
        {false, true, true, std::nullopt, "Charged"},
        {false, true, false, std::nullopt, "Not Charging 85%"},
    };
    for (const Case& c : cases) {
        // All four fields are set on every pass, so nothing of one row is carried into the next.
        battery.isCharging = c.charging;
        battery.externalPower = c.external;
        battery.isFullyCharged = c.full;
        battery.timeRemaining = c.minutes;
        EXPECT_EQ(powerCardStateText(battery), QString::fromUtf8(c.text)) << c.text;
    }
    // The state is still told when the charge is no number; only the percentage becomes a dash.
    battery.charge = nan;
    battery.isCharging = true;
    EXPECT_EQ(powerCardStateText(battery), QStringLiteral("Charging –"));

    Input input;
    input.make().battery = BatteryReading{};
    input.reading->battery->charge = 0.85;
    input.reading->battery->isCharging = true;
    input.reading->power = PowerReading{};
    input.reading->power->system = 12.5;
    PowerCardModel model = powerCardModel(input.get());
    EXPECT_TRUE(model.hasBattery);
    EXPECT_EQ(model.title, QStringLiteral("Battery"));
    EXPECT_EQ(model.trailing, QStringLiteral("Charging 85% · 12.5 W"));
    EXPECT_EQ(model.chargeColor, blue);
    // No system power: the adapter's input, else the state alone.
    input.reading->power->system.reset();
    // The adapter's input now stands in for the missing system power, and the line keeps the same
    // form.
    input.reading->battery->adapterInputWatts = 30;
    EXPECT_EQ(powerCardModel(input.get()).trailing, QStringLiteral("Charging 85% · 30.0 W"));
    input.reading->battery->adapterInputWatts.reset();
    EXPECT_EQ(powerCardModel(input.get()).trailing, QStringLiteral("Charging 85%"));
    // Red is for less than 20%, so 0.19 is red and exactly 0.2 is blue, here while charging.
    input.reading->battery->charge = 0.19;
    EXPECT_EQ(powerCardModel(input.get()).chargeColor, red);
    input.reading->battery->charge = 0.2;
    EXPECT_EQ(powerCardModel(input.get()).chargeColor, blue);

    // A desktop: the chip line with a dash where the GPU's watts are missing.
    input.reading->battery.reset();
    // The chip's own watts do not stand in for the system's: the trailing text stays a dash
    // although these are known.
    input.reading->power->soc = 6.1;
    input.reading->power->cpu = 3.4;
    model = powerCardModel(input.get());
    EXPECT_FALSE(model.hasBattery);
    EXPECT_EQ(model.trailing, QStringLiteral("–"));
    EXPECT_EQ(model.chipLine, QStringLiteral("Chip 6.10 W · CPU 3.40 W · GPU –"));
}

TEST(ModuleCards, NetworkRates) {
    Input input;
    InterfaceReading eth;
    // The kind and the two rates are enough for this card; name and link state are left at their
    // defaults.
    eth.kind = InterfaceKind::physical;
    eth.receivedPerSecond = 1.24e6;
    eth.sentPerSecond = 86200;
    input.make().network = NetworkReading{};
    input.reading->network->interfaces = {eth};
    const NetworkCardModel model = networkCardModel(input.get());
    EXPECT_EQ(model.download, QStringLiteral("1.24 MB/s"));
    EXPECT_EQ(model.upload, QStringLiteral("86.2 KB/s"));
}

TEST(ModuleCards, DemandedPartsOfTheMenu) {
    // The sensors card asks for the full set of sensors on top of the basic part.
    EXPECT_EQ(menuSampleParts({Module::sensors}), (SampleParts{SampleParts::sensors, SampleParts::allSensors}));
    EXPECT_EQ(menuSampleParts({}), SampleParts{});
    // CPU brings the processes with it, and the network adds only its own part.
    EXPECT_EQ(menuSampleParts({Module::cpu, Module::network}),
              (SampleParts{SampleParts::cpu, SampleParts::processes, SampleParts::network}));
    // With all modules the parts add up to one set, which also takes in those the cases above do
    // not reach, such as volumes, battery and sleep.
    EXPECT_EQ(menuSampleParts(std::vector<Module>(allModules.begin(), allModules.end())),
              (SampleParts{SampleParts::cpu, SampleParts::gpu, SampleParts::memory, SampleParts::disks,
                           SampleParts::volumes, SampleParts::network, SampleParts::sensors, SampleParts::allSensors,
                           SampleParts::power, SampleParts::battery, SampleParts::processes, SampleParts::sleep}));
}

} // namespace
} // namespace tavrick
