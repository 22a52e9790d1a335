/*
 * Checks the sensor part of a reading: its names, JSON form and derived values, and how
 * readSensors fills it. Most reader tests install a fake controller, open an SMC on it and pass
 * that to readSensors along with an optional thermal reader and two flags. Sensor values are
 * filtered and put into groups by key, and the group rows are then derived from the sensors that
 * remain. The last test runs the same path over recorded file trees of real machines instead of a
 * fake controller.
 */
#include "FakeSmc.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include "Readings/Sensors/SensorsReader.h"
#include "Readings/Sensors/SensorsReading.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavrick;
using namespace tavrick::test;

TEST(SensorsReading, NamesAndRawValues) {
    EXPECT_EQ(displayName(SensorGroup::cpu), "CPU");
    EXPECT_EQ(displayName(SensorGroup::storage), "Storage");
    EXPECT_EQ(displayName(SensorGroup::other), "Other");
    EXPECT_EQ(displayName(ThermalPressure::trapping), "Trapping");
    // Going through each group shows that raw names and cases match one to one. The raw names are
    // lower case, so the display name "CPU" is refused below.
    for (SensorGroup g : allSensorGroups) EXPECT_EQ(sensorGroupFromRaw(rawValue(g)), g);
    EXPECT_FALSE(sensorGroupFromRaw("fan"));
    EXPECT_FALSE(sensorGroupFromRaw("CPU"));
    EXPECT_EQ(thermalPressureFromRaw(2), ThermalPressure::heavy);
    EXPECT_FALSE(thermalPressureFromRaw(5));
    EXPECT_FALSE(thermalPressureFromRaw(-1));
    EXPECT_LT(SensorGroup::cpu, SensorGroup::gpu);
    EXPECT_LT(ThermalPressure::moderate, ThermalPressure::sleeping);
}

TEST(SensorsReading, JsonKeysOrderAndOmission) {
    SensorsReading reading;
    reading.sensors = {{"Tp0A", SensorGroup::cpu, 45.5}};
    reading.groups = SensorGroupReading::groups(reading.sensors);
    // The missing third value is the target, and its key is left out of the expected text between
    // rpm and minimum.
    reading.fans = {{0, 2000, std::nullopt, 1200.0, 5800.0}};
    EXPECT_EQ(json::write(reading.toJson()),
              R"({"groups":[{"group":"cpu","maximum":45.5,"average":45.5,"sensors":1}],)"
              R"("sensors":[{"key":"Tp0A","group":"cpu","celsius":45.5}],)"
              R"("fans":[{"id":0,"rpm":2000,"minimum":1200,"maximum":5800}]})");
    reading.thermalPressure = ThermalPressure::heavy;
    Json j = reading.toJson();
    // The pressure is written as its raw number, not as its name.
    EXPECT_EQ(j["thermalPressure"], 2);
    EXPECT_EQ(SensorsReading::fromJson(json::parse(json::write(j))), reading);
    // Empty lists are written, never left out.
    EXPECT_EQ(json::write(SensorsReading{}.toJson()), R"({"groups":[],"sensors":[],"fans":[]})");
}

TEST(SensorsReading, DecodingRefusesUnknownCases) {
    // In order: a group that does not exist, a pressure beyond the last level, a fan without its
    // rpm, and a missing fans list. The last one matters because an empty list is always written,
    // so its absence is an error and not a shorthand.
    const char* bad[] = {
        R"({"groups":[],"sensors":[{"key":"Tp01","group":"fan","celsius":40}],"fans":[]})",
        R"({"groups":[],"sensors":[],"fans":[],"thermalPressure":5})",
        R"({"groups":[],"sensors":[],"fans":[{"id":0}]})",
        R"({"groups":[],"sensors":[]})",
    };
    for (const char* text : bad) EXPECT_THROW(SensorsReading::fromJson(json::parse(text)), DecodingError) << text;
}

