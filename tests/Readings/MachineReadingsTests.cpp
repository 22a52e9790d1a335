// Whole readings of recorded machines: the topology, tables, channels, meter
// and samplers together, checked number by number.

#include "Readings/SystemSampler.h"
#include "Support/Json.h"
#include "Readings/Platform/Sysctl.h"
#include "Shim/PerformanceChannels.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// A copy of a recorded machine whose counters the test moves on.
struct Machine {
    explicit Machine(const char* name) {
        fs::copy(test::fixturePath(std::string("machines/") + name), dir.path(), fs::copy_options::recursive);
    }
    FileSystemRoot root() const { return FileSystemRoot(dir.path()); }
    void write(const std::string& path, const std::string& text) const { dir.write(path, text); }
    test::TempDir dir;
};

// The ARM machine's counters after `steps` equal steps of 2 s.
void advanceArm(const Machine& m, int steps) {
    // Per-CPU steps of user, nice, system, idle ticks (200 ticks = 2 s).
    const int tick[8][4] = {{100, 0, 20, 80},  {20, 20, 40, 120}, {0, 0, 0, 200},  {0, 0, 0, 200},
                            {150, 0, 50, 0},   {100, 0, 0, 100},  {0, 0, 0, 200},  {200, 0, 0, 0}};
    std::string stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int c = 0; c < 8; ++c)
        stat += "cpu" + std::to_string(c) + " " + std::to_string(1000 + steps * tick[c][0]) + " " +
                std::to_string(steps * tick[c][1]) + " " + std::to_string(500 + steps * tick[c][2]) + " " +
                std::to_string(8000 + steps * tick[c][3]) + " 0 0 0 0 0 0\n";
    stat += "btime 1700000000\n";
    m.write("/proc/stat", stat);

    // Idle residency in microseconds: the idle ticks above, in two states.
    for (int c = 0; c < 8; ++c) {
        const long idle = 10000L * tick[c][3] * steps;
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/cpuidle/";
        m.write(base + "state0/time", std::to_string(100000 + idle / 8) + "\n");
        m.write(base + "state1/time", std::to_string(1000000 + idle - idle / 8) + "\n");
    }
    // Frequency residency in 10 ms units; 200 units per step for each domain.
    m.write("/sys/devices/system/cpu/cpufreq/policy0/stats/time_in_state",
            "600000 " + std::to_string(1000 + 100 * steps) + "\n1200000 " + std::to_string(1000 + 60 * steps) +
                "\n1800000 " + std::to_string(1000 + 40 * steps) + "\n");
    m.write("/sys/devices/system/cpu/cpufreq/policy4/stats/time_in_state",
            "800000 " + std::to_string(1000 + 50 * steps) + "\n1600000 " + std::to_string(1000 + 50 * steps) +
                "\n2400000 " + std::to_string(1000 + 100 * steps) + "\n");

    // Energy: the package counter wraps during the first step.
    const long long range = 262143328850LL;
    const long long package[] = {262143000000LL, 262143000000LL + 5000000, 262143000000LL + 13000000};
    const long long core[] = {10000000, 13000000, 17000000};
    const long long uncore[] = {20000000, 21000000, 23000000};
    const long long dram[] = {30000000, 30500000, 31500000};
    m.write("/sys/class/powercap/intel-rapl:0/energy_uj", std::to_string(package[steps] % range) + "\n");
    m.write("/sys/class/powercap/intel-rapl:0:0/energy_uj", std::to_string(core[steps]) + "\n");
    m.write("/sys/class/powercap/intel-rapl:0:1/energy_uj", std::to_string(uncore[steps]) + "\n");
    m.write("/sys/class/powercap/intel-rapl:0:2/energy_uj", std::to_string(dram[steps]) + "\n");

    // Paging: 8000 KiB read and 20 pages swapped in per step; the swap-out
    // counter goes back.
    m.write("/proc/vmstat", "pgpgin " + std::to_string(4000000 + 8000 * steps) + "\npgpgout 2000000\npswpin " +
                                std::to_string(1000 + 20 * steps) + "\npswpout " + std::to_string(3000 - steps) +
                                "\nzswpin 700\nzswpout 900\n");
}

