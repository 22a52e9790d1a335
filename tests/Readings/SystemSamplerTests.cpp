#include "Readings/SystemSampler.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// A sampler over an empty machine tree, on a manual clock, whose cached
// parts count how often they are read.
struct SystemHarness {
    SystemHarness() {
        SystemSampler::Sources sources;
        sources.volumes = [this] {
            ++volumeReads;
            return std::vector<VolumeReading>(1);
        };
        sources.drives = [this] {
            ++driveReads;
            return std::vector<DriveHealth>(2);
        };
        sources.accessories = [this] {
            ++accessoryReads;
            return std::vector<AccessoryBattery>{};
        };
        sources.battery = [this]() -> std::optional<BatteryReading> {
            ++batteryReads;
            if (hasBattery) return BatteryReading{};
            return std::nullopt;
        };
        sources.blockers = [this] {
            ++blockerReads;
            return std::vector<SleepBlocker>{};
        };
        sampler = std::make_unique<SystemSampler>(FileSystemRoot(dir.path()), clock, std::move(sources));
    }

    test::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(500.0);
    bool hasBattery = false;
    int volumeReads = 0, driveReads = 0, accessoryReads = 0, batteryReads = 0, blockerReads = 0;
    std::unique_ptr<SystemSampler> sampler;
};

TEST(SystemSampler, EmptyRequestGivesOnlyDateAndIntervalAndAdvancesTheClock) {
    SystemHarness h;
    h.clock->advance(3);
    auto first = h.sampler->read(SampleParts());
    EXPECT_EQ(first.interval, 3);
    EXPECT_EQ(first.date, h.clock->now());
    EXPECT_EQ(json::write(first.toJson()).find("cpu"), std::string::npos);
    h.clock->advance(2);
    EXPECT_EQ(h.sampler->read(SampleParts()).interval, 2);
}

TEST(SystemSampler, PartsNotAskedForStayAbsent) {
    SystemHarness h;
    auto reading = h.sampler->read(SampleParts{SampleParts::disks});
    ASSERT_TRUE(reading.disks);
    EXPECT_FALSE(reading.volumes || reading.drives || reading.accessories || reading.blockers || reading.network);
    // allSensors on its own reads nothing; without a sensor controller there
    // is no sensors part either.
    reading = h.sampler->read(SampleParts{SampleParts::allSensors});
    EXPECT_FALSE(reading.sensors);
    reading = h.sampler->read(SampleParts{SampleParts::sensors});
    EXPECT_FALSE(reading.sensors);
}

// MemTotal moves while the machine runs (a balloon driver takes memory back
// from a virtual machine, memory is hot-plugged): the total and the memory
// used are both those of the latest /proc/meminfo, as `free` shows them.
TEST(SystemSampler, MemoryTotalAndUsedComeFromTheSameReading) {
    test::TempDir dir;
    const auto meminfo = [&](std::uint64_t totalKiB, std::uint64_t availableKiB) {
        dir.write("/proc/meminfo", "MemTotal: " + std::to_string(totalKiB) + " kB\nMemFree: 100000 kB\nMemAvailable: " +
                                       std::to_string(availableKiB) + " kB\n");
    };
    dir.write("/proc/vmstat", "pgpgin 0\n");
    meminfo(8'000'000, 6'000'000);
    const auto clock = std::make_shared<ManualClock>(500.0);
    SystemSampler sampler(FileSystemRoot(dir.path()), clock);
    struct Step {
        std::uint64_t totalKiB;
        std::uint64_t availableKiB;
    };
    // Shrunk to 4 GB with 1 GB available, grown to 16 GB.
    for (const Step step : {Step{8'000'000, 6'000'000}, Step{4'000'000, 1'000'000}, Step{16'000'000, 13'000'000}}) {
        meminfo(step.totalKiB, step.availableKiB);
        clock->advance(1);
        const SystemReading reading = sampler.read(SampleParts::memory);
        ASSERT_TRUE(reading.memory) << step.totalKiB;
        EXPECT_EQ(reading.memory->total, step.totalKiB * 1024) << step.totalKiB;
        EXPECT_EQ(reading.memory->used, (step.totalKiB - step.availableKiB) * 1024) << step.totalKiB;
        EXPECT_LE(reading.memory->used, reading.memory->total);
    }
}

TEST(SystemSampler, VolumeListIsKeptTenSecondsUnlessInvalidated) {
    SystemHarness h;
    h.sampler->read(SampleParts::volumes);
    h.clock->advance(9);
    auto reading = h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.volumeReads, 1);
    ASSERT_TRUE(reading.volumes);
    EXPECT_EQ(reading.volumes->size(), 1u);

    h.sampler->invalidateVolumes();
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.volumeReads, 2);

    h.clock->advance(10);
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.volumeReads, 3);

    // A clock that went back does not force a refresh of the volumes.
    h.clock->setMonotonic(h.clock->monotonic() - 100);
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.volumeReads, 3);
}

