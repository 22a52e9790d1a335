// Memory from /proc/meminfo, /proc/vmstat and the pressure stall information.

#include "Readings/Memory/MemorySampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavrick {
namespace {

TEST(MemorySampler, PressureLevelsFromStallShares) {
    struct Case {
        const char* psi;
        std::optional<MemoryPressure> level;
    } cases[] = {
        {"some avg10=0.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n",
         MemoryPressure::normal},
        {"some avg10=10.00 avg60=0 avg300=0 total=0\nfull avg10=2.00 avg60=0 avg300=0 total=0\n",
         MemoryPressure::warning},
        {"some avg10=15.00 avg60=0 avg300=0 total=0\nfull avg10=10.00 avg60=0 avg300=0 total=0\n",
         MemoryPressure::critical},
        {"some avg10=45.00 avg60=0 avg300=0 total=0\n", MemoryPressure::critical},
        {"some avg10=nan avg60=0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MemorySampler::pressureLevel(c.psi), c.level) << c.psi;
}

TEST(MemorySampler, MapsTheKernelFiguresAndComputesRates) {
    test::TempDir dir;
    dir.write("/proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\nBuffers: 10 kB\n"
                               "Cached: 100 kB\nShmem: 150 kB\nAnonPages: 300 kB\nSReclaimable: 5 kB\n"
                               "SUnreclaim: 20 kB\nKernelStack: 3 kB\nPageTables: 2 kB\n");
    const long kibPerPage = ::sysconf(_SC_PAGESIZE) / 1024;
    auto vmstat = [&](long pgpgin, long pswpout) {
        dir.write("/proc/vmstat", "pgpgin " + std::to_string(pgpgin * kibPerPage) + "\npgpgout 0\npswpin 0\n"
                                  "pswpout " + std::to_string(pswpout) + "\n");
    };
    vmstat(100, 50);
    MemorySampler sampler{FileSystemRoot(dir.path())};
    auto first = sampler.read(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total, 1000u * 1024);
    // Used is MemTotal - MemAvailable; wired what apps and compressed
    // pages leave of it.
    EXPECT_EQ(first->used, 750u * 1024);
    EXPECT_EQ(first->app, 450u * 1024);
    EXPECT_EQ(first->wired, 300u * 1024);
    EXPECT_EQ(first->compressed, 0u);
    // Shared memory larger than the file cache: not below 0.
    EXPECT_EQ(first->cachedFiles, 5u * 1024);
    EXPECT_EQ(first->free, 100u * 1024);
    EXPECT_FALSE(first->swapTotal); // no swap line
    EXPECT_FALSE(first->pressure);  // no stall information
    EXPECT_DOUBLE_EQ(*first->available, 0.25);
    EXPECT_FALSE(first->pageInsPerSecond);

    vmstat(300, 40);
    auto second = sampler.read(2);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(*second->pageInsPerSecond, 100);
    EXPECT_EQ(second->swapOutsPerSecond, 0.0); // went back
    EXPECT_EQ(second->compressionsPerSecond, 0.0);

    // An interval of 0 has no rates but moves the counters on.
    vmstat(500, 40);
    EXPECT_FALSE(sampler.read(0)->pageInsPerSecond);
    vmstat(600, 40);
    EXPECT_DOUBLE_EQ(*sampler.read(1)->pageInsPerSecond, 100);

    // A failed read keeps the counters: the next rate spans both intervals
    // (the system sampler's interval counts from the last good read).
    std::filesystem::remove(dir.path() / "proc/vmstat");
    EXPECT_FALSE(sampler.read(1));
    vmstat(800, 40);
    EXPECT_DOUBLE_EQ(*sampler.read(2)->pageInsPerSecond, 100);
}

// Recorded meminfo files, with the used figure `free -b` (procps 4.0.2)
// printed for each: a desktop's, a kernel's before MemAvailable existed, one
// where apps and the zram device claim more than MemTotal - MemAvailable,
// and a container's whose MemAvailable passes its MemTotal. Used agrees
// with `free` and app + wired + compressed adds up to it.
TEST(MemorySampler, UsedAgreesWithFree) {
    struct Case {
        const char* machine;
        std::uint64_t freeUsed;
        std::uint64_t freeAvailable;
        std::uint64_t app;
        std::uint64_t compressed;
    } cases[] = {
        {"desktop", 4571123712, 20703330304, (3464400 + 15820) * 1024ull, 0},
        // Without MemAvailable, `free` counts MemFree as available.
        {"old-kernel", 3795918848, 180207616, (2077620 + 6804) * 1024ull, 0},
        // AnonPages + Shmem fit in used; the zram device's 716 MB do not.
        {"zram", 919527424, 7219384320, (762108 + 132964) * 1024ull, 919527424 - (762108 + 132964) * 1024ull},
        {"container", 608174080, 1539309568, (140532 + 1236) * 1024ull, 0},
    };
    for (const Case& c : cases) {
        const FileSystemRoot root(test::fixturePath(std::string("meminfo/") + c.machine));
        const auto memTotal = MemorySampler::parseFields(*root.readText("/proc/meminfo"), {"MemTotal"});
        const std::uint64_t total = memTotal.at("MemTotal") * 1024;
        MemorySampler sampler(root);
        const auto memory = sampler.read(0);
        ASSERT_TRUE(memory) << c.machine;
        EXPECT_EQ(memory->total, total) << c.machine;
        EXPECT_EQ(memory->used, c.freeUsed) << c.machine;
        EXPECT_EQ(memory->app, c.app) << c.machine;
        EXPECT_EQ(memory->compressed, c.compressed) << c.machine;
        EXPECT_EQ(memory->app + memory->wired + memory->compressed, memory->used) << c.machine;
        ASSERT_TRUE(memory->available) << c.machine;
        EXPECT_DOUBLE_EQ(*memory->available * static_cast<double>(total), static_cast<double>(c.freeAvailable))
            << c.machine;
    }
}

// Compressed memory counts what every zram device uses (the third figure of
// its mm_stat), whichever devices there are at each read.
TEST(MemorySampler, CompressedFollowsTheZramDevices) {
    test::TempDir dir;
    dir.write("/proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nZswap: 2 kB\n");
    dir.write("/proc/vmstat", "pgpgin 0\n");
    dir.mkdir("/sys/block/vda");
    dir.write("/sys/block/loop0/mm_stat", "1 2 999999 4\n"); // not a zram device
    dir.write("/sys/block/zram0/mm_stat", "  4096 1000 3000 0 3000 0 0 0 0\n");
    MemorySampler sampler{FileSystemRoot(dir.path())};
    EXPECT_EQ(sampler.read(0)->compressed, 2048u + 3000);

    // Another device appears, the first one's use changes.
    dir.write("/sys/block/zram1/mm_stat", "8192 2000 5000 0 5000 0 0 0 0\n");
    dir.write("/sys/block/zram0/mm_stat", "4096 1000 3500 0 3500 0 0 0 0\n");
    EXPECT_EQ(sampler.read(1)->compressed, 2048u + 3500 + 5000);

    // A device that went away, and one whose statistics do not parse.
    std::filesystem::remove_all(dir.path() / "sys/block/zram0");
    dir.write("/sys/block/zram1/mm_stat", "8192 2000\n");
    EXPECT_EQ(sampler.read(1)->compressed, 2048u);
    dir.write("/sys/block/zram1/mm_stat", "8192 2000 6000\n");
    EXPECT_EQ(sampler.read(1)->compressed, 2048u + 6000);
}

// Only the wanted keys are kept, from both the "key: value kB" and the
// "key value" layouts; lines that are neither are passed over.
TEST(MemorySampler, ParsesWantedFieldsOfBothLayouts) {
    const std::string text = "MemTotal:  1000 kB\nMemFree:\t 10 kB\nBogus: x kB\nnr_free_pages 7\n"
                             "pgpgin 12\npgpgout 3 4\n\tpswpin\t5\nzswpin\n: 9\nCached: 18446744073709551615 kB";
    using Fields = std::map<std::string, std::uint64_t, std::less<>>;
    EXPECT_EQ(
        MemorySampler::parseFields(text, {"MemTotal", "pgpgin", "pgpgout", "pswpin", "zswpin", "Cached", "Bogus"}),
        (Fields{{"MemTotal", 1000}, {"pgpgin", 12}, {"pswpin", 5}, {"Cached", 18446744073709551615u}}));
    EXPECT_EQ(MemorySampler::parseFields(text), (Fields{{"MemTotal", 1000},
                                                        {"MemFree", 10},
                                                        {"nr_free_pages", 7},
                                                        {"pgpgin", 12},
                                                        {"pswpin", 5},
                                                        {"Cached", 18446744073709551615u}}));
}

} // namespace
} // namespace tavrick
