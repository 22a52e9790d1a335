// CPU load from /proc/stat and the cluster readings joined with channels.

#include "Readings/CPU/CPUSampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// The total line "cpu" and the intr line are skipped, and cpu2 is dropped for its unreadable
// field. For cpu0 system is 20 + 2 + 3 = 25 and idle is 100 + 5 + 4 = 109. The last two columns
// are not added to anything.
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
    // Four columns are enough: the missing iowait, irq, softirq and steal count as 0.
    EXPECT_EQ(ticks->at(3), (CoreTicks{1, 1, 1, 0}));
    // Text without a single CPU line gives no value, which callers can tell apart from an empty
    // map.
    EXPECT_FALSE(CPUSampler::parseTicks("intr 1\n"));
}

TEST(CPUSampler, CountersThatGoBackOrVanishNeverGiveNegativeShares) {
    test::TempDir dir;
    // These counters must be on disk before the sampler is built, because the constructor takes
    // them as the baseline. That is why the first read below already gives shares.
    dir.write("/proc/stat", "cpu0 100 0 100 100\ncpu1 100 0 100 100\ncpu2 100 0 100 100\n");
    FileSystemRoot root(dir.path());
    CPUSampler sampler(root, CoreTopology(), FrequencyTables());
    // cpu0's user counter went back (0 progress), cpu1 vanished, cpu2 moved,
    // cpu5 appeared.
    dir.write("/proc/stat", "cpu0 50 0 110 130\ncpu2 110 10 100 180\ncpu5 1 1 1 1\n");
    // cpu0 gains 0 user, 10 system and 30 idle ticks, so system is 10 / 40 = 0.25. cpu2 gains 10
    // user, 10 nice and 80 idle ticks, so user is 20 / 100 = 0.2. cpu1 and cpu5 lack one of the
    // two samples and give no core.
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
    // The directory holds no loadavg file and the topology is empty, so these parts stay empty
    // without failing the rest of the reading.
    EXPECT_TRUE(reading->load.empty());
    EXPECT_FALSE(reading->uptime || !reading->clusters.empty());

    // Nothing moved: no part, but the counters are taken.
    EXPECT_FALSE(sampler.read({}, {}));
    // Measured against the 50 user ticks of the previous read, this is 10 busy ticks out of 10.
    // Against the first value of 100 the counter would seem to go back and give 0.
    dir.write("/proc/stat", "cpu0 60 0 110 130\n");
    auto next = sampler.read({}, {});
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->user, 1);

    // One value that is not finite discards the whole list, so no partial set of averages comes
    // out.
    dir.write("/proc/loadavg", "0.5 nan 1\n");
    EXPECT_TRUE(CPUSampler::loadAverages(root).empty());
    dir.write("/proc/loadavg", "0.5 0.25 1 1/2 3\n");
    EXPECT_EQ(CPUSampler::loadAverages(root), (std::vector<double>{0.5, 0.25, 1}));
}

