// The energy and performance-state channel layer over powercap and cpufreq.

#include "Shim/PerformanceChannels.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrick {
namespace {

struct SetDeleter {
    void operator()(tavrick_ior_set* s) const { tavrick_ior_release_set(s); }
};
using Set = std::unique_ptr<tavrick_ior_set, SetDeleter>;
struct SubscriptionDeleter {
    void operator()(tavrick_ior_subscription* s) const { tavrick_ior_release_subscription(s); }
};
using Subscription = std::unique_ptr<tavrick_ior_subscription, SubscriptionDeleter>;

std::map<std::string, std::int64_t> values(const tavrick_ior_set* set) {
    std::map<std::string, std::int64_t> out;
    for (int32_t i = 0; i < tavrick_ior_channel_count(set); ++i)
        out[tavrick_ior_channel_name(set, i)] = tavrick_ior_simple_value(set, i);
    return out;
}

void zone(const test::TempDir& dir, const std::string& id, const std::string& name, const char* energy,
          const char* range = "1000000000") {
    const std::string base = "/sys/class/powercap/" + id + "/";
    dir.write(base + "name", name + "\n");
    dir.write(base + "max_energy_range_uj", std::string(range) + "\n");
    if (energy) dir.write(base + "energy_uj", std::string(energy) + "\n");
}

// Subscribes to a group and takes a first sample.
struct Channels {
    Channels(const test::TempDir& dir, const char* group, const char* subgroup = nullptr) {
        Set all(tavrick_ior_copy_channels_in_group_at(dir.path().c_str(), group, subgroup));
        if (!all) return;
        tavrick_ior_set* subscribedSet = nullptr;
        subscription.reset(tavrick_ior_subscribe(all.get(), &subscribedSet));
        subscribed.reset(subscribedSet);
        previous.reset(tavrick_ior_sample(subscription.get(), subscribed.get()));
    }
    Set next() {
        Set current(tavrick_ior_sample(subscription.get(), subscribed.get()));
        Set delta(tavrick_ior_create_samples_delta(previous.get(), current.get()));
        previous = std::move(current);
        return delta;
    }
    Subscription subscription;
    Set subscribed, previous;
};

TEST(IORShim, PackagesBecomeDieChannelsAndTheRestOfThePackageIsFabric) {
    test::TempDir dir;
    zone(dir, "intel-rapl:0", "package-0", "1000");
    zone(dir, "intel-rapl:0:0", "core", "100");
    zone(dir, "intel-rapl:0:1", "dram", "10");
    zone(dir, "intel-rapl:1", "package-1", "2000");
    zone(dir, "intel-rapl:1:0", "dram", "20");
    zone(dir, "intel-rapl:2", "psys", "5");
    zone(dir, "intel-rapl-mmio:0", "package-0", "1000"); // the same package again
    Channels c(dir, "Energy Model");
    ASSERT_TRUE(c.subscription);
    EXPECT_EQ(values(c.previous.get()), (std::map<std::string, std::int64_t>{{"DIE_0_CPU Energy", 100},
                                                                            {"DRAM_0", 10},
                                                                            {"FAB_0", 900},
                                                                            {"DIE_1_CPU Energy", 2000},
                                                                            {"DRAM_1", 20}}));
    EXPECT_STREQ(tavrick_ior_channel_unit(c.previous.get(), 0), "uJ");
    zone(dir, "intel-rapl:0", "package-0", "1600");
    zone(dir, "intel-rapl:0:0", "core", "400");
    Set d = c.next();
    EXPECT_EQ(values(d.get())["FAB_0"], 300);
    EXPECT_EQ(values(d.get())["DIE_0_CPU Energy"], 300);
    EXPECT_FALSE(tavrick_ior_copy_channels_in_group_at(dir.path().c_str(), "Energy Model", "sub"));
}

// The counters the helper handed over, forgotten when the test ends.
struct HandedCounters {
    explicit HandedCounters(const char* text) { tavrick_ior_set_relay_counters(text); }
    ~HandedCounters() { tavrick_ior_set_relay_counters(nullptr); }
    void operator=(const char* text) const { tavrick_ior_set_relay_counters(text); }
};

TEST(IORShim, UnreadableCountersComeFromWhatTheHelperHandedOver) {
    test::TempDir dir;
    zone(dir, "intel-rapl:0", "package-0", nullptr, "5000"); // energy_uj root-only
    HandedCounters handed(nullptr);
    Channels c(dir, "Energy Model");
    ASSERT_TRUE(c.subscription);
    // Nothing handed over yet: the channel is left out of the sample.
    EXPECT_EQ(tavrick_ior_channel_count(c.previous.get()), 0);
    handed = "# zone energy range name\nintel-rapl:0 4900 5000 package-0\nbroken\n";
    c.next();
    handed = "intel-rapl:0 100 5000 package-0\n";
    Set d = c.next();
    EXPECT_EQ(values(d.get()), (std::map<std::string, std::int64_t>{{"CPU Energy", 200}})); // across the wrap
    // A file where the relay once published them is not read.
    dir.write("/run/app.oskerval.Tavrick.Helper/energy", "intel-rapl:0 300 5000 package-0\n");
    handed = nullptr;
    EXPECT_EQ(tavrick_ior_channel_count(c.next().get()), 0);
}

TEST(IORShim, ZonesKnownOnlyToTheHelpersCountersAreChannelsToo) {
    test::TempDir dir;
    HandedCounters handed("intel-rapl:0 10 1000 package-0\nintel-rapl:0:0 4 1000 core\nintel-rapl:0:1 2 1000 uncore\n");
    Channels c(dir, "Energy Model");
    ASSERT_TRUE(c.subscription);
    EXPECT_EQ(values(c.previous.get()),
              (std::map<std::string, std::int64_t>{{"CPU Energy", 4}, {"GPU Energy", 2}, {"FAB", 4}}));
}

void cpus(const test::TempDir& dir, const char* stat, const char* tis, const char* affected) {
    dir.write("/proc/stat", stat);
    dir.write("/sys/devices/system/cpu/cpufreq/policy0/stats/time_in_state", tis);
    dir.write("/sys/devices/system/cpu/cpufreq/policy0/affected_cpus", affected);
}

TEST(IORShim, ClusterResidenciesAddUpToCpuTimeWhateverTheCountersDo) {
    test::TempDir dir;
    dir.write("/sys/devices/system/cpu/online", "0-1\n");
    dir.write("/sys/devices/system/cpu/cpufreq/policy0/related_cpus", "0 1\n");
    // No cpuidle: idle time comes from /proc/stat (ticks of 10 ms).
    cpus(dir, "cpu0 0 0 0 100 0\ncpu1 0 0 0 100 0\n", "1000 100\n2000 100\n", "0 1\n");
    Channels c(dir, "CPU Stats", "CPU Complex Performance States");
    ASSERT_TRUE(c.subscription);
    ASSERT_EQ(tavrick_ior_channel_count(c.subscribed.get()), 1);
    EXPECT_STREQ(tavrick_ior_channel_name(c.subscribed.get(), 0), "PCPU");

    // 1 s at each frequency, both CPUs online: 4 s of CPU time, 1 s idle.
    cpus(dir, "cpu0 0 0 0 150 0\ncpu1 0 0 0 150 0\n", "1000 200\n2000 200\n", "0 1\n");
    Set d = c.next();
    ASSERT_EQ(tavrick_ior_state_count(d.get(), 0), 3);
    EXPECT_EQ(tavrick_ior_state_residency(d.get(), 0, 0), 1000000);
    EXPECT_EQ(tavrick_ior_state_residency(d.get(), 0, 1), 1500000);
    EXPECT_EQ(tavrick_ior_state_residency(d.get(), 0, 2), 1500000);

    // cpu1 goes offline: its idle time vanishes and the domain counts once.
    // The interval's states stay within 0 and the CPU time.
    cpus(dir, "cpu0 0 0 0 250 0\n", "1000 300\n2000 200\n", "0\n");
    d = c.next();
    std::int64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        auto r = tavrick_ior_state_residency(d.get(), 0, k);
        if (r < 0) sum = -1;
        if (sum >= 0) sum += r;
    }
    EXPECT_TRUE(sum < 0 || sum <= 4000000) << sum;

