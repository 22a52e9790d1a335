// CPU load from /proc/stat and the cluster readings joined with channels.

#include "Readings/CPUSampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrick {
namespace {

TEST(CPUSampler, TicksAreKeyedByCpuNumberWithLinuxTimesMapped) {
    auto ticks = CPUSampler::parseTicks("cpu  1 2 3 4 5 6 7 8 0 0\n"
                                        "cpu0 10 1 20 100 5 2 3 4 9 9\n"
                                        "cpu3 1 0 1 1\n"
                                        "cpu2 x 0 1 1\n"
                                        "intr 1 2 3\n");
    ASSERT_TRUE(ticks);
    ASSERT_EQ(ticks->size(), 2u);
    // system gathers irq and softirq; idle gathers iowait and steal.
    EXPECT_EQ(ticks->at(0), (CoreTicks{10, 25, 109, 1}));
    EXPECT_EQ(ticks->at(3), (CoreTicks{1, 1, 1, 0}));
    EXPECT_FALSE(CPUSampler::parseTicks("intr 1\n"));
}

TEST(CPUSampler, CountersThatGoBackOrVanishNeverGiveNegativeShares) {
    test::TempDir dir;
    dir.write("/proc/stat", "cpu0 100 0 100 100\ncpu1 100 0 100 100\ncpu2 100 0 100 100\n");
    FileSystemRoot root(dir.path());
    CPUSampler sampler(root, CoreTopology(), FrequencyTables());
    // cpu0's user counter went back (0 progress), cpu1 vanished, cpu2 moved,
    // cpu5 appeared.
    dir.write("/proc/stat", "cpu0 50 0 110 130\ncpu2 110 10 100 180\ncpu5 1 1 1 1\n");
    auto reading = sampler.read({}, {});
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->cores.size(), 2u);
    EXPECT_EQ(reading->cores[0].id, 0);
    EXPECT_DOUBLE_EQ(reading->cores[0].user, 0);
    EXPECT_DOUBLE_EQ(reading->cores[0].system, 0.25);
    EXPECT_EQ(reading->cores[1].id, 2);
    EXPECT_DOUBLE_EQ(reading->cores[1].user, 0.2); // nice is user time
    EXPECT_EQ(reading->cores[1].tier, CoreTier::other);
    EXPECT_FALSE(reading->cores[1].cluster);
    for (const auto& core : reading->cores) {
        EXPECT_TRUE(std::isfinite(core.user) && core.user >= 0 && core.user <= 1);
        EXPECT_TRUE(std::isfinite(core.system) && core.system >= 0 && core.system <= 1);
    }
    EXPECT_TRUE(reading->load.empty());
    EXPECT_FALSE(reading->uptime || !reading->clusters.empty());

    // Nothing moved: no part, but the counters are taken.
    EXPECT_FALSE(sampler.read({}, {}));
    dir.write("/proc/stat", "cpu0 60 0 110 130\n");
    auto next = sampler.read({}, {});
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->user, 1);

    dir.write("/proc/loadavg", "0.5 nan 1\n");
    EXPECT_TRUE(CPUSampler::loadAverages(root).empty());
    dir.write("/proc/loadavg", "0.5 0.25 1 1/2 3\n");
    EXPECT_EQ(CPUSampler::loadAverages(root), (std::vector<double>{0.5, 0.25, 1}));
}

TEST(CPUSampler, ClusterWattsAndStatesJoinByName) {
    std::vector<CPUNode> nodes = {{0, 0, 0, 'E'}, {1, 0, 0, 'E'}, {2, 0, 1, 'P'}, {3, 0, 2, 'P'}};
    CoreTopology topology(nodes, {}, {});
    FrequencyTables tables;
    tables.clusters["PCPU"] = {1000, 2000};
    CPUSampler sampler(FileSystemRoot("/nonexistent"), topology, tables);
    std::vector<CoreUsage> cores = {{0, "ECPU", CoreTier::efficiency, 0.5, 0.25},
                                    {2, "PCPU", CoreTier::performance, 0.5, 0}};

    // Complex energy keys win over plain cluster names.
    auto complex = sampler.clusterReadings(cores, {}, {{"EACC_CPU", 0.3}, {"PACC0_CPU", 1.2}, {"PACC1_CPU", 0.8},
                                                       {"ECPU", 9}});
    ASSERT_EQ(complex.size(), 3u);
    EXPECT_EQ(complex[0].name, "PCPU");
    EXPECT_EQ(complex[0].watts, 1.2);
    EXPECT_EQ(complex[1].watts, 0.8);
    EXPECT_EQ(complex[2].name, "ECPU");
    EXPECT_EQ(complex[2].watts, 0.3);
    EXPECT_EQ(complex[2].usage, 0.75);
    EXPECT_FALSE(complex[1].usage); // none of its CPUs was kept

    std::vector<IOReportChannel> channels = {
        IOReportChannel("PCPU", std::vector<ResidencyState>{{"IDLE", 50}, {"V1P0", 50}}),
        IOReportChannel("PCPM", std::vector<ResidencyState>{{"IDLE", 50}, {"V0P0", 50}}),
        IOReportChannel("PCPU", 4.0),
    };
    auto plain = sampler.clusterReadings(cores, channels, {{"ECPU", 0.3}, {"PCPU", 1.5}, {"GPU Energy", 2}});
    EXPECT_EQ(plain[0].watts, 1.5);
    EXPECT_EQ(plain[0].active, 0.5);
    EXPECT_EQ(plain[0].requestedMHz, 2000);
    EXPECT_EQ(plain[0].deliveredMHz, 1000);
    EXPECT_EQ(plain[0].mhz(), 1000);
    EXPECT_EQ(plain[0].maxMHz, 2000);
    EXPECT_EQ(plain[2].watts, 0.3);
    EXPECT_FALSE(plain[2].maxMHz);
    EXPECT_FALSE(plain[2].active);
    EXPECT_EQ(plain[0].dies, 1);
}

} // namespace
} // namespace tavrick
