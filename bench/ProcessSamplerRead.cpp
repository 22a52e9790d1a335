// ProcessSampler::read on this machine: time per read, and how it grows with
// the number of processes (a few hundred idle children are added), beside
// the cost of one run of `ps`, which the steady reads no longer need.
//
// A read takes every process's stat and io, and its status and executable
// only when the stat moved; a single-threaded process that has not run since
// the last read (its schedstat unmoved) only its schedstat and statm. The
// second argument: 1 keeps each process's files open between reads (read
// again from their start), 0 opens, reads and closes them on every read.
// Opening each time, measured on the shared build VM under a load of about
// 30 on 8 cores (RelWithDebInfo): 35-45 us of CPU per process, about 13 ms
// at 330 processes and 32 ms at 830. The kernel's work on the two files
// (path walk, stat and io generation) is most of it; kept open, the path
// walk and the open and close go.

#include "Readings/Processes/ProcessSampler.h"
#include "Shim/ProcessResourceUsage.h"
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
    sampler.keepDescriptors = state.range(1) != 0;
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
BENCHMARK(ProcessSamplerRead)
    ->ArgsProduct({{0, 200, 400}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// The kernel's own cost of one file of every process, read again from its
// start through a descriptor kept open (one pread, nothing parsed): the
// floor that reading that file on every tick costs per process, to set the
// sampler's figure per process against. The system call alone is most of
// it; what the file holds adds little.
static void ProcFileReread(benchmark::State& state) {
    static const char* const files[] = {"stat", "io", "statm", "status", "schedstat"};
    const char* const file = files[state.range(0)];
    state.SetLabel(file);
    const int proc = tavrick_proc_open(nullptr);
    std::vector<int> descriptors;
    for (const std::int32_t pid : tavrick::ProcessSampler::listPIDs(tavrick::FileSystemRoot()))
        if (const int fd = tavrick_proc_open_file(proc, pid, file); fd >= 0) descriptors.push_back(fd);
    if (proc >= 0) ::close(proc);
    std::vector<char> buffer(16384);
    for (auto _ : state)
        for (const int fd : descriptors) benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), 0));
    state.counters["files"] = static_cast<double>(descriptors.size());
    state.counters["us/file"] = benchmark::Counter(static_cast<double>(descriptors.size()) * state.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (const int fd : descriptors) ::close(fd);
}
BENCHMARK(ProcFileReread)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Ranking a tick's rows for what is shown: the few heaviest of a few
// hundred, by CPU, as the list of top processes takes them each tick.
static void ProcessesTop(benchmark::State& state) {
    tavrick::ProcessesReading reading;
    std::uint64_t seed = 88172645463325252ull;
    for (std::int32_t pid = 1; pid <= state.range(0); ++pid) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        tavrick::ProcessUsage row;
        row.pid = pid;
        row.name = "process";
        // Most rows idle (0), the rest spread.
        row.cpu = seed % 4 == 0 ? static_cast<double>(seed % 1000) / 1000 : 0.0;
        reading.processes.push_back(std::move(row));
    }
    for (auto _ : state) {
        auto top = reading.top([](const tavrick::ProcessUsage& p) { return p.cpu; }, state.range(1));
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(ProcessesTop)->ArgsProduct({{150, 650}, {8, 50}})->Unit(benchmark::kMicrosecond);

// The cost of listing the proc folder, what a read pays per process before
// reading any of its files (the folder opened and closed around it here).
static void ProcListing(benchmark::State& state) {
    std::size_t pids = 0;
    for (auto _ : state) {
        auto listed = tavrick::ProcessSampler::listPIDs(tavrick::FileSystemRoot());
        pids = listed.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["pids"] = static_cast<double>(pids);
    state.counters["us/pid"] = benchmark::Counter(static_cast<double>(pids) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ProcListing)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

static void PSRun(benchmark::State& state) {
    IdleChildren children(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto out = tavrick::runTool(tavrick::ProcessSampler::psPath, tavrick::ProcessSampler::psArguments());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(PSRun)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