    // Statistics reset: the counters went back, and the delta says so.
    cpus(dir, "cpu0 0 0 0 300 0\n", "1000 1\n2000 1\n", "0\n");
    d = c.next();
    EXPECT_LT(tavrick_ior_state_residency(d.get(), 0, 1), 0);
}

// Where a CPU has cpuidle states, its idle time is the sum of their times
// (in microseconds), read afresh at every sample; a CPU without them falls
// back to /proc/stat.
TEST(IORShim, IdleTimeFromEveryCpuidleState) {
    test::TempDir dir;
    dir.write("/sys/devices/system/cpu/online", "0-1\n");
    dir.write("/sys/devices/system/cpu/cpufreq/policy0/related_cpus", "0 1\n");
    auto idle = [&](const char* state0, const char* state1) {
        dir.write("/sys/devices/system/cpu/cpu0/cpuidle/state0/time", std::string(state0) + "\n");
        dir.write("/sys/devices/system/cpu/cpu0/cpuidle/state1/time", std::string(state1) + "\n");
        dir.write("/sys/devices/system/cpu/cpu0/cpuidle/driver/name", "acpi_idle\n"); // not a state
    };
    idle("1000", "2000");
    cpus(dir, "cpu0 0 0 0 100 0\ncpu1 0 0 0 100 0\n", "1000 100\n2000 100\n", "0 1\n");
    Channels c(dir, "CPU Stats", "CPU Complex Performance States");
    ASSERT_TRUE(c.subscription);

    // 4 s of CPU time; cpu0 idle for 0.25 + 0.5 s by its states, cpu1 for
    // 0.5 s by /proc/stat.
    idle("251000", "502000");
    cpus(dir, "cpu0 0 0 0 9999 0\ncpu1 0 0 0 150 0\n", "1000 200\n2000 200\n", "0 1\n");
    Set d = c.next();
    ASSERT_EQ(tavrick_ior_state_count(d.get(), 0), 3);
    EXPECT_EQ(tavrick_ior_state_residency(d.get(), 0, 0), 1250000);

    // A state that stops answering counts no more.
    std::filesystem::remove_all(dir.path() / "sys/devices/system/cpu/cpu0/cpuidle/state1");
    dir.write("/sys/devices/system/cpu/cpu0/cpuidle/state0/time", "501000\n");
    cpus(dir, "cpu0 0 0 0 9999 0\ncpu1 0 0 0 200 0\n", "1000 300\n2000 300\n", "0 1\n");
    d = c.next();
    EXPECT_EQ(tavrick_ior_state_residency(d.get(), 0, 0), 250000 - 502000 + 500000);
}

