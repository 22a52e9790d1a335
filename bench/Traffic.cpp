// Cost of one per-process traffic sample with a few thousand open sockets
// spread over a few hundred processes (a fake /proc tree; the socket table
// is scripted, so only our own work is measured), and on this machine.
//
// The producer keeps which sockets each process holds between samples and
// reads a process's descriptors again only when their count moved, so the
// steady samples measured here read one folder size per process.
//
// Measured on the shared 8-core build VM (Release) under a load of 15 to 30,
// CPU per sample, three runs each: 2.1-3.8 ms for 300 fake processes with
// 3000 sockets and 3.0-5.2 ms for 700 with 2100 (table text and parse
// included); this machine (200-700 processes) 2.2-7.3 ms, and 5.8-11 ms with
// 700 idle processes more (about 900 in all). The netlink dump is 1.4-2 ms of
// that, nearly all of it the kernel walking its table of established TCP
// sockets (sized by memory, 262144 buckets here) even when it holds a handful.
// On a real /proc most of the rest is the size of each process's descriptor
// folder (about 4 us a process on this VM) and the listing of /proc.

#include "NetworkDiagnostics/NetTop.h"
#include "NetworkDiagnostics/TrafficProducer.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Machine {
    Machine(int processes, int socketsPerProcess) {
        char pattern[] = "/tmp/tavrick-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        std::uint64_t inode = 1000;
        for (int p = 1; p <= processes; ++p) {
            fs::path base = root / "proc" / std::to_string(p);
            fs::create_directories(base / "fd");
            std::ofstream(base / "comm") << "process" << p << "\n";
            std::ofstream stat(base / "stat");
            stat << p << " (process" << p << ") S";
            for (int f = 4; f <= 21; ++f) stat << " 0";
            stat << " " << p * 10 << " 0\n";
            // A process holds sockets among other descriptors.
            for (int f = 0; f < socketsPerProcess * 2; ++f) {
                std::string target = f % 2 ? "socket:[" + std::to_string(++inode) + "]" : "/dev/null";
                fs::create_symlink(target, base / "fd" / std::to_string(f));
                if (f % 2) {
                    tavrick::SocketRecord s;
                    s.state = 1;
                    s.localAddress = {10, 0, 0, 1};
                    s.remoteAddress = {93, 184, 216, 34};
                    s.localPort = static_cast<std::uint16_t>(inode % 60000 + 1024);
                    s.remotePort = 443;
                    s.inode = inode;
                    s.cookie = inode;
                    s.bytesIn = inode * 100;
                    s.bytesOut = inode * 10;
                    sockets.push_back(s);
                }
            }
        }
    }
    ~Machine() { fs::remove_all(root); }
    fs::path root;
    std::vector<tavrick::SocketRecord> sockets;
};

void sampleWithConnections(benchmark::State& state) {
    Machine machine(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    tavrick::TrafficProducer producer(tavrick::FileSystemRoot(machine.root),
                                      [&] { return std::optional(machine.sockets); });
    for (auto _ : state) {
        auto text = producer.table(true);
        auto rows = tavrick::NetTop::parse(*text, true, [](std::int32_t) { return std::nullopt; });
        benchmark::DoNotOptimize(rows);
    }
    state.counters["sockets"] = static_cast<double>(machine.sockets.size());
}
BENCHMARK(sampleWithConnections)->Args({300, 10})->Args({700, 3})->Unit(benchmark::kMillisecond);

// This machine's processes and sockets, as the traffic view samples them.
void sampleThisMachine(benchmark::State& state) {
    tavrick::TrafficProducer producer;
    producer.table(true);
    for (auto _ : state) benchmark::DoNotOptimize(producer.table(true));
    state.counters["descriptor reads"] = static_cast<double>(producer.descriptorScans());
}
BENCHMARK(sampleThisMachine)->Unit(benchmark::kMillisecond);

// This machine with some hundred idle processes more (children that only
// wait): the real cost of looking at every process's descriptor folder.
void sampleThisMachineWithIdleProcesses(benchmark::State& state) {
    std::vector<pid_t> children;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    tavrick::TrafficProducer producer;
    producer.table(true);
    for (auto _ : state) benchmark::DoNotOptimize(producer.table(true));
    for (const pid_t child : children) ::kill(child, SIGKILL);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    state.counters["descriptor reads"] = static_cast<double>(producer.descriptorScans());
}
BENCHMARK(sampleThisMachineWithIdleProcesses)->Arg(700)->Unit(benchmark::kMillisecond);

// The real socket table of this machine, read through netlink.
void readRealSocketTable(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tavrick::readSocketTable());
}
BENCHMARK(readRealSocketTable)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