TEST(CPUSampler, ClusterWattsAndStatesJoinByName) {
    // CPUs 0 and 1 share one E cluster, while CPUs 2 and 3 each have a P cluster of their own.
    // With no channel names given, the clusters become ECPU, PCPU and PCPU1.
    std::vector<CPUNode> nodes = {{0, 0, 0, 'E'}, {1, 0, 0, 'E'}, {2, 0, 1, 'P'}, {3, 0, 2, 'P'}};
    CoreTopology topology(nodes, {}, {});
    FrequencyTables tables;
    // Frequencies in MHz in ascending order: state V0P0 stands for the first entry and V1P0 for
    // the second. ECPU gets no table on purpose.
    tables.clusters["PCPU"] = {1000, 2000};
    CPUSampler sampler(FileSystemRoot("/nonexistent"), topology, tables);
    std::vector<CoreUsage> cores = {{0, "ECPU", CoreTier::efficiency, 0.5, 0.25},
                                    {2, "PCPU", CoreTier::performance, 0.5, 0}};

    // Complex energy keys win over plain cluster names.
    auto complex = sampler.clusterReadings(cores, {}, {{"EACC_CPU", 0.3}, {"PACC0_CPU", 1.2}, {"PACC1_CPU", 0.8},
                                                       {"ECPU", 9}});
    // Performance clusters come first. PACC0_CPU and PACC1_CPU go to the P clusters by number,
    // EACC_CPU goes to the E cluster, and the 9 W under the plain ECPU name is passed over.
    ASSERT_EQ(complex.size(), 3u);
    EXPECT_EQ(complex[0].name, "PCPU");
    EXPECT_EQ(complex[0].watts, 1.2);
    EXPECT_EQ(complex[1].watts, 0.8);
    EXPECT_EQ(complex[2].name, "ECPU");
    EXPECT_EQ(complex[2].watts, 0.3);
    // User plus system of CPU 0, 0.5 + 0.25. CPU 1 is in the cluster too but has no usage entry,
    // so it does not pull the mean down.
    EXPECT_EQ(complex[2].usage, 0.75);
    EXPECT_FALSE(complex[1].usage); // none of its CPUs was kept

    // The PCPU states give the requested clock and the PCPM states the delivered one. Idle time is
    // left out of the average, so the single active state decides each: V1P0 gives 2000 MHz and
    // V0P0 gives 1000. The third channel reuses the name with a plain number and must not disturb
    // this.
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
    // When both clocks are known, mhz() prefers the delivered one to the requested one.
    EXPECT_EQ(plain[0].mhz(), 1000);
    EXPECT_EQ(plain[0].maxMHz, 2000);
    EXPECT_EQ(plain[2].watts, 0.3);
    // Without a frequency table or residency channel, ECPU still has its watts but neither a
    // maximum clock nor an active share.
    EXPECT_FALSE(plain[2].maxMHz);
    EXPECT_FALSE(plain[2].active);
    EXPECT_EQ(plain[0].dies, 1);
}