// The fraction is the position between the limits: (2000 - 1000) / (5000 - 1000) = 0.25. Speeds
// outside the limits are clamped to 0 or 1. If a limit is missing, or the maximum is not above the
// minimum, there is no fraction at all, which also avoids dividing by zero.
TEST(SensorsReading, FanFraction) {
    struct Case {
        double rpm;
        std::optional<double> minimum, maximum, expected;
    };
    const Case cases[] = {
        {2000, 1000.0, 5000.0, 0.25}, {800, 1000.0, 5000.0, 0.0},           {6000, 1000.0, 5000.0, 1.0},
        {2000, 3000.0, 3000.0, {}},   {2000, std::nullopt, 5000.0, {}},     {2000, 1000.0, std::nullopt, {}},
        {2000, 5000.0, 1000.0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ((FanReading{0, c.rpm, {}, c.minimum, c.maximum}.fraction()), c.expected) << c.rpm;
}

TEST(SensorsReading, GroupRowsInGroupOrder) {
    std::vector<TemperatureSensor> sensors = {
        {"TB0T", SensorGroup::battery, 30}, {"Tp01", SensorGroup::cpu, 40}, {"Ts0P", SensorGroup::other, 99},
        {"Tp02", SensorGroup::cpu, 50},     {"Tg0f", SensorGroup::gpu, 44}, {"Tp03", SensorGroup::cpu, 60},
    };
    auto rows = SensorGroupReading::groups(sensors);
    ASSERT_EQ(rows.size(), 3u);
    // The three CPU sensors at 40, 50 and 60 give a maximum of 60, an average of 50 and a count of
    // 3. Rows follow the order of the groups, so the battery comes last although its sensor is
    // first in the input.
    EXPECT_EQ(rows[0], (SensorGroupReading{SensorGroup::cpu, 60, 50, 3}));
    EXPECT_EQ(rows[1].group, SensorGroup::gpu);
    EXPECT_EQ(rows[2].group, SensorGroup::battery);
    SensorsReading reading{rows, sensors, {}, {}};
    EXPECT_EQ(reading.group(SensorGroup::gpu)->maximum, 44);
    EXPECT_FALSE(reading.group(SensorGroup::memory));
    // Sensors of the other group stay in the sensor list but get no row, so even the 99 degrees of
    // Ts0P show up in no group.
    EXPECT_FALSE(reading.group(SensorGroup::other));
}

// The second letter is case-sensitive: Tp is CPU but TP is other, and TH is storage but Th is
// other. A TB key is a battery only when the flag says so.
TEST(SensorsReader, GroupsByKeyPrefix) {
    struct Case {
        const char* key;
        bool battery;
        SensorGroup group;
    };
    const Case cases[] = {
        {"Tp0A", true, SensorGroup::cpu},     {"Te05", true, SensorGroup::cpu},    {"Tg0f", true, SensorGroup::gpu},
        {"Tm02", true, SensorGroup::memory},  {"TH0a", true, SensorGroup::storage}, {"TB1T", true, SensorGroup::battery},
        {"TB1T", false, SensorGroup::other},  {"Ts1P", true, SensorGroup::other},  {"TP0A", true, SensorGroup::other},
        {"Th0a", true, SensorGroup::other},
    };
    for (const auto& c : cases) EXPECT_EQ(sensorGroup(c.key, c.battery), c.group) << c.key;
}

namespace {

std::shared_ptr<FakeSmcState> smcController(std::vector<FakeKey> keys) {
    auto state = std::make_shared<FakeSmcState>();
    state->keys = std::move(keys);
    state->addKeyCount();
    return state;
}

std::vector<std::string> sensorKeysOf(const SensorsReading& r) {
    std::vector<std::string> out;
    for (const auto& s : r.sensors) out.push_back(s.key);
    return out;
}

} // namespace

TEST(SensorsReader, KeepsOnlyPlausibleTemperatures) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Values on both edges: 150 is kept and 150.01 dropped, while 1.0 is already too low. NaN and
    // infinity are dropped as well.
    auto state = smcController({
        fltKey("Tp00", 150.0f), fltKey("Tp01", 150.01f), fltKey("Tp02", 1.0f), fltKey("Tp03", 0.0f),
        fltKey("Tp04", -20.0f), fltKey("Tp05", nan),     fltKey("Tp06", inf),  fltKey("Tp07", 1.01f),
        fltKey("Tp08", 45.5f),
    });
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    // 1.01 would be plausible, so Tp07 is absent from the result only because its read fails. This
    // is set after the scan, which has already listed the key.
    state->find("Tp07")->readFails = true;
    auto reading = readSensors(*smc, nullptr, false, true);
    ASSERT_TRUE(reading);
    EXPECT_EQ(sensorKeysOf(*reading), (std::vector<std::string>{"Tp00", "Tp08"}));
    EXPECT_EQ(reading->sensors[1].celsius, 45.5);
    // The average covers only the kept sensors: (150 + 45.5) / 2 = 97.75.
    EXPECT_EQ(reading->groups, (std::vector<SensorGroupReading>{{SensorGroup::cpu, 150, (150 + 45.5) / 2, 2}}));
    // Without a thermal reader the pressure stays absent, not at its lowest level.
    EXPECT_FALSE(reading->thermalPressure);
}

TEST(SensorsReader, OtherKeysOnlyWithAllSensorsButBatteryAlways) {
    auto state = smcController({fltKey("TB1T", 30), fltKey("Ts1P", 35), fltKey("Tm02", 40)});
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);

    // With both flags off TB1T falls into the other group, yet it is still read and listed,
    // whereas Ts1P is passed over before any read. Skipping it that early saves a call to the
    // controller for a value nobody would see.
    auto plain = readSensors(*smc, nullptr, false, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(sensorKeysOf(*plain), (std::vector<std::string>{"TB1T", "Tm02"}));
    EXPECT_EQ(plain->sensors[0].group, SensorGroup::other);
    EXPECT_EQ(state->readCounts["Ts1P"], 0) << "keys outside the named groups are not read";
    // TB1T makes no row while it counts as other, which leaves memory alone. With both flags on it
    // becomes a battery and gets a row of its own.
    ASSERT_EQ(plain->groups.size(), 1u);
    EXPECT_EQ(plain->groups[0].group, SensorGroup::memory);

    auto all = readSensors(*smc, nullptr, true, true);
    ASSERT_TRUE(all);
    EXPECT_EQ(sensorKeysOf(*all), (std::vector<std::string>{"TB1T", "Ts1P", "Tm02"}));
    EXPECT_EQ(all->sensors[0].group, SensorGroup::battery);
    EXPECT_EQ(all->sensors[1].group, SensorGroup::other);
    EXPECT_EQ(all->groups.size(), 2u) << "other sensors make no row";
}

TEST(SensorsReader, FansReadWhatTheyCan) {
    auto state = smcController({
        fltKey("F0Ac", 2000), fltKey("F0Tg", 2100), fltKey("F0Mn", 1200), fltKey("F0Mx", 5800),
        fltKey("F1Ac", 1800), fltKey("F1Tg", 1800), fltKey("F2Ac", 1500),
    });
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    // A failed target costs the fan only that one value, but a fan whose actual speed is no number
    // is dropped entirely, even though its target can be read.
    state->find("F0Tg")->readFails = true;
    state->find("F1Ac")->bytes = flt(std::numeric_limits<float>::quiet_NaN());
    auto reading = readSensors(*smc, nullptr, false, true);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->fans.size(), 2u);
    EXPECT_EQ(reading->fans[0], (FanReading{0, 2000, std::nullopt, 1200.0, 5800.0}));
    // The fan keeps id 2 at position 1, so a place in the list must not be used as an id.
    EXPECT_EQ(reading->fans[1], (FanReading{2, 1500, {}, {}, {}}));
}

