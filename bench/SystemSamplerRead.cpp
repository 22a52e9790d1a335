// SystemSampler::read for the CPU, GPU, power and memory parts on this
// machine: time per read and heap allocations per read.

#include "Readings/SystemSampler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

static void SystemSamplerReadCpuGpuPowerMemory(benchmark::State& state) {
    tavrick::SystemSampler sampler(tavrick::FileSystemRoot::fromEnvironment());
    const tavrick::SampleParts parts{tavrick::SampleParts::cpu, tavrick::SampleParts::gpu,
                                     tavrick::SampleParts::power, tavrick::SampleParts::memory};
    sampler.read(parts);
    std::size_t before = allocations.load();
    for (auto _ : state) {
        auto reading = sampler.read(parts);
        benchmark::DoNotOptimize(reading);
    }
    state.counters["allocs/read"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(SystemSamplerReadCpuGpuPowerMemory)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
