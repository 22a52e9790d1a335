/*
 * Checks how thermal zones and cooling devices are turned into one pressure level from 0 to 4. The
 * helpers write a fake /sys/class/thermal tree, create() looks for zones or devices in it, and
 * state() reads the current files and returns the highest level found. Rewriting a file between
 * two calls of state() must therefore show in the second one.
 */
#include "TestSupport.h"

#include "Readings/Sensors/ThermalPressureReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrick;
using namespace tavrick::test;

namespace {

// Temperatures are in thousandths of a degree Celsius, as the kernel's files hold them: 90000 is
// 90 °C.
struct Trip {
    const char* type;
    long millidegrees;
};

// Writes one zone. Without a mode there is no mode file, and the zone still counts as enabled. A
// repeated call overwrites the files it names but leaves higher-numbered trip points from an
// earlier, longer list in place.
void zone(const TempDir& dir, int n, const char* temp, std::vector<Trip> trips, const char* mode = nullptr) {
    const std::string base = "/sys/class/thermal/thermal_zone" + std::to_string(n);
    dir.write(base + "/type", "x86_pkg_temp\n");
    dir.write(base + "/temp", temp);
    if (mode) dir.write(base + "/mode", mode);
    for (std::size_t i = 0; i < trips.size(); ++i) {
        dir.write(base + "/trip_point_" + std::to_string(i) + "_type", std::string(trips[i].type) + "\n");
        dir.write(base + "/trip_point_" + std::to_string(i) + "_temp", std::to_string(trips[i].millidegrees) + "\n");
    }
}

// The states are written as given, so callers supply the newline and can pass odd values such as
// -1.
void coolingDevice(const TempDir& dir, int n, const char* type, const char* current, const char* maximum) {
    const std::string base = "/sys/class/thermal/cooling_device" + std::to_string(n);
    dir.write(base + "/type", std::string(type) + "\n");
    dir.write(base + "/cur_state", current);
    dir.write(base + "/max_state", maximum);
}

} // namespace

TEST(ThermalPressureReader, NothingWithoutZonesOrDevices) {
    TempDir dir;
    EXPECT_EQ(ThermalPressureReader::create(FileSystemRoot(dir.path())), nullptr);
    // An empty thermal directory is treated like a missing one.
    dir.mkdir("/sys/class/thermal");
    EXPECT_EQ(ThermalPressureReader::create(FileSystemRoot(dir.path())), nullptr);
}

TEST(ThermalPressureReader, LevelsFromTripsAndThrottling) {
    const std::vector<Trip> trips = {{"active", 50000}, {"passive", 90000}, {"hot", 100000}, {"critical", 105000}};
    struct Case {
        const char* what;
        const char* temp;
        const char* mode;
        const char* throttleType;
        const char* current;
        std::optional<int> expected;
    };
    // Reaching a trip point is enough: 90000 against passive 90000 gives 1, hot gives 3 and
    // critical 4. The active trip at 50000 adds nothing at 60000. With a maximum of 10, a
    // throttling state of 2 gives 1 and a state of 5 gives 2, while fans and the TCC offset are
    // not counted. With no usable source there is no level at all, which differs from 0.
    const Case cases[] = {
        {"cool, fan running", "60000\n", nullptr, "Fan", "3\n", 0},
        {"at passive", "90000\n", nullptr, nullptr, nullptr, 1},
        {"above hot", "101000\n", "enabled\n", nullptr, nullptr, 3},
        {"at critical", "105000\n", nullptr, nullptr, nullptr, 4},
        {"disabled zone", "105000\n", "disabled\n", nullptr, nullptr, std::nullopt},
        {"throttled a little", "60000\n", nullptr, "Processor", "2\n", 1},
        {"throttled half", "60000\n", nullptr, "intel_powerclamp", "5\n", 2},
        {"idle clamp", "60000\n", nullptr, "intel_powerclamp", "-1\n", 0},
        {"offset is no pressure", "60000\n", nullptr, "TCC Offset", "8\n", 0},
        {"unreadable zone", "garbage\n", nullptr, nullptr, nullptr, std::nullopt},
        {"unreadable zone, readable device", "", nullptr, "Processor", "0\n", 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        zone(dir, 0, c.temp, trips, c.mode);
        if (c.throttleType) coolingDevice(dir, 0, c.throttleType, c.current, "10\n");
        auto reader = ThermalPressureReader::create(FileSystemRoot(dir.path()));
        // The reader exists even when its zone is disabled or unreadable. That shows up later, as
        // an absent state.
        ASSERT_NE(reader, nullptr) << c.what;
        EXPECT_EQ(reader->state(), c.expected) << c.what;
    }
}

TEST(ThermalPressureReader, HighestLevelOfAllZonesAndUnsetTripsIgnored) {
    TempDir dir;
    // Were these two trips taken as real, 45 °C would lie above both and report critical.
    zone(dir, 0, "45000\n", {{"passive", 0}, {"critical", -273000}});
    zone(dir, 1, "95000\n", {{"passive", 90000}});
    // A maximum of 0 leaves no range to take a share of, and the device must add no pressure.
    coolingDevice(dir, 0, "Processor", "0\n", "0\n");
    auto reader = ThermalPressureReader::create(FileSystemRoot(dir.path()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->state(), 1);
    zone(dir, 1, "40000\n", {{"passive", 90000}});
    EXPECT_EQ(reader->state(), 0);
}

// Trip points and states are read afresh on every read: a trip point moved
// at run time (some are writable) and a device that stops throttling count.
TEST(ThermalPressureReader, TripPointsAndStatesFollowTheirFiles) {
    TempDir dir;
    zone(dir, 0, "95000\n", {{"passive", 90000}, {"hot", 100000}});
    coolingDevice(dir, 0, "Processor", "6\n", "10\n");
    auto reader = ThermalPressureReader::create(FileSystemRoot(dir.path()));
    ASSERT_NE(reader, nullptr);
    // The zone alone gives 1, as 95 °C is past passive but below hot. The device at 6 of 10 gives
    // 2, and the higher one wins.
    EXPECT_EQ(reader->state(), 2);
    coolingDevice(dir, 0, "Processor", "0\n", "10\n");
    EXPECT_EQ(reader->state(), 1);
    zone(dir, 0, "95000\n", {{"passive", 99000}, {"hot", 94000}});
    // Hot now lies below passive, and 95 °C still gives 3: a level doesn't depend on the lower
    // ones being reached first.
    EXPECT_EQ(reader->state(), 3);
    zone(dir, 0, "95000\n", {{"passive", 99000}, {"critical", 96000}});
    // Both trips are now above 95 °C and the device is idle, so the level drops back to 0.
    EXPECT_EQ(reader->state(), 0);
}
