// SystemSampler::read on this machine: time per read and heap allocations
// per read, for the CPU, GPU, power and memory parts, for the network part,
// and for every part but the processes.

#include "Readings/SystemSampler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts the calls to the replaced operator new below from every thread. Relaxed order is enough:
// only the total matters, and it guards no other data.
std::atomic<std::size_t> allocations{0};
}

// A request for 0 bytes asks malloc for 1, since malloc(0) may return null and that would be
// thrown here as bad_alloc.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must use free, because operator new above takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
void readParts(benchmark::State& state, tavrick::SampleParts parts) {
    tavrick::SystemSampler sampler(tavrick::FileSystemRoot::fromEnvironment());
    // One read before the count is taken keeps allocations that only a first read makes out of the
    // result.
    sampler.read(parts);
    std::size_t before = allocations.load();
    for (auto _ : state) {
        auto reading = sampler.read(parts);
        benchmark::DoNotOptimize(reading);
    }
    // An average over the loop: 1,200 allocations in 100 iterations show as 12.
    state.counters["allocs/read"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
} // namespace

static void SystemSamplerReadCpuGpuPowerMemory(benchmark::State& state) {
    readParts(state, tavrick::SampleParts{tavrick::SampleParts::cpu, tavrick::SampleParts::gpu,
                                          tavrick::SampleParts::power, tavrick::SampleParts::memory});
}
BENCHMARK(SystemSamplerReadCpuGpuPowerMemory)->Unit(benchmark::kMicrosecond);

static void SystemSamplerReadNetwork(benchmark::State& state) {
    readParts(state, tavrick::SampleParts::network);
}
BENCHMARK(SystemSamplerReadNetwork)->Unit(benchmark::kMicrosecond);

static void SystemSamplerReadAllButProcesses(benchmark::State& state) {
    readParts(state, tavrick::SampleParts::all.subtracting(tavrick::SampleParts::processes));
}
BENCHMARK(SystemSamplerReadAllButProcesses)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