TEST(MachineReadings, ArmBigLittleGivesTheClustersFrequenciesActivityAndWatts) {
    Machine m("arm-big-little");
    advanceArm(m, 0);
    auto clock = std::make_shared<ManualClock>(100.0);
    SystemSampler sampler(m.root(), clock);

    ASSERT_TRUE(sampler.hasIOReport());
    EXPECT_EQ(sampler.facts().clusters, (std::vector<std::string>{"PCPU", "ECPU"}));
    ASSERT_EQ(sampler.facts().tiers.size(), 2u);
    EXPECT_EQ(sampler.facts().tiers[0], (TierCount{CoreTier::performance, 4}));
    EXPECT_EQ(sampler.facts().tiers[1], (TierCount{CoreTier::efficiency, 4}));
    EXPECT_EQ(sampler.tables().clusters.at("ECPU"), (std::vector<double>{600, 1200, 1800}));
    EXPECT_EQ(sampler.tables().clusters.at("PCPU"), (std::vector<double>{800, 1600, 2400}));
    EXPECT_EQ(sampler.tables().gpu, (std::vector<double>{500, 1200, 2100}));

    const SampleParts parts{SampleParts::cpu, SampleParts::gpu, SampleParts::power, SampleParts::memory};
    clock->advance(2);
    advanceArm(m, 1);
    SystemReading first = sampler.read(parts);

    ASSERT_TRUE(first.cpu);
    const CPUReading& cpu = *first.cpu;
    ASSERT_EQ(cpu.cores.size(), 8u);
    EXPECT_DOUBLE_EQ(cpu.cores[1].user, 0.2); // nice counts as user
    EXPECT_DOUBLE_EQ(cpu.cores[1].system, 0.2);
    EXPECT_EQ(cpu.cores[1].cluster, "ECPU");
    EXPECT_EQ(cpu.cores[4].tier, CoreTier::performance);
    EXPECT_DOUBLE_EQ(cpu.user, 2.95 / 8);
    EXPECT_DOUBLE_EQ(cpu.system, 0.55 / 8);
    EXPECT_EQ(cpu.load, (std::vector<double>{1.5, 0.75, 0.25}));
    EXPECT_EQ(cpu.uptime, 12345.67);

    ASSERT_EQ(cpu.clusters.size(), 2u);
    const ClusterReading& p = cpu.clusters[0];
    EXPECT_EQ(p.name, "PCPU");
    EXPECT_EQ(p.displayName(), "Performance");
    EXPECT_EQ(p.cores, 4);
    EXPECT_DOUBLE_EQ(*p.usage, 0.625);
    EXPECT_DOUBLE_EQ(*p.active, 0.625);
    EXPECT_DOUBLE_EQ(*p.requestedMHz, 1800);
    EXPECT_FALSE(p.deliveredMHz);
    EXPECT_EQ(p.maxMHz, 2400);
    EXPECT_FALSE(p.watts);
    const ClusterReading& e = cpu.clusters[1];
    EXPECT_EQ(e.name, "ECPU");
    EXPECT_EQ(e.tier, CoreTier::efficiency);
    EXPECT_DOUBLE_EQ(*e.usage, 0.25);
    EXPECT_DOUBLE_EQ(*e.active, 0.25);
    EXPECT_DOUBLE_EQ(*e.requestedMHz, 1020);
    EXPECT_EQ(e.mhz(), e.requestedMHz);
    EXPECT_EQ(e.maxMHz, 1800);

    ASSERT_TRUE(first.gpu);
    EXPECT_EQ(first.gpu->utilization, 0.37);
    EXPECT_EQ(first.gpu->maxMHz, 2100);
    EXPECT_EQ(first.gpu->memoryUsed, 1342177280u);
    EXPECT_FALSE(first.gpu->active);

    // The first advancing sample has no CPU watts yet; the package counter
    // wrapped without showing.
    ASSERT_TRUE(first.power);
    EXPECT_EQ(first.power->gpu, 0.5);
    EXPECT_FALSE(first.power->cpu);
    EXPECT_FALSE(first.power->soc);
    EXPECT_EQ(first.power->counters, EnergyCounters::moving());

    ASSERT_TRUE(first.memory);
    EXPECT_EQ(first.memory->total, 16384000ull * 1024);
    EXPECT_FALSE(first.memory->pageInsPerSecond);

    clock->advance(2);
    advanceArm(m, 2);
    SystemReading second = sampler.read(parts);
    ASSERT_TRUE(second.power);
    EXPECT_DOUBLE_EQ(*second.power->cpu, 2.0);
    EXPECT_DOUBLE_EQ(*second.power->gpu, 1.0);
    EXPECT_DOUBLE_EQ(*second.power->dram, 0.5);
    EXPECT_EQ(second.power->rails, (std::map<PowerRail, double>{{PowerRail::fabric, 1.0}}));
    EXPECT_DOUBLE_EQ(*second.power->soc, 4.5);
    EXPECT_TRUE(second.power->dies.empty());
    ASSERT_TRUE(second.cpu);
    EXPECT_DOUBLE_EQ(*second.cpu->clusters[0].active, 0.625);

    ASSERT_TRUE(second.memory);
    EXPECT_DOUBLE_EQ(*second.memory->pageInsPerSecond, 1000);
    EXPECT_DOUBLE_EQ(*second.memory->swapInsPerSecond, 10);
    EXPECT_EQ(second.memory->swapOutsPerSecond, 0.0); // went back
    EXPECT_NO_THROW(json::write(second.toJson()));
}