TEST(SystemSampler, DriveHealthAtMostEveryTenMinutesAndOnlyWithVolumes) {
    SystemHarness h;
    auto reading = h.sampler->read(SampleParts::volumes);
    ASSERT_TRUE(reading.drives);
    EXPECT_EQ(reading.drives->size(), 2u);
    h.clock->advance(599);
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.driveReads, 1);
    // Invalidating volumes leaves drive health alone.
    h.sampler->invalidateVolumes();
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.driveReads, 1);
    h.clock->advance(1);
    reading = h.sampler->read(SampleParts::disks);
    EXPECT_FALSE(reading.drives);
    EXPECT_EQ(h.driveReads, 1);
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.driveReads, 2);
    // A clock that went back does refresh drive health.
    h.clock->setMonotonic(h.clock->monotonic() - 50);
    h.sampler->read(SampleParts::volumes);
    EXPECT_EQ(h.driveReads, 3);
}

TEST(SystemSampler, AccessoriesEveryFifteenSecondsAndAlwaysPresentWithBattery) {
    SystemHarness h;
    auto reading = h.sampler->read(SampleParts::battery);
    ASSERT_TRUE(reading.accessories);
    EXPECT_TRUE(reading.accessories->empty());
    // No internal battery: the battery part stays absent and is not read again.
    EXPECT_FALSE(reading.battery);
    EXPECT_EQ(h.batteryReads, 1); // once, for the facts
    h.clock->advance(14.9);
    h.sampler->read(SampleParts::battery);
    EXPECT_EQ(h.accessoryReads, 1);
    h.clock->advance(0.1);
    h.sampler->read(SampleParts::battery);
    EXPECT_EQ(h.accessoryReads, 2);
    h.clock->setMonotonic(h.clock->monotonic() - 1);
    h.sampler->read(SampleParts::battery);
    EXPECT_EQ(h.accessoryReads, 3);
}

TEST(SystemSampler, BatteryIsReadOnEveryTickWhenTheMachineHasOne) {
    SystemHarness h;
    h.hasBattery = true;
    // The facts are read at creation, so make a sampler that sees the battery.
    SystemSampler::Sources sources;
    int reads = 0;
    sources.battery = [&]() -> std::optional<BatteryReading> {
        ++reads;
        return BatteryReading{};
    };
    SystemSampler sampler(FileSystemRoot(h.dir.path()), h.clock, sources);
    EXPECT_TRUE(sampler.facts().hasBattery);
    EXPECT_TRUE(sampler.read(SampleParts::battery).battery);
    EXPECT_TRUE(sampler.read(SampleParts::battery).battery);
    EXPECT_EQ(reads, 3);
}

TEST(SystemSampler, SleepBlockersOnEveryTickThatAsks) {
    SystemHarness h;
    EXPECT_TRUE(h.sampler->read(SampleParts::sleep).blockers);
    EXPECT_TRUE(h.sampler->read(SampleParts::sleep).blockers);
    EXPECT_FALSE(h.sampler->read(SampleParts::cpu).blockers);
    EXPECT_EQ(h.blockerReads, 2);
}

TEST(SystemSampler, MissingMachineFilesLeavePartsAbsent) {
    SystemHarness h;
    auto reading = h.sampler->read(SampleParts::all);
    EXPECT_FALSE(reading.cpu);
    EXPECT_FALSE(reading.gpu);
    EXPECT_FALSE(reading.memory);
    EXPECT_FALSE(reading.power);
    EXPECT_FALSE(reading.sensors);
    EXPECT_FALSE(reading.processes);
    EXPECT_FALSE(h.sampler->hasIOReport());
    EXPECT_FALSE(h.sampler->hasSMC());
    EXPECT_EQ(h.sampler->facts().memory, 0u);
    EXPECT_GT(h.sampler->facts().logicalCores, 0); // falls back to the active processor count
}

TEST(SystemSampler, FactsMatchThisMachine) {
    SystemSampler sampler;
    const auto& facts = sampler.facts();
    auto meminfo = FileSystemRoot().readText("/proc/meminfo");
    ASSERT_TRUE(meminfo);
    auto at = meminfo->find("MemTotal:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(facts.memory, std::stoull(meminfo->substr(at + 9)) * 1024);
    EXPECT_EQ(facts.logicalCores, ::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_FALSE(facts.osVersion.empty());
    EXPECT_NO_THROW(MacFacts::fromJson(facts.toJson()));
}

} // namespace
} // namespace tavrick
