/*
 * Checks how disks are found under /sys/block and how two looks at /proc/diskstats become rates
 * and latencies. Most tests lay out a small machine in a temporary directory, let the sampler take
 * its first counters, rewrite the statistics and read again. The sampler carries the last counters
 * and its disk list from call to call, so the order of reads and the clock values passed in are
 * part of each case. Interval and clock are plain arguments, and no test has to wait.
 */
#include "Readings/Storage/BlockDevices.h"
#include "Readings/Storage/DiskSampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavrick;
using tavrick::test::TempDir;

namespace fs = std::filesystem;

namespace {

// A machine with block devices: each disk is a folder under /sys/devices
// linked from /sys/block, as the kernel lays them out.
struct DiskMachine {
    // Must stay ahead of root: members are initialised in declaration order, and root is built
    // from this path.
    TempDir dir;
    FileSystemRoot root{dir.path()};

    // Creates the device folder, its attributes and the two links. The model belongs to the parent
    // device and is reached through the disk's device link; an empty model writes no file.
    void disk(const std::string& name, const std::string& parent, const std::string& model = "",
              const std::string& size = "1000") const {
        const std::string folder = parent + "/block/" + name;
        dir.write(folder + "/size", size + "\n");
        dir.write(folder + "/removable", "0\n");
        if (!model.empty()) dir.write(parent + "/model", model + "\n");
        // From parent/block/name the target "../.." leads back to the parent. The leading slash is
        // cut off because joining an absolute path would discard the temporary directory.
        fs::create_directory_symlink("../..", dir.path() / folder.substr(1) / "device");
        dir.mkdir("/sys/block");
        // Dropping the four characters of "/sys" turns the folder into "../devices/...", which
        // resolves from within sys/block.
        fs::create_directory_symlink(".." + folder.substr(4), dir.path() / "sys/block" / name);
    }
    void stats(const std::string& text) const { dir.write("/proc/diskstats", text); }
    // Only the link goes. The device folder stays, and so do any lines in the statistics.
    void removeDisk(const std::string& name) const { fs::remove(dir.path() / "sys/block" / name); }
};

// major minor name reads merged sectors ms writes merged sectors ms ...
std::string line(const std::string& name, std::uint64_t reads, std::uint64_t sectorsRead, std::uint64_t readMs,
                 std::uint64_t writes, std::uint64_t sectorsWritten, std::uint64_t writeMs) {
    return "8 0 " + name + " " + std::to_string(reads) + " 0 " + std::to_string(sectorsRead) + " " +
           std::to_string(readMs) + " " + std::to_string(writes) + " 0 " + std::to_string(sectorsWritten) + " " +
           std::to_string(writeMs) + " 0 0 0\n";
}

// This path has no USB port in it, so disks placed here count as internal.
const std::string pci = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

} // namespace

TEST(DiskSampler, FixtureLaptopListsPhysicalDisksWithAMedium) {
    auto disks = DiskSampler::resolveDisks(FileSystemRoot(test::fixturePath("laptop")));
    ASSERT_EQ(disks.size(), 2u); // loop0 and zram0 are virtual, the card reader is empty
    EXPECT_EQ(disks[0], (DiskSampler::Disk{"nvme0n1", "WDC PC SN730 SDBQNTY-512G-1001", false}));
    EXPECT_EQ(disks[1], (DiskSampler::Disk{"sda", "Flash Drive", true}));
}

TEST(DiskSampler, FirstReadStoresCountersAndSecondGivesRates) {
    DiskMachine m;
    m.disk("sda", pci, "  Samsung SSD 870\t ");
    m.stats(line("sda", 100, 2000, 50, 10, 800, 30));
    DiskSampler sampler(m.root);
    // The first argument is the interval in seconds and the second the clock. There is nothing to
    // compare with yet, so this call only stores counters.
    EXPECT_TRUE(sampler.read(0, 100).empty());

    m.stats(line("sda", 300, 6000, 250, 10, 1600, 30));
    auto readings = sampler.read(2, 102);
    ASSERT_EQ(readings.size(), 1u);
    const auto& r = readings[0];
    EXPECT_EQ(r.id, "sda");
    EXPECT_EQ(r.name, "Samsung SSD 870"); // blanks around the name go, blanks inside stay
    EXPECT_FALSE(r.isExternal);
    // Sectors count as 512 bytes: 6000 - 2000 = 4000 sectors over 2 seconds is 1,024,000 bytes per
    // second.
    EXPECT_DOUBLE_EQ(r.readBytesPerSecond, 4000.0 * 512 / 2);
    EXPECT_DOUBLE_EQ(r.writeBytesPerSecond, 800.0 * 512 / 2);
    EXPECT_DOUBLE_EQ(r.readsPerSecond, 100);
    EXPECT_DOUBLE_EQ(r.writesPerSecond, 0);
    EXPECT_DOUBLE_EQ(r.readLatency.value_or(-1), 0.001); // 200 ms over 200 reads
    EXPECT_FALSE(r.writeLatency);                         // no writes: no latency, not 0
    // The totals are the latest counters in bytes, not the difference between the two reads.
    EXPECT_EQ(r.bytesRead, 6000u * 512);
    EXPECT_EQ(r.bytesWritten, 1600u * 512);
}