// A recorded machine read twice, two seconds apart: the files of
// "<name>.next" hold its counters at the second read.
std::vector<ClusterReading> clustersOverTwoSeconds(const std::string& name) {
    test::TempDir dir;
    // Works on a copy, because the second state is written over the first and the fixture itself
    // must stay as it is.
    fs::copy(test::fixturePath("machines/" + name), dir.path(),
             fs::copy_options::recursive | fs::copy_options::skip_symlinks);
    const FileSystemRoot root(dir.path());
    CoreTopology topology(CoreTopology::readNodes(root), CoreTopology::readTiers(root), {});
    // Has to be built before the newer files are copied in, since construction records the first
    // counters.
    CPUSampler sampler(root, topology, FrequencyTables::read(root, topology.clusters()));
    const fs::path later = test::fixturePath("machines/" + name + ".next");
    // Only files present in the newer tree are replaced. Everything else keeps its first content,
    // so that tree needs just what changed.
    for (const auto& entry : fs::recursive_directory_iterator(later)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const fs::path target = dir.path() / fs::relative(entry.path(), later);
        // The newer tree may hold a file whose folder the first one lacks.
        fs::create_directories(target.parent_path());
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
    auto reading = sampler.read({}, {});
    // A failed read becomes an empty list, which the size assertions of the callers report instead
    // of dereferencing an empty optional.
    return reading ? reading->clusters : std::vector<ClusterReading>{};
}

TEST(CPUSampler, MeasuredFrequencyWhereTheDriverKeepsNoResidency) {
    // intel_pstate: one domain per CPU, no time_in_state. Busy shares over
    // the 200 ticks, and scaling_cur_freq at the second read:
    //   cpu  0    1    2   3    4    5   6    7
    //   busy 0.6  0.3  0   0.1  1.0  0   0.1  0.4   (sum 2.5, mean 0.3125)
    //   MHz  3200 2800 800 1200 4100 400 1000 2400
    // delivered = (0.6*3200 + 0.3*2800 + 0.1*1200 + 4100 + 0.1*1000
    //              + 0.4*2400) / 2.5 = 8040 / 2.5 = 3216
    auto intel = clustersOverTwoSeconds("intel-i915-laptop");
    ASSERT_EQ(intel.size(), 1u);
    EXPECT_EQ(intel[0].name, "PCPU");
    EXPECT_DOUBLE_EQ(*intel[0].usage, 0.3125);
    EXPECT_DOUBLE_EQ(*intel[0].active, 0.3125);
    EXPECT_DOUBLE_EQ(*intel[0].deliveredMHz, 3216);
    EXPECT_DOUBLE_EQ(*intel[0].mhz(), 3216);
    // No residency channels are passed in, so there is no requested clock to report.
    EXPECT_FALSE(intel[0].requestedMHz);
    EXPECT_EQ(intel[0].maxMHz, 4200); // cpuinfo_max_freq

    // amd-pstate-epp:
    //   busy 1.0  0.5  0.25 0   0.6  0   0.2  0.01  (sum 2.56, mean 0.32)
    //   MHz  4650 3600 2900 550 4400 550 3000 550
    auto amd = clustersOverTwoSeconds("amd-desktop");
    ASSERT_EQ(amd.size(), 1u);
    // Idle CPUs carry no weight in the delivered clock. A plain mean of the eight clocks would be
    // 2525 MHz, while weighting by busy share gives about 4070.
    EXPECT_DOUBLE_EQ(*amd[0].active, 0.32);
    EXPECT_DOUBLE_EQ(*amd[0].deliveredMHz,
                     (4650 + 0.5 * 3600 + 0.25 * 2900 + 0.6 * 4400 + 0.2 * 3000 + 0.01 * 550) / 2.56);
    EXPECT_EQ(amd[0].maxMHz, 4850);

    // The Apple-silicon driver reports the clock it asked for, not one it
    // measured: without its residency channels there is no frequency.
    auto apple = clustersOverTwoSeconds("apple-silicon-laptop");
    ASSERT_EQ(apple.size(), 2u);
    for (const auto& cluster : apple) {
        EXPECT_FALSE(cluster.deliveredMHz) << cluster.name;
        EXPECT_FALSE(cluster.active) << cluster.name;
        // Usage comes from /proc/stat alone, so it is there even when the frequency and active
        // share are not.
        EXPECT_TRUE(cluster.usage) << cluster.name;
    }
}

TEST(CPUFrequency, DeliveredFrequencyOnlyFromDriversThatMeasureIt) {
    struct Case {
        const char* driver;
        const char* current;
        const char* average; // cpuinfo_avg_freq, or none
        std::optional<std::uint64_t> khz;
    };
    // Without an average file the driver name decides whether the current frequency counts as
    // measured. With one, the average is used even for cpufreq-dt, whose current value is refused.
    // Zero and text that is no number give no value.
    const std::vector<Case> cases = {
        {"intel_pstate", "2400000", nullptr, 2400000},
        {"intel_cpufreq", "2400000", nullptr, 2400000},
        {"amd-pstate", "3100000", nullptr, 3100000},
        {"amd-pstate-epp", "3100000", nullptr, 3100000},
        {"acpi-cpufreq", "1900000", nullptr, 1900000},
        {"cppc_cpufreq", "2600000", nullptr, 2600000},
        {"cpufreq-dt", "1800000", nullptr, std::nullopt},
        {"apple-cpufreq", "3204000", nullptr, std::nullopt},
        {"cpufreq-dt", "1800000", "1412000", 1412000}, // the kernel's own average wins
        {"intel_pstate", "2400000", "2210000", 2210000},
        {"intel_pstate", "0", nullptr, std::nullopt},
        {"intel_pstate", "fast", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + c.current);
        // A new directory for each case keeps an average file from one case out of the next.
        test::TempDir dir;
        dir.write("/sys/devices/system/cpu/cpufreq/policy0/related_cpus", "0\n");
        dir.write("/sys/devices/system/cpu/cpufreq/policy0/scaling_driver", std::string(c.driver) + "\n");
        dir.write("/sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", std::string(c.current) + "\n");
        if (c.average)
            dir.write("/sys/devices/system/cpu/cpufreq/policy0/cpuinfo_avg_freq", std::string(c.average) + "\n");
        const FileSystemRoot root(dir.path());
        auto policies = cpufreq::policies(root);
        // Guards the index below. A failed assertion leaves the whole test, so later cases do not
        // run.
        ASSERT_EQ(policies.size(), 1u);
        EXPECT_EQ(cpufreq::deliveredKHz(root, policies[0]), c.khz);
    }
}

} // namespace
} // namespace tavrick