TEST(MachineReadings, HybridX86HasTierClustersWithoutStateChannels) {
    Machine m("hybrid-x86");
    auto clock = std::make_shared<ManualClock>(100.0);
    SystemSampler sampler(m.root(), clock);

    EXPECT_EQ(sampler.facts().clusters, (std::vector<std::string>{"PCPU", "ECPU"}));
    EXPECT_EQ(sampler.facts().tiers,
              (std::vector<TierCount>{{CoreTier::performance, 8}, {CoreTier::efficiency, 4}}));
    const auto& clusters = sampler.topology().clusters();
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters.at("PCPU").cpus, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(clusters.at("ECPU").cpus, (std::vector<std::int64_t>{8, 9, 10, 11}));
    // intel_pstate keeps no residency: the tables hold the hardware limits.
    EXPECT_EQ(sampler.tables().clusters.at("PCPU"), (std::vector<double>{400, 4700}));
    EXPECT_EQ(sampler.tables().clusters.at("ECPU"), (std::vector<double>{400, 3400}));
    // The first card is a frame buffer without a render node; the i915 is the GPU.
    EXPECT_EQ(sampler.tables().gpu, (std::vector<double>{300, 700, 1450}));
    // Energy alone makes a subscription.
    EXPECT_TRUE(sampler.hasIOReport());

    clock->advance(1);
    m.write("/sys/class/powercap/intel-rapl:0/energy_uj", "6000000\n");
    m.write("/sys/class/powercap/intel-rapl:0:0/energy_uj", "2500000\n");
    m.write("/sys/class/powercap/intel-rapl:0:1/energy_uj", "1200000\n");
    auto first = sampler.read(SampleParts{SampleParts::power, SampleParts::gpu});
    ASSERT_TRUE(first.power);
    EXPECT_DOUBLE_EQ(*first.power->gpu, 0.2);
    ASSERT_TRUE(first.gpu);
    EXPECT_EQ(first.gpu->maxMHz, 1450);
    EXPECT_FALSE(first.gpu->utilization);
}

TEST(MachineReadings, VirtualMachineHasOneClusterAndNoPowerOrGPU) {
    Machine m("vm-no-cpufreq");
    auto clock = std::make_shared<ManualClock>(100.0);
    SystemSampler sampler(m.root(), clock);
    EXPECT_FALSE(sampler.hasIOReport());
    EXPECT_EQ(sampler.facts().clusters, (std::vector<std::string>{"PCPU"}));
    EXPECT_EQ(sampler.facts().tiers, (std::vector<TierCount>{{CoreTier::performance, 4}}));
    EXPECT_TRUE(sampler.tables().clusters.empty());

    clock->advance(2);
    m.write("/proc/stat", "cpu0 1100 0 500 8100 0 0 0 0 0 0\ncpu1 1000 0 500 8200 0 0 0 0 0 0\n"
                          "cpu3 1000 0 500 8000 0 0 0 0 0 0\nbtime 1700000000\n");
    auto reading = sampler.read(SampleParts::all);
    // Without energy counters there is no power part at all.
    EXPECT_FALSE(reading.power);
    EXPECT_FALSE(reading.gpu);
    ASSERT_TRUE(reading.cpu);
    // cpu2 went offline: it is left out; cpu3 did not move: left out too.
    ASSERT_EQ(reading.cpu->cores.size(), 2u);
    EXPECT_EQ(reading.cpu->cores[0].id, 0);
    EXPECT_DOUBLE_EQ(reading.cpu->cores[0].user, 0.5);
    EXPECT_EQ(reading.cpu->cores[1].id, 1);
    ASSERT_EQ(reading.cpu->clusters.size(), 1u);
    EXPECT_DOUBLE_EQ(*reading.cpu->clusters[0].usage, 0.25);
    EXPECT_FALSE(reading.cpu->clusters[0].maxMHz);
    ASSERT_TRUE(reading.memory);
    // zram's pool counts as compressed memory, beside zswap.
    EXPECT_EQ(reading.memory->compressed, 50000ull * 1024 + 110000000);
}