TEST(DiskSampler, ZeroIntervalGivesNothingButKeepsTheCounters) {
    DiskMachine m;
    m.disk("sda", pci);
    m.stats(line("sda", 1, 1, 1, 1, 1, 1));
    DiskSampler sampler(m.root);
    sampler.read(0, 10);
    m.stats(line("sda", 5, 5, 5, 5, 5, 5));
    // Neither a zero nor a negative interval can be divided by, but both calls still replace the
    // stored counters. The next read therefore sees 6 - 5 = 1 read, not 5.
    EXPECT_TRUE(sampler.read(0, 11).empty());
    EXPECT_TRUE(sampler.read(-1, 12).empty());
    m.stats(line("sda", 6, 5, 5, 5, 5, 5));
    auto readings = sampler.read(1, 13);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_DOUBLE_EQ(readings[0].readsPerSecond, 1); // against the counters of the last call
}

TEST(DiskSampler, CounterGoingBackGivesZeroForThatCounterOnly) {
    DiskMachine m;
    m.disk("sda", pci);
    m.stats(line("sda", 100, 1000, 100, 50, 500, 100));
    DiskSampler sampler(m.root);
    sampler.read(0, 0);
    m.stats(line("sda", 40, 3000, 20, 60, 700, 140));
    // Reads fall from 100 to 40, so their rate is 0 and they have no latency, while the sectors
    // read still grow by 2000. Writes are untouched: 40 ms over 10 writes is 0.004 s.
    auto r = sampler.read(1, 1).at(0);
    EXPECT_DOUBLE_EQ(r.readsPerSecond, 0);
    EXPECT_DOUBLE_EQ(r.readBytesPerSecond, 2000.0 * 512);
    EXPECT_FALSE(r.readLatency);
    EXPECT_DOUBLE_EQ(r.writesPerSecond, 10);
    EXPECT_DOUBLE_EQ(r.writeLatency.value_or(-1), 0.004);
}

TEST(DiskSampler, TimeCountersThatAreMissingOrGoBackGiveNoLatency) {
    DiskMachine m;
    m.disk("sda", pci);
    // Ten fields: the write time is missing.
    m.stats("8 0 sda 10 0 100 4294967000 10 0 100\n");
    DiskSampler sampler(m.root);
    sampler.read(0, 0);
    // The read time wrapped at 2^32 ms.
    m.stats("8 0 sda 20 0 200 100 20 0 200\n");
    // The counts are intact, so both rates stay at 10 per second. A wrapped time is not unwrapped;
    // it costs only the latency.
    auto r = sampler.read(1, 1).at(0);
    EXPECT_DOUBLE_EQ(r.readsPerSecond, 10);
    EXPECT_DOUBLE_EQ(r.writesPerSecond, 10);
    EXPECT_FALSE(r.readLatency);
    EXPECT_FALSE(r.writeLatency);
}

TEST(DiskSampler, StatisticsLinesWithoutTheFourCountersAreLeftOut) {
    // sdb ends before its sectors written and sdc has an unreadable sector count, so both are
    // dropped. sdd lacks only usable times and is kept without them.
    auto stats = DiskSampler::parseStatistics("8 0 sda 1 0 2 3 4 0 5 6 0 0 0\n"
                                              "8 1 sdb 1 0 2 3 4 0\n"
                                              "8 2 sdc 1 0 x 3 4 0 5 6\n"
                                              "8 3 sdd 1 0 2 y 4 0 5\n"
                                              "\n");
    ASSERT_EQ(stats.size(), 2u);
    // Bytes read and written come first, 2 * 512 and 5 * 512, then the two operation counts, then
    // the times converted from milliseconds to nanoseconds.
    EXPECT_EQ(stats["sda"], (DiskSampler::Counters{1024, 2560, 1, 4, 3'000'000, 6'000'000}));
    EXPECT_EQ(stats["sdd"], (DiskSampler::Counters{1024, 2560, 1, 4, std::nullopt, std::nullopt}));
}