// Every state of every channel of a raw sample, by channel name.
std::map<std::string, std::vector<std::int64_t>> residencies(const tavrick_ior_set* set) {
    std::map<std::string, std::vector<std::int64_t>> out;
    for (int32_t i = 0; i < tavrick_ior_channel_count(set); ++i) {
        auto& states = out[tavrick_ior_channel_name(set, i)];
        for (int32_t k = 0; k < tavrick_ior_state_count(set, i); ++k)
            states.push_back(tavrick_ior_state_residency(set, i, k));
    }
    return out;
}

// A subscription lists the frequency domains and idle states once and again
// only when CPUs go on or off line or the idle driver changes: sample after
// sample it reads what a subscription made for that sample reads.
TEST(IORShim, KeptSubscriptionSamplesWhatAFreshOneSamples) {
    test::TempDir dir;
    const std::string cpu = "/sys/devices/system/cpu/";
    auto domain = [&](int policy, const char* related, const char* affected, const char* tis) {
        const std::string base = cpu + "cpufreq/policy" + std::to_string(policy) + "/";
        dir.write(base + "related_cpus", related);
        dir.write(base + "affected_cpus", affected);
        dir.write(base + "stats/time_in_state", tis);
    };
    auto idleState = [&](int n, int state, const char* time) {
        dir.write(cpu + "cpu" + std::to_string(n) + "/cpuidle/state" + std::to_string(state) + "/time", time);
    };
    dir.write(cpu + "online", "0-3\n");
    dir.write(cpu + "cpuidle/current_driver", "intel_idle\n");
    domain(0, "0 1\n", "0 1\n", "1000 100\n2000 100\n");
    domain(2, "2 3\n", "2 3\n", "1000 50\n2000 70\n");
    idleState(0, 0, "1000\n");
    idleState(0, 1, "2000\n");
    dir.write("/proc/stat", "cpu1 0 0 0 100 0\ncpu2 0 0 0 200 0\ncpu3 0 0 0 300 0\n");
    Channels c(dir, "CPU Stats", "CPU Complex Performance States");
    ASSERT_TRUE(c.subscription);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"counters move",
         [&] {
             domain(0, "0 1\n", "0 1\n", "1000 150\n2000 180\n");
             domain(2, "2 3\n", "2 3\n", "1000 60\n2000 90\n");
             idleState(0, 1, "9000\n");
         }},
        {"a CPU goes off line",
         [&] {
             dir.write(cpu + "online", "0-2\n");
             domain(2, "2 3\n", "2\n", "1000 70\n2000 95\n");
             dir.write("/proc/stat", "cpu1 0 0 0 110 0\ncpu2 0 0 0 210 0\n");
         }},
        {"a whole domain goes off line",
         [&] {
             dir.write(cpu + "online", "0-1\n");
             domain(2, "2 3\n", "\n", "1000 70\n2000 95\n");
             dir.write("/proc/stat", "cpu1 0 0 0 120 0\n");
         }},
        {"the CPUs come back",
         [&] {
             dir.write(cpu + "online", "0-3\n");
             domain(2, "2 3\n", "2 3\n", "1000 80\n2000 99\n");
             dir.write("/proc/stat", "cpu1 0 0 0 130 0\ncpu2 0 0 0 230 0\ncpu3 0 0 0 330 0\n");
         }},
        {"another idle driver gives CPU 1 its states",
         [&] {
             dir.write(cpu + "cpuidle/current_driver", "acpi_idle\n");
             idleState(1, 0, "500\n");
             idleState(1, 1, "700\n");
         }},
        {"an idle state goes", [&] { std::filesystem::remove_all(dir.path() / "sys/devices/system/cpu/cpu0/cpuidle/state1"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        Set kept(tavrick_ior_sample(c.subscription.get(), c.subscribed.get()));
        tavrick_ior_set* freshSet = nullptr;
        Subscription fresh(tavrick_ior_subscribe(c.subscribed.get(), &freshSet));
        Set freshSubscribed(freshSet);
        ASSERT_TRUE(fresh);
        Set now(tavrick_ior_sample(fresh.get(), freshSubscribed.get()));
        EXPECT_EQ(residencies(kept.get()), residencies(now.get()));
    }
    // By hand, the last sample, in microseconds: time_in_state counts 10 ms
    // units, once for each online CPU of the domain. The first cluster's
    // idle time is CPU 0's one state left and CPU 1's two; the second's
    // comes from /proc/stat (10 ms ticks).
    Set last(tavrick_ior_sample(c.subscription.get(), c.subscribed.get()));
    std::vector<std::vector<std::int64_t>> clusters;
    for (const auto& [name, states] : residencies(last.get())) clusters.push_back(states);
    EXPECT_EQ(clusters, (std::vector<std::vector<std::int64_t>>{{1000 + 500 + 700, 2 * 1500000, 2 * 1800000},
                                                                {2300000 + 3300000, 2 * 800000, 2 * 990000}}));
}

TEST(IORShim, NullsAndBadArgumentsFailQuietly) {
    tavrick_ior_set* subscribed = reinterpret_cast<tavrick_ior_set*>(1);
    EXPECT_FALSE(tavrick_ior_subscribe(nullptr, &subscribed));
    EXPECT_EQ(subscribed, nullptr);
    EXPECT_FALSE(tavrick_ior_sample(nullptr, nullptr));
    EXPECT_FALSE(tavrick_ior_create_samples_delta(nullptr, nullptr));
    EXPECT_EQ(tavrick_ior_channel_count(nullptr), -1);
    EXPECT_FALSE(tavrick_ior_channel_name(nullptr, 0));
    EXPECT_FALSE(tavrick_ior_copy_channels_in_group_at(nullptr, nullptr, nullptr));

    test::TempDir dir;
    zone(dir, "intel-rapl:0", "package-0", "1");
    Set set(tavrick_ior_copy_channels_in_group_at(dir.path().c_str(), "Energy Model", nullptr));
    ASSERT_TRUE(set);
    EXPECT_EQ(tavrick_ior_channel_count(set.get()), 1);
    EXPECT_FALSE(tavrick_ior_channel_name(set.get(), 1));
    EXPECT_EQ(tavrick_ior_state_count(set.get(), 0), -1);
    unsigned char keep[] = {0};
    tavrick_ior_keep_channels(set.get(), keep, 2); // wrong count: unchanged
    EXPECT_EQ(tavrick_ior_channel_count(set.get()), 1);
    tavrick_ior_keep_channels(set.get(), keep, 1);
    EXPECT_EQ(tavrick_ior_channel_count(set.get()), 0);
    tavrick_ior_set* empty = nullptr;
    EXPECT_FALSE(tavrick_ior_subscribe(set.get(), &empty));
}

} // namespace
} // namespace tavrick