TEST(SensorsReader, EmptyControllerStillGivesAPart) {
    auto state = smcController({fltKey("PSTR", 10)});
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    auto reading = readSensors(*smc, nullptr, true, true);
    ASSERT_TRUE(reading);
    // PSTR is neither a sensor nor a fan. The result is an empty reading and not a missing one, so
    // a caller can tell "nothing found" from "no reading".
    EXPECT_EQ(*reading, SensorsReading{});
}

TEST(SensorsReader, ThermalPressureFromTheReader) {
    TempDir dir;
    // A cooling device in the layout of Linux sysfs, at state 7 of 10.
    dir.write("/sys/class/thermal/cooling_device0/type", "Processor\n");
    dir.write("/sys/class/thermal/cooling_device0/max_state", "10\n");
    dir.write("/sys/class/thermal/cooling_device0/cur_state", "7\n");
    auto thermal = ThermalPressureReader::create(FileSystemRoot(dir.path()));
    ASSERT_NE(thermal, nullptr);
    auto state = smcController({fltKey("Tp01", 50)});
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ(readSensors(*smc, thermal.get(), false, true)->thermalPressure, ThermalPressure::heavy);
    // Changed while the reader is alive: it reads the state again for each reading and keeps no
    // earlier level when the text is not a number.
    dir.write("/sys/class/thermal/cooling_device0/cur_state", "garbage\n");
    auto reading = readSensors(*smc, thermal.get(), false, true);
    EXPECT_FALSE(reading->thermalPressure);
    EXPECT_EQ(reading->toJson().count("thermalPressure"), 0u);
}