// A desktop whose RAPL counters only root may read (its recorded tree lists
// the zones but leaves their energy_uj out, which is what a user's reads of
// them come to) and whose firmware meters the whole system: the counters are
// there and stand still, so the power part says frozen (and carries the
// system's power), not that the machine has none. Once the helper's relay
// hands them over, they move.
TEST(MachineReadings, RootOnlyEnergyCountersStandStillUntilTheHelperHandsThemOver) {
    Machine m("intel-desktop-root-only-rapl");
    struct Forget {
        ~Forget() { tavrick_ior_set_relay_counters(nullptr); }
    } forget;
    auto clock = std::make_shared<ManualClock>(100.0);
    SystemSampler sampler(m.root(), clock);
    EXPECT_TRUE(sampler.hasIOReport());
    const SampleParts parts{SampleParts::power};

    clock->advance(2);
    const auto first = sampler.read(parts);
    ASSERT_TRUE(first.power);
    EXPECT_EQ(first.power->counters, EnergyCounters::frozen(2));
    EXPECT_FALSE(first.power->cpu);
    EXPECT_FALSE(first.power->gpu);
    EXPECT_FALSE(first.power->soc);
    EXPECT_DOUBLE_EQ(first.power->system.value_or(0), 38.5);
    clock->advance(5);
    EXPECT_EQ(sampler.read(parts).power->counters, EnergyCounters::frozen(7));

    // The relay's counters: a first count, then one 2 s later. The package
    // drew 20 J: 12 in its cores, 2 in its graphics, the rest around them.
    const auto hand = [](long long package, long long core, long long uncore, long long dram) {
        const std::string range = " 262143328850 ";
        const std::string lines = "intel-rapl:0 " + std::to_string(package) + range + "package-0\n" +
                                  "intel-rapl:0:0 " + std::to_string(core) + range + "core\n" + "intel-rapl:0:1 " +
                                  std::to_string(uncore) + range + "uncore\n" + "intel-rapl:0:2 " +
                                  std::to_string(dram) + range + "dram\n";
        tavrick_ior_set_relay_counters(lines.c_str());
    };
    hand(1000000000, 400000000, 100000000, 50000000);
    clock->advance(2);
    EXPECT_EQ(sampler.read(parts).power->counters, EnergyCounters::frozen(9));
    hand(1020000000, 412000000, 102000000, 51000000);
    clock->advance(2);
    const auto moving = sampler.read(parts);
    ASSERT_TRUE(moving.power);
    EXPECT_EQ(moving.power->counters, EnergyCounters::moving());
    // Over the 2 s the counters covered, not the 11 s they stood still.
    EXPECT_DOUBLE_EQ(moving.power->cpu.value_or(0), 6);
    EXPECT_DOUBLE_EQ(moving.power->gpu.value_or(0), 1);
    EXPECT_DOUBLE_EQ(moving.power->dram.value_or(0), 0.5);
    EXPECT_DOUBLE_EQ(moving.power->soc.value_or(0), 10.5);

    // The relay stops: the held figures stand in for a while, then the
    // counters are frozen again, never missing.
    tavrick_ior_set_relay_counters(nullptr);
    clock->advance(2);
    EXPECT_EQ(sampler.read(parts).power->counters, EnergyCounters::moving());
    clock->advance(6);
    const auto again = sampler.read(parts);
    ASSERT_TRUE(again.power);
    EXPECT_EQ(again.power->counters.kind, EnergyCounters::Kind::frozen);
    EXPECT_FALSE(again.power->cpu);
}

TEST(MachineReadings, ThisMachineGivesSaneCpuAndMemoryParts) {
    SystemSampler sampler;
    // Work long enough for the kernel's 10 ms ticks to move.
    volatile std::uint64_t spin = 0;
    const double until = bootTimeSeconds() + 0.05;
    while (bootTimeSeconds() < until) spin = spin + 1;
    auto reading = sampler.read(SampleParts{SampleParts::cpu, SampleParts::gpu, SampleParts::power,
                                            SampleParts::memory});
    ASSERT_TRUE(reading.memory);
    EXPECT_EQ(reading.memory->total, static_cast<std::uint64_t>(*Sysctl().integer("hw.memsize")));
    ASSERT_TRUE(reading.cpu);
    for (const auto& core : reading.cpu->cores) {
        EXPECT_TRUE(core.user >= 0 && core.user <= 1 && core.system >= 0 && core.system <= 1);
        EXPECT_LE(core.total(), 1 + 1e-9);
    }
    EXPECT_EQ(reading.cpu->load.size(), 3u);
    if (!FileSystemRoot().exists("/sys/class/powercap")) {
        EXPECT_FALSE(reading.power);
    }
    if (!FileSystemRoot().exists("/sys/class/drm")) {
        EXPECT_FALSE(reading.gpu);
    }
    EXPECT_NO_THROW(json::write(reading.toJson()));
}

} // namespace
} // namespace tavrick
