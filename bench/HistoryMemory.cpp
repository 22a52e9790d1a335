// Memory of a full in-memory history of a large machine, and the cost of
// appending one tick of it.
//
// Budget: 17 bytes per stored point, all overhead included (a point itself
// is 16 bytes), which is 10 MiB for the machine below (483 series, 616,680
// points). Measured: 9.5 MiB, 16.2 bytes per point.
//
// Every allocation of the program is counted (live bytes as the allocator
// hands them out), so the figure includes the maps, the keys and the spare
// room of every series, not only the points.

#include "History/History.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long long> liveBytes{0};
}

// The replaced operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr double budgetBytesPerPoint = 17;

using tavrick::Date;
using tavrick::History;
using tavrick::Metric;
using tavrick::SensorGroup;

struct Machine {
    std::vector<Metric> minuteMetrics; // recorded with per-minute means
    std::vector<Metric> coreMetrics;   // raw only
};

// A large machine: 128 logical cores in 8 clusters, 64 mounted volumes, 16
// fans, 12 accessories of 3 parts, every sensor group, every fixed series.
Machine largeMachine() {
    Machine m;
    for (auto kind : {Metric::cpuUser(), Metric::cpuSystem(), Metric::gpu(), Metric::memoryPressure(),
                      Metric::memoryUsed(), Metric::swapUsed(), Metric::networkIn(), Metric::networkOut(),
                      Metric::diskRead(), Metric::diskWrite(), Metric::systemPower(), Metric::socPower(),
                      Metric::cpuPower(), Metric::gpuPower(), Metric::anePower(), Metric::batteryPower(),
                      Metric::batteryCharge(), Metric::batteryPlugged(), Metric::routerLatency(),
                      Metric::internetLatency(), Metric::routerLoss(), Metric::internetLoss(),
                      Metric::batteryHealth(), Metric::batteryCycles(), Metric::batteryCapacity()})
        m.minuteMetrics.push_back(kind);
    for (int c = 0; c < 8; ++c) {
        m.minuteMetrics.push_back(Metric::cluster("Cluster" + std::to_string(c)));
        m.minuteMetrics.push_back(Metric::clusterFrequency("Cluster" + std::to_string(c)));
    }
    for (auto group : {SensorGroup::cpu, SensorGroup::gpu, SensorGroup::memory, SensorGroup::storage,
                       SensorGroup::battery, SensorGroup::other})
        m.minuteMetrics.push_back(Metric::temperature(group));
    for (int f = 0; f < 16; ++f) m.minuteMetrics.push_back(Metric::fan(f));
    for (int v = 0; v < 64; ++v) {
        std::string path = "/srv/volumes/data-volume-" + std::to_string(v);
        m.minuteMetrics.push_back(Metric::volumeAvailable(path));
        m.minuteMetrics.push_back(Metric::volumeTotal(path));
    }
    for (int a = 0; a < 12; ++a)
        for (const char* part : {"Left", "Right", "Case"})
            m.minuteMetrics.push_back(Metric::accessoryCharge("Accessory " + std::to_string(a), part));
    for (int core = 0; core < 128; ++core) {
        m.coreMetrics.push_back(Metric::coreUser(core));
        m.coreMetrics.push_back(Metric::coreSystem(core));
    }
    return m;
}

void tick(History& history, const Machine& machine, Date at, double value) {
    for (const auto& metric : machine.minuteMetrics) history.append(metric, value, at, true);
    for (const auto& metric : machine.coreMetrics) history.append(metric, value, at, false);
}

// A full day: one value a minute for 1441 minutes fills every per-minute
// series (1440) and every raw series (600).
void FullHistoryOfALargeMachine(benchmark::State& state) {
    const Machine machine = largeMachine();
    for (auto _ : state) {
        const long long before = liveBytes.load();
        auto* history = new History();
        for (int minute = 0; minute <= 1440; ++minute) tick(*history, machine, Date{minute * 60.0 + 1}, minute);
        const long long bytes = liveBytes.load() - before;

        const double series = static_cast<double>(machine.minuteMetrics.size() + machine.coreMetrics.size());
        const double points = static_cast<double>(machine.minuteMetrics.size()) * (History::capacity + History::minutesKept) +
                              static_cast<double>(machine.coreMetrics.size()) * History::capacity;
        state.counters["series"] = series;
        state.counters["points"] = points;
        state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
        state.counters["bytesPerPoint"] = static_cast<double>(bytes) / points;
        delete history;
        if (static_cast<double>(bytes) / points > budgetBytesPerPoint) state.SkipWithError("over the memory budget");
    }
}
BENCHMARK(FullHistoryOfALargeMachine)->Unit(benchmark::kMillisecond)->Iterations(3);

// One sampling tick of the large machine into a full history.
void AppendOneTick(benchmark::State& state) {
    const Machine machine = largeMachine();
    History history;
    history.setKeepsClosed(true);
    for (int minute = 0; minute <= 1440; ++minute) tick(history, machine, Date{minute * 60.0 + 1}, minute);
    double t = 1441 * 60.0;
    for (auto _ : state) {
        tick(history, machine, Date{t}, t);
        t += 1;
        benchmark::DoNotOptimize(history.takeClosed());
    }
    state.counters["appendsPerTick"] = static_cast<double>(machine.minuteMetrics.size() + machine.coreMetrics.size());
}
BENCHMARK(AppendOneTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
