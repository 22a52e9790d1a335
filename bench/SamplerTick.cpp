// The whole sampling tick as the monitor runs it: one SystemSampler reading
// every part, once a second, in this process, for a minute (--seconds N for
// a shorter run). Prints the CPU each tick cost (the process's own CPU time
// around the read, so work on any thread counts), the read's wall time at
// the 50th, 95th and 100th percentile, the CPU of child processes (none is
// expected), the peak resident memory, and a per-part breakdown, with the
// processes part read alone both with each process's stat and io kept open
// between reads and with them opened on every read.
//
// The per-part figures are of reads made back to back, with the caches warm.
// Read once a second, as in the tick, every part costs more (its code, data
// and the kernel's paths went cold in between), so the breakdown also reads
// every part but the processes once a second for a few seconds: that, not
// the sum of the warm figures, is what those parts add to a tick.
//
//   bench_SamplerTick [--seconds N] [--parts RAW] [--no-breakdown] [--extra N]
//
// --extra N forks N idle children first (each waits for a signal; their own
// CPU is not counted), for the cost per added process: the CPU per tick
// with them less the CPU per tick without, over N.
//
// The last line, "summary ...", is what bench/compare-monitors reads.
//
// The first read (which names every process) is reported apart and kept out
// of the steady figures.

#include "Readings/Processes/ProcessSampler.h"
#include "Readings/SystemSampler.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tavrick::SampleParts;

double clockSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double childrenCPU() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A "VmHWM"-style line of /proc/self/status, in KiB.
long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = p / 100 * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Sleeps until the given time of the monotonic clock.
void sleepUntil(double at) {
    timespec when{};
    when.tv_sec = static_cast<time_t>(at);
    when.tv_nsec = static_cast<long>((at - static_cast<double>(when.tv_sec)) * 1e9);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

// Idle children that wait for a signal; killed when the set goes.
class IdleChildren {
public:
    explicit IdleChildren(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Gone with this program, however it ends.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) ::pause();
            }
            if (pid > 0) children_.push_back(pid);
        }
        // Let them reach their pause before anything is measured.
        if (count > 0) ::usleep(500'000);
    }
    ~IdleChildren() {
        for (const pid_t pid : children_) ::kill(pid, SIGKILL);
        for (const pid_t pid : children_) ::waitpid(pid, nullptr, 0);
    }
    IdleChildren(const IdleChildren&) = delete;
    IdleChildren& operator=(const IdleChildren&) = delete;

private:
    std::vector<pid_t> children_;
};

struct Tick {
    double cpu = 0;
    double wall = 0;
};

