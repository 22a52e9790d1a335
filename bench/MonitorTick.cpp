// One whole tick of the monitor (plan, sampler read, apply, history record)
// on this machine and on a 128-core machine made from a fixture tree.
//   bench_MonitorTick [--benchmark_filter=...]
// The fixture tree is written to a temporary folder from
// tests/fixtures/machines/amd-desktop, widened to 128 CPUs in two packages.

#include "App/Monitor/Monitor.h"
#include "Support/FileSystemRoot.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A copy of the desktop fixture with 128 CPUs, one cpufreq policy each.
fs::path wideMachine() {
    static const fs::path tree = [] {
        const fs::path source = fs::path(TAVRICK_FIXTURES) / "machines" / "amd-desktop";
        const fs::path target = fs::temp_directory_path() / "tavrick-bench-128-cores";
        fs::remove_all(target);
        fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::string stat = "cpu  51200000 128000 11520000 256000000 0 0 0 0 0 0\n";
        const fs::path cpus = target / "sys/devices/system/cpu";
        const fs::path policy0 = cpus / "cpufreq/policy0";
        for (int cpu = 0; cpu < 128; ++cpu) {
            stat += "cpu" + std::to_string(cpu) + " 400000 1000 90000 2000000 0 0 0 0 0 0\n";
            const fs::path policy = cpus / "cpufreq" / ("policy" + std::to_string(cpu));
            if (cpu > 0) {
                fs::remove_all(policy);
                fs::copy(policy0, policy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            }
            write(policy / "related_cpus", std::to_string(cpu) + "\n");
            write(policy / "affected_cpus", std::to_string(cpu) + "\n");
            write(cpus / ("cpu" + std::to_string(cpu)) / "topology/physical_package_id", cpu < 64 ? "0\n" : "1\n");
        }
        stat += "intr 0\nctxt 0\nbtime 1765000000\nprocesses 1000\nprocs_running 1\nprocs_blocked 0\n";
        write(target / "proc/stat", stat);
        write(target / "sys/devices/system/cpu/possible", "0-127\n");
        write(target / "sys/devices/system/cpu/online", "0-127\n");
        return target;
    }();
    return tree;
}

void tickOn(benchmark::State& state, const fs::path& root) {
    tavrick::Monitor::Environment environment;
    environment.threaded = false;
    const tavrick::FileSystemRoot machine(root);
    environment.sampler = [machine] { return tavrick::makeMachineSampler(machine); };
    tavrick::Monitor monitor(false, std::move(environment));
    QCoro::waitFor(monitor.prepare());
    // The first ticks read sensors and volumes and set the rates' baselines.
    for (int i = 0; i < 3; ++i) QCoro::waitFor(monitor.tick());
    for (auto _ : state) QCoro::waitFor(monitor.tick());
    state.counters["series"] = static_cast<double>(monitor.history().series().size());
}

void MonitorTickThisMachine(benchmark::State& state) { tickOn(state, "/"); }
void MonitorTick128Cores(benchmark::State& state) { tickOn(state, wideMachine()); }

BENCHMARK(MonitorTickThisMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(MonitorTick128Cores)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
