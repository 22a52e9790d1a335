// ProcessSampler::read on this machine: time per read, and how it grows with
// the number of processes (a few hundred idle children are added), beside
// the cost of one run of `ps`, which the read must stay far below.
//
// Measured on the build VM (Release, ~130 processes of its own, where a
// /proc file costs about 11 us to read, other builds running): a read takes
// 2-3 ms at 130 processes and 7-10 ms at 530 (13-18 us per process: one stat
// per process that did not run, the full counters only for those that did);
// the first read, which also names every process, 30-100 ms; one run of `ps`
// 16-25 ms at 130 processes and 34-40 ms at 530.

#include "Readings/ProcessSampler.h"
#include "Support/ToolRunner.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Idle children that wait for a signal; killed when the set goes.
class IdleChildren {
public:
    explicit IdleChildren(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                for (;;) ::pause();
            }
            if (pid > 0) children_.push_back(pid);
        }
        // Let them reach their pause before anything is measured.
        ::usleep(200'000);
    }
    ~IdleChildren() {
        for (pid_t pid : children_) ::kill(pid, SIGKILL);
        for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

} // namespace

static void ProcessSamplerRead(benchmark::State& state) {
    IdleChildren children(static_cast<int>(state.range(0)));
    tavrick::ProcessSampler sampler(tavrick::FileSystemRoot::fromEnvironment());
    auto first = sampler.read(0, std::nullopt);
    std::int64_t processes = first ? first->count : 0;
    for (auto _ : state) {
        auto reading = sampler.read(1, std::nullopt);
        benchmark::DoNotOptimize(reading);
        if (reading) processes = reading->count;
    }
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["us/process"] = benchmark::Counter(static_cast<double>(processes) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ProcessSamplerRead)->Arg(0)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first read of a sampler also names every process (paths, app scopes).
static void ProcessSamplerFirstRead(benchmark::State& state) {
    IdleChildren children(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        tavrick::ProcessSampler sampler(tavrick::FileSystemRoot::fromEnvironment());
        auto reading = sampler.read(0, std::nullopt);
        benchmark::DoNotOptimize(reading);
    }
}
BENCHMARK(ProcessSamplerFirstRead)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

static void PSRun(benchmark::State& state) {
    IdleChildren children(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto out = tavrick::runTool(tavrick::ProcessSampler::psPath, tavrick::ProcessSampler::psArguments());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(PSRun)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