TEST(DiskSampler, DiskListIsResolvedEveryThirtySecondsOrWhenTheClockGoesBack) {
    DiskMachine m;
    m.disk("sda", pci);
    // sdb has statistics from the start but no entry in /sys/block, so its absence from the early
    // readings is due to the disk list alone.
    m.stats(line("sda", 1, 1, 1, 1, 1, 1) + line("sdb", 1, 1, 1, 1, 1, 1));
    DiskSampler sampler(m.root);
    sampler.read(0, 100);
    m.disk("sdb", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host1/target1:0:0/1:0:0:0");
    EXPECT_EQ(sampler.read(1, 110).size(), 1u);
    // Only 29.9 seconds have passed since the list was resolved at 100, so the old list still
    // applies.
    EXPECT_EQ(sampler.read(1, 129.9).size(), 1u);
    // Resolved at 130: sdb is known but has no counters to compare with yet.
    EXPECT_EQ(sampler.read(1, 130).size(), 1u);
    auto readings = sampler.read(1, 131);
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[1].id, "sdb");
    EXPECT_TRUE(readings[1].isExternal); // behind a USB port

    m.removeDisk("sdb");
    // The statistics still contain sdb. It can drop out only because the list was resolved again,
    // as 50 lies before the last resolve at 130.
    EXPECT_EQ(sampler.read(1, 50).size(), 1u); // clock went back: resolved again
}

TEST(DiskSampler, VanishedDiskStartsAfreshWhenItReturns) {
    DiskMachine m;
    m.disk("sda", pci);
    m.stats(line("sda", 1, 1, 1, 1, 1, 1));
    DiskSampler sampler(m.root);
    sampler.read(0, 0);
    // Without a statistics line the stored counters of sda are forgotten. On its return the first
    // read only stores new ones, so the gap never shows up as a burst of traffic.
    m.stats("");
    EXPECT_TRUE(sampler.read(1, 1).empty());
    m.stats(line("sda", 9, 9, 9, 9, 9, 9));
    EXPECT_TRUE(sampler.read(1, 2).empty());
    // The counters have not moved since the last read, but an idle disk is still listed.
    EXPECT_EQ(sampler.read(1, 3).size(), 1u);
}

TEST(DiskSampler, VirtualHiddenAndEmptyDevicesAreNotDisks) {
    DiskMachine m;
    m.disk("loop0", "/sys/devices/virtual");
    m.disk("dm-0", "/sys/devices/virtual");
    // A size of 0 marks a drive without a medium, which is left out even though the device is
    // physical.
    m.disk("sr0", pci, "DVD-RW", "0");
    m.disk("nvme0c0n1", "/sys/devices/pci0000:00/0000:00:1d.0/0000:3c:00.0/nvme/nvme0");
    // This disk has a size and a physical parent, so the hidden flag is what excludes it.
    m.dir.write("/sys/devices/pci0000:00/0000:00:1d.0/0000:3c:00.0/nvme/nvme0/block/nvme0c0n1/hidden", "1\n");
    m.disk("mmcblk0", "/sys/devices/platform/mmc0/mmc_host/mmc0/mmc0:0001");
    // Shares the parent device and size with mmcblk0, so only its own name can set it apart.
    m.disk("mmcblk0boot0", "/sys/devices/platform/mmc0/mmc_host/mmc0/mmc0:0001");
    // The device has no model file here, and the disk name is taken from this one instead.
    m.dir.write("/sys/devices/platform/mmc0/mmc_host/mmc0/mmc0:0001/name", "DA4064\n");
    auto disks = DiskSampler::resolveDisks(m.root);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].bsdName, "mmcblk0");
    EXPECT_EQ(disks[0].name, "DA4064");
}

// Runs against the real system, so it asserts only what holds on differing machines. With no disks
// listed the loop body does not run and the test passes.
TEST(DiskSampler, ThisMachineShowsItsDisksWithSaneRates) {
    DiskSampler sampler{FileSystemRoot()};
    sampler.read(0, 0);
    for (const auto& r : sampler.read(1, 1)) {
        EXPECT_FALSE(blockdevices::isVirtual(FileSystemRoot(), r.id)) << r.id;
        EXPECT_GE(r.readBytesPerSecond, 0);
        EXPECT_GE(r.writeBytesPerSecond, 0);
    }
}

TEST(BlockDevices, TrimmedBlanksKeepsLineBreaksAndInnerBlanks) {
    // The no-break space at the end is trimmed like a space or tab, although it takes two bytes in
    // UTF-8. The double blank inside stays.
    EXPECT_EQ(blockdevices::trimmedBlanks(" \t Samsung  SSD \u00a0"), "Samsung  SSD");
    // A line break is not a blank and stops the trimming at both ends.
    EXPECT_EQ(blockdevices::trimmedBlanks("\nName\n"), "\nName\n");
    EXPECT_EQ(blockdevices::trimmedBlanks("   "), "");
    EXPECT_EQ(blockdevices::trimmedBlanks(""), "");
}
