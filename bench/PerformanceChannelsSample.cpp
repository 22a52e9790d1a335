// One raw sample of the CPU clusters' performance-state channels: time per
// sample on a recorded machine of 16 CPUs in four frequency domains, each
// CPU with three idle states, beside this machine's own where it has any.
//
// A sample reads each domain's time_in_state and each CPU's idle state
// times. The recorded tree's files are opened on every read whatever the
// sampler keeps (they do not make their text afresh as the kernel's do), so
// the figure here is the cost of finding those files: listing the domains,
// their CPUs and the idle states on every sample, or only when the online
// CPUs or the idle driver change.
//
// Measured on the shared build VM (8 cores, Release): listing on every
// sample 1060 us; listing again only on a change 565 us, the rest being the
// 54 counter files opened on each read, which on the kernel's files are
// kept open and read again from their start.

#include "Shim/PerformanceChannels.h"
#include "Support/FileSystemRoot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ClusterMachine {
public:
    ClusterMachine() {
        std::string pattern = (fs::temp_directory_path() / "tavrick-clusters-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        const std::string cpu = "sys/devices/system/cpu/";
        write(cpu + "online", "0-15\n");
        write(cpu + "cpuidle/current_driver", "intel_idle\n");
        std::string stat;
        for (int policy = 0; policy < 16; policy += 4) {
            const std::string base = cpu + "cpufreq/policy" + std::to_string(policy) + "/";
            std::string cpus;
            for (int n = policy; n < policy + 4; ++n) cpus += std::to_string(n) + " ";
            write(base + "related_cpus", cpus + "\n");
            write(base + "affected_cpus", cpus + "\n");
            write(base + "stats/time_in_state", "800000 100\n1600000 200\n2400000 300\n3200000 400\n");
        }
        for (int n = 0; n < 16; ++n)
            for (int state = 0; state < 3; ++state)
                write(cpu + "cpu" + std::to_string(n) + "/cpuidle/state" + std::to_string(state) + "/time",
                      std::to_string(1000 * (state + 1)) + "\n");
    }
    ~ClusterMachine() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    void write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    fs::path root_;
};

void sampleClusters(benchmark::State& state, const std::string& root) {
    tavrick_ior_set* all =
        tavrick_ior_copy_channels_in_group_at(root.c_str(), "CPU Stats", "CPU Complex Performance States");
    tavrick_ior_set* subscribed = nullptr;
    tavrick_ior_subscription* subscription = all ? tavrick_ior_subscribe(all, &subscribed) : nullptr;
    tavrick_ior_release_set(all);
    if (!subscription) {
        state.SkipWithError("no cluster channels");
        return;
    }
    for (auto _ : state) {
        tavrick_ior_set* sample = tavrick_ior_sample(subscription, subscribed);
        benchmark::DoNotOptimize(sample);
        tavrick_ior_release_set(sample);
    }
    tavrick_ior_release_subscription(subscription);
    tavrick_ior_release_set(subscribed);
}

} // namespace

static void PerformanceChannelsSampleFixture(benchmark::State& state) {
    ClusterMachine machine;
    sampleClusters(state, machine.root().string());
}
BENCHMARK(PerformanceChannelsSampleFixture)->Unit(benchmark::kMicrosecond);

static void PerformanceChannelsSampleThisMachine(benchmark::State& state) {
    sampleClusters(state, tavrick::FileSystemRoot::fromEnvironment().root().string());
}
BENCHMARK(PerformanceChannelsSampleThisMachine)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