// The hwmon chips of recorded machines: each sensor keeps its group key and
// carries the name its chip gives it, as `sensors` shows it.
TEST(SensorsReader, HwmonLabelsReachTheReading) {
    // The machine is the name of a fixture directory, and the sensors are the complete list
    // expected from it, in order.
    struct Case {
        const char* machine;
        std::vector<TemperatureSensor> sensors;
    };
    // Takes a float and widens it because the values arrive as floats: 38.85f as a double is not
    // equal to 38.85, and the exact comparison below would fail.
    auto t = [](const char* key, SensorGroup group, float celsius, std::optional<std::string> label) {
        return TemperatureSensor{key, group, static_cast<double>(celsius), std::move(label)};
    };
    // The lists are in byte order of the keys, so TH comes before Tg. The group follows from the
    // key and never from the label: Tx02 is labelled "CPU" on the laptop and still belongs to
    // other.
    const std::vector<Case> cases = {
        {"intel-i915-laptop",
         {t("TH00", SensorGroup::storage, 38.85f, "Composite"), t("TH01", SensorGroup::storage, 38.85f, "Sensor 1"),
          t("TH02", SensorGroup::storage, 41.85f, "Sensor 2"), t("Tp00", SensorGroup::cpu, 52, "Package id 0"),
          t("Tp01", SensorGroup::cpu, 50, "Core 0"), t("Tp02", SensorGroup::cpu, 49, "Core 1"),
          t("Tp03", SensorGroup::cpu, 51, "Core 2"), t("Tp04", SensorGroup::cpu, 48, "Core 3"),
          // acpitz and iwlwifi give no label; the laptop's "GPU" reads 0 and
          // is passed over.
          t("Tx00", SensorGroup::other, 47, std::nullopt), t("Tx01", SensorGroup::other, 44, std::nullopt),
          t("Tx02", SensorGroup::other, 52, "CPU")}},
        {"amd-desktop",
         {t("TH00", SensorGroup::storage, 44.85f, "Composite"), t("TH01", SensorGroup::storage, 44.85f, "Sensor 1"),
          t("TH02", SensorGroup::storage, 52.85f, "Sensor 2"), t("Tg00", SensorGroup::gpu, 52, "edge"),
          t("Tg01", SensorGroup::gpu, 58, "junction"), t("Tg02", SensorGroup::gpu, 60, "mem"),
          t("Tp00", SensorGroup::cpu, 61.25f, "Tctl"), t("Tp01", SensorGroup::cpu, 54.5f, "Tccd1"),
          t("Tx00", SensorGroup::other, 34, "SYSTIN"), t("Tx01", SensorGroup::other, 43.5f, "CPUTIN"),
          t("Tx02", SensorGroup::other, 115, "AUXTIN0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // The root points at the recorded files and no fake controller is installed, so the keys
        // come from the hwmon chips found there.
        auto smc = SMC::open(FileSystemRoot(fixturePath(std::string("machines/") + c.machine)));
        ASSERT_NE(smc, nullptr);
        auto reading = readSensors(*smc, nullptr, true, true);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->sensors, c.sensors);
        // The labels change nothing of the grouping.
        ASSERT_TRUE(reading->group(SensorGroup::cpu));
        // The laptop has Tp00 to Tp04 and the desktop Tp00 and Tp01. The std::string is needed
        // because comparing two char pointers would compare addresses, not text.
        EXPECT_EQ(reading->group(SensorGroup::cpu)->sensors, c.machine == std::string("amd-desktop") ? 2 : 5);
        // And go through JSON and back, left out where absent.
        auto json = reading->toJson();
        EXPECT_EQ(SensorsReading::fromJson(json), *reading);
        // The first sensor is TH00 on both machines, so one expected label serves for each.
        EXPECT_EQ(json["sensors"][0]["label"], "Composite");
    }
    auto json = t("Tx00", SensorGroup::other, 47, std::nullopt).toJson();
    EXPECT_EQ(json.count("label"), 0u);
}