Tick timedRead(tavrick::SystemSampler& sampler, SampleParts parts, std::int64_t* processes = nullptr) {
    const double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = clockSeconds(CLOCK_MONOTONIC);
    auto reading = sampler.read(parts);
    const double wall1 = clockSeconds(CLOCK_MONOTONIC);
    const double cpu1 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (processes && reading.processes) *processes = reading.processes->count;
    return {cpu1 - cpu0, wall1 - wall0};
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    SampleParts parts = SampleParts::all;
    bool breakdown = true;
    int extra = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--parts" && i + 1 < argc) {
            parts = SampleParts(std::strtoll(argv[++i], nullptr, 0));
        } else if (argument == "--no-breakdown") {
            breakdown = false;
        } else if (argument == "--extra" && i + 1 < argc) {
            extra = std::max(0, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--parts RAW] [--no-breakdown] [--extra N]\n", argv[0]);
            return 2;
        }
    }

    const IdleChildren idle(extra);
    const double children0 = childrenCPU();
    const double made0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    tavrick::SystemSampler sampler(tavrick::FileSystemRoot::fromEnvironment());
    const double made = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - made0;

    std::int64_t processes = 0;
    const Tick first = timedRead(sampler, parts, &processes);
    std::printf("sampler made: %.2f ms CPU; first read: %.2f ms CPU, %.2f ms wall, %" PRId64 " processes\n",
                made * 1e3, first.cpu * 1e3, first.wall * 1e3, processes);
    std::fflush(stdout);

    std::vector<double> cpu, wall;
    double next = std::ceil(clockSeconds(CLOCK_MONOTONIC));
    const double steadyChildren0 = childrenCPU();
    for (int tick = 0; tick < seconds; ++tick) {
        sleepUntil(next);
        next += 1;
        const Tick t = timedRead(sampler, parts, &processes);
        cpu.push_back(t.cpu * 1e3);
        wall.push_back(t.wall * 1e3);
    }
    const double steadyChildren = childrenCPU() - steadyChildren0;

    std::printf("%d ticks of parts %" PRId64 " at %" PRId64 " processes\n", seconds,
                static_cast<std::int64_t>(parts.rawValue()), processes);
    std::printf("CPU per tick: mean %.3f ms, p50 %.3f, p95 %.3f, max %.3f (%.2f us per process)\n", mean(cpu),
                percentile(cpu, 50), percentile(cpu, 95), percentile(cpu, 100),
                processes > 0 ? mean(cpu) * 1e3 / static_cast<double>(processes) : 0.0);
    std::printf("read wall time: p50 %.3f ms, p95 %.3f, max %.3f\n", percentile(wall, 50), percentile(wall, 95),
                percentile(wall, 100));
    std::printf("child processes' CPU: %.3f ms in the steady ticks, %.3f ms in all\n", steadyChildren * 1e3,
                (childrenCPU() - children0) * 1e3);
    std::printf("resident memory: peak %ld KiB, now %ld KiB\n", statusKiB("VmHWM"), statusKiB("VmRSS"));

    if (breakdown) {
        // Each part alone, on a sampler of its own, read a few times after a
        // first read: what each part adds to a tick.
        struct Named {
            const char* name;
            SampleParts part;
        };
        const Named named[] = {{"cpu", SampleParts::cpu},         {"gpu", SampleParts::gpu},
                               {"power", SampleParts::power},     {"memory", SampleParts::memory},
                               {"sensors", SampleParts::sensors | SampleParts::allSensors},
                               {"battery", SampleParts::battery}, {"disks", SampleParts::disks},
                               {"volumes", SampleParts::volumes}, {"network", SampleParts::network},
                               {"processes", SampleParts::processes}, {"sleep", SampleParts::sleep}};
        std::printf("per part (CPU per read, mean of 5 after a first read):");
        for (const auto& [name, part] : named) {
            if (!parts.contains(part)) continue;
            tavrick::SystemSampler alone(tavrick::FileSystemRoot::fromEnvironment());
            timedRead(alone, part);
            std::vector<double> costs;
            for (int i = 0; i < 5; ++i) costs.push_back(timedRead(alone, part).cpu * 1e3);
            std::printf(" %s %.3f ms;", name, mean(costs));
        }
        std::printf("\n");
        if (const SampleParts fixed = parts.subtracting(SampleParts::processes); !fixed.isEmpty()) {
            tavrick::SystemSampler alone(tavrick::FileSystemRoot::fromEnvironment());
            timedRead(alone, fixed);
            std::vector<double> costs;
            double at = std::ceil(clockSeconds(CLOCK_MONOTONIC));
            for (int i = 0; i < std::min(seconds, 10); ++i) {
                sleepUntil(at);
                at += 1;
                costs.push_back(timedRead(alone, fixed).cpu * 1e3);
            }
            std::printf("every part but the processes, once a second: CPU per read mean %.3f ms, p50 %.3f, max %.3f\n",
                        mean(costs), percentile(costs, 50), percentile(costs, 100));
        }
        if (parts.contains(SampleParts::processes)) {
            // The processes part with and without each process's stat and io
            // kept open between reads, side by side.
            std::printf("processes alone (CPU per read, mean of 5 after a first read):");
            for (bool keep : {true, false}) {
                tavrick::ProcessSampler alone(tavrick::FileSystemRoot::fromEnvironment());
                alone.keepDescriptors = keep;
                alone.read(0, std::nullopt);
                std::vector<double> costs;
                for (int i = 0; i < 5; ++i) {
                    const double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
                    alone.read(1, std::nullopt);
                    costs.push_back((clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) * 1e3);
                }
                std::printf(" %s %.3f ms;", keep ? "files kept open" : "files opened each read", mean(costs));
            }
            std::printf("\n");
        }
    }
    std::printf("summary cpu_ms_per_tick=%.4f wall_p95_ms=%.4f processes=%" PRId64
                " peak_rss_kib=%ld children_cpu_ms=%.3f ticks=%d\n",
                mean(cpu), percentile(wall, 95), processes, statusKiB("VmHWM"), steadyChildren * 1e3, seconds);
    return 0;
}
