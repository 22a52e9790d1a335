#include "Readings/Processes/ProcessSampler.h"
#include "Support/Json.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include "Shim/ProcessResourceUsage.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <tuple>
#include <thread>

namespace tavrick {
namespace {

// ---- a recorded /proc ----------------------------------------------------------

struct FakeProcess {
    std::int32_t pid;
    std::string comm = "worker";
    std::uint64_t utime = 0, stime = 0; // clock ticks
    std::uint64_t start = 100;          // clock ticks since boot
    std::uint64_t rssAnonKB = 1000, swapKB = 0;
    int threads = 1;
    std::uint32_t uid = 1000;
    std::uint64_t readBytes = 0, writeBytes = 0;
    std::string exe = "/usr/bin/worker";
    bool readableIO = true;
    // A process the proc folder hides (hidepid): its stat and io cannot be read.
    bool hidden = false;
    std::string cgroup = "0::/system.slice/cron.service\n";
    std::string cmdline = "";
};

const std::uint64_t nsPerTick = 1'000'000'000ULL / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));

class FakeProc {
public:
    // `inPlace` rewrites the files as the kernel does, without replacing
    // them, so descriptors kept open read the new text.
    void put(const FakeProcess& p, bool inPlace = false) {
        const std::string base = "/proc/" + std::to_string(p.pid) + "/";
        if (!inPlace) std::filesystem::remove_all(dir.path() / ("proc/" + std::to_string(p.pid) + "/stat"));
        dir.write(base + "stat", std::to_string(p.pid) + " (" + p.comm + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
                                     std::to_string(p.utime) + " " + std::to_string(p.stime) + " 0 0 20 0 " +
                                     std::to_string(p.threads) + " 0 " + std::to_string(p.start) +
                                     " 1000000 250 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
        dir.write(base + "status", "Name:\t" + p.comm + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" +
                                       std::to_string(p.uid) + "\t" + std::to_string(p.uid) + "\t" +
                                       std::to_string(p.uid) + "\t" + std::to_string(p.uid) + "\nVmRSS:\t" +
                                       std::to_string(p.rssAnonKB + 500) + " kB\nRssAnon:\t" +
                                       std::to_string(p.rssAnonKB) + " kB\nVmSwap:\t" + std::to_string(p.swapKB) +
                                       " kB\nThreads:\t" + std::to_string(p.threads) + "\n");
        if (p.readableIO)
            dir.write(base + "io", "rchar: 5\nwchar: 6\nsyscr: 1\nsyscw: 1\nread_bytes: " + std::to_string(p.readBytes) +
                                       "\nwrite_bytes: " + std::to_string(p.writeBytes) + "\ncancelled_write_bytes: 0\n");
        else
            std::filesystem::remove(dir.path() / ("proc/" + std::to_string(p.pid) + "/io"));
        dir.write(base + "comm", p.comm + "\n");
        dir.write(base + "cgroup", p.cgroup);
        dir.write(base + "cmdline", p.cmdline);
        const auto link = dir.path() / ("proc/" + std::to_string(p.pid) + "/exe");
        std::filesystem::remove(link);
        if (!p.exe.empty()) std::filesystem::create_symlink(p.exe, link);
        if (p.hidden) {
            // Not readable, yet there (a missing file is a process that ended).
            const auto folder = dir.path() / ("proc/" + std::to_string(p.pid));
            std::filesystem::remove(folder / "io");
            std::filesystem::remove(folder / "stat");
            std::filesystem::create_directory(folder / "stat");
        }
    }
    void remove(std::int32_t pid) { std::filesystem::remove_all(dir.path() / ("proc/" + std::to_string(pid))); }

    test::TempDir dir;
};

struct Harness {
    Harness() {
        clock = std::make_shared<ManualClock>(1000.0, Date{700000000.0});
        ProcessSampler::Environment environment;
        environment.clock = clock;
        environment.runTool = [this](const std::string& path, const std::vector<std::string>& arguments) {
            ++psRuns;
            EXPECT_EQ(path, "/bin/ps");
            EXPECT_EQ(arguments, (std::vector<std::string>{"-axo", "pid=,pcpu=,rss=,uid="}));
            return psOutput;
        };
        environment.gpuTimes = [this] { return gpu; };
        sampler = std::make_unique<ProcessSampler>(FileSystemRoot(proc.dir.path()), environment);
    }

    const ProcessUsage* row(const ProcessesReading& reading, std::int32_t pid) {
        for (const auto& r : reading.processes)
            if (r.pid == pid) return &r;
        return nullptr;
    }

    FakeProc proc;
    std::shared_ptr<ManualClock> clock;
    std::optional<std::string> psOutput;
    int psRuns = 0;
    std::map<std::int32_t, std::uint64_t> gpu;
    std::unique_ptr<ProcessSampler> sampler;
};

// The boot-time clock starts at 1000 s: processes of the fixture started at
// 100 ticks, long before.
TEST(ProcessSampler, FirstReadHasIdentityButNoRates) {
    Harness h;
    h.proc.put({.pid = 1, .comm = "init", .utime = 500, .threads = 1, .exe = "/usr/lib/systemd/systemd"});
    h.proc.put({.pid = 42, .utime = 10, .stime = 5, .rssAnonKB = 2048, .swapKB = 16, .threads = 3, .uid = 1000,
                .readBytes = 4096});
    auto reading = h.sampler->read(0, std::nullopt);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->count, 2);
    EXPECT_EQ(reading->threads, 4);
    ASSERT_EQ(reading->processes.size(), 2u);
    const ProcessUsage& p = reading->processes[1];
    EXPECT_EQ(p.pid, 42);
    EXPECT_EQ(p.name, "worker");
    EXPECT_EQ(p.path, "/usr/bin/worker");
    EXPECT_EQ(p.memory, (2048u + 16u) * 1024u);
    EXPECT_EQ(p.threads, 3);
    EXPECT_EQ(p.uid, 1000u);
    EXPECT_TRUE(p.isExact);
    EXPECT_EQ(p.cpu, 0);
    EXPECT_FALSE(p.diskReadPerSecond || p.diskWritePerSecond || p.watts || p.gpu || p.wakeupsPerSecond || p.started);
    EXPECT_EQ(reading->processes[0].name, "systemd");
    EXPECT_EQ(h.psRuns, 0);
}

TEST(ProcessSampler, SecondReadGivesRatesAndNewProcessesTheirStart) {
    Harness h;
    h.proc.put({.pid = 42, .utime = 10, .readBytes = 1000, .writeBytes = 5000});
    h.proc.put({.pid = 43, .utime = 10, .readBytes = 1000});
    h.gpu = {{42, 1'000'000'000}};
    h.sampler->read(0, std::nullopt);

    h.clock->advance(2);
    h.proc.put({.pid = 42, .utime = 60, .stime = 40, .readBytes = 3000, .writeBytes = 4000}); // write counter went back
    // pid 43 exited and the pid came back with a process started 0.5 s ago.
    h.proc.put({.pid = 43, .comm = "fresh", .utime = 20, .start = 100150, .exe = "/opt/fresh"});
    // A process that started after the previous read.
    h.proc.put({.pid = 50, .utime = 30, .start = 100100, .exe = ""});
    h.gpu = {{42, 1'500'000'000}, {43, 200'000'000}};
    auto reading = h.sampler->read(2, std::nullopt);
    ASSERT_TRUE(reading);

    const ProcessUsage* old = h.row(*reading, 42);
    ASSERT_NE(old, nullptr);
    EXPECT_DOUBLE_EQ(old->cpu, 90.0 * nsPerTick / 1e9 / 2);
    EXPECT_EQ(old->diskReadPerSecond, 1000);
    EXPECT_EQ(old->diskWritePerSecond, 0);
    EXPECT_DOUBLE_EQ(*old->gpu, 0.25);
    EXPECT_FALSE(old->started);
    EXPECT_FALSE(old->wakeupsPerSecond); // Linux counts none
    EXPECT_FALSE(old->watts);            // nor energy

    const ProcessUsage* reused = h.row(*reading, 43);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->name, "fresh");
    ASSERT_TRUE(reused->started);
    // Started at 100150 ticks; the read began at 1002 s of the boot-time clock.
    const double age = 1002.0 - 100150.0 * nsPerTick / 1e9;
    EXPECT_NEAR(reused->started->secondsSince(h.clock->now()), -age, 1e-6);
    EXPECT_DOUBLE_EQ(reused->cpu, 20.0 * nsPerTick / 1e9 / 2); // all its time since it started
    EXPECT_FALSE(reused->diskReadPerSecond);
    EXPECT_DOUBLE_EQ(*reused->gpu, 0.1);

    const ProcessUsage* fresh = h.row(*reading, 50);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->name, "worker"); // no executable: the kernel's name
    EXPECT_FALSE(fresh->path);
    EXPECT_TRUE(fresh->started);
}

TEST(ProcessSampler, NoIntervalGivesNoRatesButStillStartDates) {
    Harness h;
    h.proc.put({.pid = 42, .utime = 10});
    h.sampler->read(0, std::nullopt);
    h.clock->advance(1);
    h.proc.put({.pid = 42, .utime = 90});
    h.proc.put({.pid = 60, .start = 100050});
    auto reading = h.sampler->read(0, std::nullopt);
    EXPECT_EQ(h.row(*reading, 42)->cpu, 0);
    EXPECT_FALSE(h.row(*reading, 42)->diskReadPerSecond);
    EXPECT_TRUE(h.row(*reading, 60)->started);
    EXPECT_EQ(h.row(*reading, 60)->cpu, 0);
}

TEST(ProcessSampler, AProcessNotMeasuredBeforeGetsNoRates) {
    Harness h;
    h.proc.put({.pid = 42, .utime = 10, .hidden = true});
    h.sampler->fillFromPS = false;
    EXPECT_EQ(h.sampler->read(0, std::nullopt)->processes.size(), 0u);
    h.proc.put({.pid = 42, .utime = 500, .readBytes = 100});
    auto reading = h.sampler->read(1, std::nullopt);
    ASSERT_NE(h.row(*reading, 42), nullptr);
    EXPECT_EQ(h.row(*reading, 42)->cpu, 0);
    EXPECT_FALSE(h.row(*reading, 42)->diskReadPerSecond);
}

TEST(ProcessSampler, PrivilegedRowsStandInForUnreadableProcesses) {
    Harness h;
    h.psOutput = "  77 50.0 1000 0\n  78 1.0 10 0\n";
    h.proc.put({.pid = 42});
    h.proc.put({.pid = 77, .comm = "rootd", .uid = 0, .exe = "/usr/sbin/rootd", .hidden = true});
    h.proc.put({.pid = 78, .uid = 0, .hidden = true});
    RawProcessUsage raw;
    raw.pid = 77;
    raw.start = 100 * nsPerTick;
    raw.cpuTicks = 1'000'000'000;
    raw.footprint = 123456;
    raw.threads = 5;
    std::map<std::int32_t, RawProcessUsage> privileged{{77, raw}};
    auto first = h.sampler->read(0, privileged);
    ASSERT_NE(h.row(*first, 77), nullptr);
    EXPECT_TRUE(h.row(*first, 77)->isExact);
    EXPECT_EQ(h.row(*first, 77)->memory, 123456u);
    EXPECT_EQ(h.row(*first, 77)->name, "rootd");
    EXPECT_EQ(h.row(*first, 77)->uid, 0u);
    EXPECT_EQ(h.row(*first, 78), nullptr); // no privileged row: dropped, `ps` not asked
    EXPECT_EQ(first->threads, 6);
    EXPECT_EQ(first->count, 3);

    h.clock->advance(2);
    privileged[77].cpuTicks = 2'000'000'000;
    auto second = h.sampler->read(2, privileged);
    EXPECT_DOUBLE_EQ(h.row(*second, 77)->cpu, 0.5);
    EXPECT_EQ(h.psRuns, 0);
}

TEST(ProcessSampler, PSFillsUnreadableProcessesAtMostEveryFiveSeconds) {
    Harness h;
    h.psOutput = "    1  0.3  9216     0\n  77 12.5 2048 0\n";
    h.proc.put({.pid = 42});
    h.proc.put({.pid = 77, .comm = "rootd", .uid = 0, .exe = "/usr/sbin/rootd", .hidden = true});
    h.proc.put({.pid = 78, .uid = 0, .hidden = true}); // not in the listing
    h.gpu = {{77, 4'000'000'000}};
    auto first = h.sampler->read(0, std::nullopt);
    EXPECT_EQ(h.psRuns, 1);
    ASSERT_EQ(first->processes.size(), 2u);
    const ProcessUsage& estimated = first->processes[1]; // after every exact row
    EXPECT_EQ(estimated.pid, 77);
    EXPECT_FALSE(estimated.isExact);
    EXPECT_EQ(estimated.cpu, 0.125);
    EXPECT_EQ(estimated.memory, 2048u * 1024u);
    EXPECT_EQ(estimated.uid, 0u);
    EXPECT_EQ(estimated.name, "rootd");
    EXPECT_EQ(estimated.path, "/usr/sbin/rootd");
    EXPECT_FALSE(estimated.gpu || estimated.threads || estimated.started || estimated.responsiblePID);

    // Two seconds later the rows are reused; the GPU share still has a rate.
    h.clock->advance(2);
    h.psOutput = "  77 99.0 1 0\n";
    h.gpu = {{77, 5'000'000'000}};
    auto second = h.sampler->read(2, std::nullopt);
    EXPECT_EQ(h.psRuns, 1);
    EXPECT_EQ(h.row(*second, 77)->cpu, 0.125);
    EXPECT_DOUBLE_EQ(*h.row(*second, 77)->gpu, 0.5);

    // A run that fails keeps the old rows and still counts for the wait.
    h.clock->advance(3);
    h.psOutput.reset();
    EXPECT_EQ(h.row(*h.sampler->read(3, std::nullopt), 77)->cpu, 0.125);
    EXPECT_EQ(h.psRuns, 2);
    h.clock->advance(1);
    h.sampler->read(1, std::nullopt);
    EXPECT_EQ(h.psRuns, 2);
    // A clock that went back runs it again.
    h.clock->setMonotonic(10);
    h.sampler->read(1, std::nullopt);
    EXPECT_EQ(h.psRuns, 3);

    h.sampler->fillFromPS = false;
    h.clock->advance(60);
    EXPECT_EQ(h.row(*h.sampler->read(1, std::nullopt), 77), nullptr);
    EXPECT_EQ(h.psRuns, 3);
}

TEST(ProcessSampler, ParsesPSOutput) {
    auto rows = ProcessSampler::parsePS("  123   12.5  2048   501\n"
                                        "124 0.0 0 0 extra pieces\n"
                                        "\n"
                                        "125 1.0 10\n"          // too few pieces
                                        "126 x 10 0\n"          // not a number
                                        "127 1.0 10 -1\n"       // user out of range
                                        "3000000000 1 1 1\n"    // pid out of range
                                        "128 nan 1 1\n"         // not finite
                                        "129 1.0 18014398509481984 0\n" // bytes would overflow
                                        "123 99 99 99\n");      // the first line for a pid wins
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(123), (ProcessSampler::PSRow{0.125, 2'097'152, 501}));
    EXPECT_EQ(rows.at(124), (ProcessSampler::PSRow{0, 0, 0}));
    EXPECT_TRUE(ProcessSampler::parsePS("").empty());
    // Tabs are not separators.
    EXPECT_TRUE(ProcessSampler::parsePS("1\t2\t3\t4\n").empty());
}

TEST(ProcessSampler, ExecutableNames) {
    EXPECT_EQ(ProcessSampler::executableName("/usr/bin/python3.11", "python3"), "python3.11");
    EXPECT_EQ(ProcessSampler::executableName("/opt/app//", "x"), "app");
    EXPECT_EQ(ProcessSampler::executableName("///", "kworker/0:1"), "kworker/0:1");
    EXPECT_EQ(ProcessSampler::executableName(std::nullopt, "bash"), "bash");
    EXPECT_EQ(ProcessSampler::executableName(std::nullopt, std::nullopt), "(unknown)");
}

TEST(ProcessSampler, NamesFromTheKernelAreCleaned) {
    Harness h;
    h.proc.put({.pid = 10, .comm = "evil\x1b[31m\nname", .exe = ""});
    h.proc.put({.pid = 11, .comm = std::string("bad\xff\xfe", 5), .exe = ""});
    // A name of ") S 1 (" tries to shift the fields that follow it.
    h.proc.put({.pid = 12, .comm = "a) S 1 (b", .utime = 7, .exe = ""});
    // The kernel cut the name at 15 bytes; the command line has it whole.
    h.proc.put({.pid = 13, .comm = "package-updater", .exe = "",
                .cmdline = std::string("/usr/bin/package-updater-service\0--background\0", 46)});
    // A command line that does not continue the name is not used.
    h.proc.put({.pid = 14, .comm = "session-helper-", .exe = "", .cmdline = std::string("helper: root@pts/0\0", 19)});
    // A path with a line end and bad bytes, of a deleted file.
    h.proc.put({.pid = 15, .exe = std::string("/tmp/x\ny\xff (deleted)")});
    auto reading = h.sampler->read(0, std::nullopt);
    ASSERT_EQ(reading->processes.size(), 6u);
    EXPECT_EQ(h.row(*reading, 10)->name, "evil[31mname");
    EXPECT_EQ(h.row(*reading, 11)->name, "bad\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(h.row(*reading, 12)->name, "a) S 1 (b");
    EXPECT_EQ(h.row(*reading, 13)->name, "package-updater-service");
    EXPECT_EQ(h.row(*reading, 14)->name, "session-helper-");
    EXPECT_EQ(h.row(*reading, 15)->path, "/tmp/xy\xEF\xBF\xBD");
    EXPECT_EQ(h.row(*reading, 15)->name, "xy\xEF\xBF\xBD");
    // Every row encodes.
    EXPECT_NO_THROW(json::write(reading->toJson()));
}

TEST(ProcessSampler, ProcessesThatVanishOrMakeNoSenseGetNoRow) {
    Harness h;
    h.sampler->fillFromPS = false;
    h.proc.put({.pid = 20});
    h.proc.put({.pid = 21});
    h.proc.put({.pid = 22});
    h.proc.put({.pid = 23});
    std::filesystem::remove(h.proc.dir.path() / "proc/21/status"); // exited between two files
    h.proc.dir.write("/proc/22/stat", "22 (x) S 1 2 3\n");            // cut short
    h.proc.dir.write("/proc/23/stat", "garbage without a name\n");
    h.proc.dir.mkdir("/proc/self");
    h.proc.dir.mkdir("/proc/sys");
    auto reading = h.sampler->read(0, std::nullopt);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->count, 4);
    ASSERT_EQ(reading->processes.size(), 1u);
    EXPECT_EQ(reading->processes[0].pid, 20);
}

TEST(ProcessSampler, EmptyProcessListGivesNothing) {
    Harness h;
    EXPECT_FALSE(h.sampler->read(1, std::nullopt));
}

// A proc folder whose entries take several listing calls (thousands of
// processes): every pid folder is taken, once, in ascending order, whatever
// order the folder gives them in, and nothing else is; the same again on a
// later read, after the sampler has made room for the whole listing.
TEST(ProcessSampler, ALargeProcFolderIsListedWholeInPidOrder) {
    Harness h;
    h.sampler->fillFromPS = false;
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 3000; ++i) {
        // Pids of one to seven digits, so entries differ in length.
        const std::int32_t pid = i < 10 ? i + 1 : (i * 7919) % 4194304 + 11;
        expected.push_back(pid);
        h.proc.dir.mkdir("/proc/" + std::to_string(pid));
    }
    h.proc.put({.pid = 4194305});
    expected.push_back(4194305);
    for (const char* name : {"self", "thread-self", "sys", "0", "12a", "-7", "99999999999", "net"})
        h.proc.dir.mkdir(std::string("/proc/") + name);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end());

    EXPECT_EQ(ProcessSampler::listPIDs(FileSystemRoot(h.proc.dir.path())), expected);
    for (double seconds : {0.0, 1.0, 1.0}) {
        auto reading = h.sampler->read(seconds, std::nullopt);
        ASSERT_TRUE(reading);
        // The folders without files are processes that ended since the listing.
        EXPECT_EQ(reading->count, static_cast<std::int64_t>(expected.size()));
        ASSERT_EQ(reading->processes.size(), 1u);
        EXPECT_EQ(reading->processes[0].pid, 4194305);
    }
}

TEST(ProcessSampler, ResponsibleIsTheFirstProcessOfTheAppScope) {
    Harness h;
    const std::string scope = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Editor-4242.scope";
    // The editor started first, a helper later, a grandchild in a sub-group.
    h.proc.put({.pid = 300, .start = 5000, .cgroup = "0::" + scope + "\n"});
    h.proc.put({.pid = 310, .start = 5100, .cgroup = "0::" + scope + "\n"});
    h.proc.put({.pid = 320, .start = 5200, .cgroup = "0::" + scope + "/tab\n"});
    h.proc.put({.pid = 400, .start = 100, .cgroup = "0::/system.slice/cron.service\n"});
    // A hybrid hierarchy names systemd's tree apart.
    h.proc.put({.pid = 500, .start = 9000,
                .cgroup = "12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/"
                          "app.slice/app-org.example.Term-9.service\n0::/user.slice\n"});
    h.proc.put({.pid = 501, .start = 8000, .cgroup = "1:name=systemd:/x\n"});
    h.proc.dir.write("/sys/fs/cgroup" + scope + "/cgroup.procs", "310\n300\n");
    h.proc.dir.write("/sys/fs/cgroup" + scope + "/tab/cgroup.procs", "320\n");
    h.proc.dir.write("/sys/fs/cgroup/systemd/user.slice/user-1000.slice/user@1000.service/app.slice/"
                     "app-org.example.Term-9.service/cgroup.procs",
                     "500\n501\n");
    FileSystemRoot root(h.proc.dir.path());
    EXPECT_EQ(ProcessSampler::responsible(root, 310), 300);
    EXPECT_EQ(ProcessSampler::responsible(root, 320), 300);
    EXPECT_EQ(ProcessSampler::responsible(root, 300), std::nullopt); // itself
    EXPECT_EQ(ProcessSampler::responsible(root, 400), std::nullopt); // not an app
    EXPECT_EQ(ProcessSampler::responsible(root, 500), 501);
    EXPECT_EQ(ProcessSampler::responsible(root, 999), std::nullopt);

    auto reading = h.sampler->read(0, std::nullopt);
    EXPECT_EQ(h.row(*reading, 320)->responsiblePID, 300);
    EXPECT_FALSE(h.row(*reading, 300)->responsiblePID);
}

TEST(ProcessSampler, IdentityIsKeptUntilTheImageChanges) {
    Harness h;
    // Links to files that do not exist: the executable's identity is unknown.
    h.proc.put({.pid = 42, .exe = "/nonexistent/bash"});
    EXPECT_EQ(h.sampler->read(0, std::nullopt)->processes[0].name, "bash");
    // The name is looked up once per process...
    h.proc.put({.pid = 42, .comm = "renamed", .exe = "/nonexistent/other"});
    EXPECT_EQ(h.sampler->read(1, std::nullopt)->processes[0].name, "bash");
    // ...and again when it runs another program (a real file here, so the
    // executable's identity is known).
    h.proc.put({.pid = 42, .utime = 1, .exe = "/proc/self/exe"});
    EXPECT_EQ(h.sampler->read(1, std::nullopt)->processes[0].name, "exe");
}

TEST(ProcessSampler, AProcessThatDidNotRunKeepsItsMemoryButNotItsDiskBytes) {
    Harness h;
    h.sampler->fillFromPS = false;
    h.proc.put({.pid = 42, .utime = 10, .readBytes = 100});
    h.proc.put({.pid = 43, .utime = 10, .readableIO = false});
    h.sampler->read(0, std::nullopt);
    // Its status moves without its stat moving: it did not run or fault, so
    // the memory read then stands. Its disk bytes are read on every tick: a
    // short write costs less CPU than a clock tick.
    h.proc.put({.pid = 42, .utime = 10, .rssAnonKB = 9999, .readBytes = 5000});
    h.proc.put({.pid = 43, .utime = 10});
    auto still = h.sampler->read(1, std::nullopt);
    EXPECT_EQ(h.row(*still, 42)->memory, 1000u * 1024u);
    EXPECT_EQ(h.row(*still, 42)->diskReadPerSecond, 4900);
    // Another user's process: an exact row without disk bytes; its closed
    // io is tried again only once its stat moves.
    ASSERT_NE(h.row(*still, 43), nullptr);
    EXPECT_TRUE(h.row(*still, 43)->isExact);
    EXPECT_FALSE(h.row(*still, 43)->diskReadPerSecond);
    // Once it runs, everything is read again.
    h.proc.put({.pid = 42, .utime = 11, .rssAnonKB = 9999, .readBytes = 5000});
    h.proc.put({.pid = 43, .utime = 11, .readBytes = 700});
    auto moved = h.sampler->read(1, std::nullopt);
    EXPECT_EQ(h.row(*moved, 42)->memory, 9999u * 1024u);
    EXPECT_EQ(h.row(*moved, 42)->diskReadPerSecond, 0);
    EXPECT_FALSE(h.row(*moved, 43)->diskReadPerSecond); // nothing to compare with yet
    h.proc.put({.pid = 43, .utime = 11, .readBytes = 900});
    EXPECT_EQ(h.row(*h.sampler->read(1, std::nullopt), 43)->diskReadPerSecond, 200);
}

// Without swap in use, a process seen before whose stat moved has its
// memory read from statm (resident less file-backed and shared pages, the
// same figure as RssAnon) rather than status; with swap on, at a first
// sighting, or when statm cannot be read, from status.
TEST(ProcessSampler, MemoryOfAMovedProcessComesFromStatmOnlyWithoutSwap) {
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::string header = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    struct Case {
        const char* name;
        std::optional<std::string> swaps;
        std::optional<std::string> statm;
        std::uint64_t expected;
    };
    const std::uint64_t fromStatus = (2000 + 300) * 1024;
    const Case cases[] = {
        {"no swap", header, "9000 700 200 10 0 600 0\n", (700 - 200) * page},
        {"swap on", header + "/swapfile                               file\t\t1048572\t\t0\t\t-2\n",
         "9000 700 200 10 0 600 0\n", fromStatus},
        {"swaps unknown", std::nullopt, "9000 700 200 10 0 600 0\n", fromStatus},
        {"statm missing", header, std::nullopt, fromStatus},
        {"statm nonsense", header, "9000 100 200 10 0 600 0\n", fromStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.sampler->fillFromPS = false;
        if (c.swaps) h.proc.dir.write("/proc/swaps", *c.swaps);
        h.proc.put({.pid = 42, .utime = 10, .uid = 1000});
        if (c.statm) h.proc.dir.write("/proc/42/statm", *c.statm);
        auto first = h.sampler->read(0, std::nullopt);
        ASSERT_TRUE(first);
        EXPECT_EQ(h.row(*first, 42)->memory, 1000u * 1024u);
        EXPECT_EQ(h.row(*first, 42)->uid, 1000u);
        h.proc.put({.pid = 42, .utime = 11, .rssAnonKB = 2000, .swapKB = 300, .uid = 1000});
        auto moved = h.sampler->read(1, std::nullopt);
        ASSERT_TRUE(moved);
        EXPECT_EQ(h.row(*moved, 42)->memory, c.expected);
        EXPECT_EQ(h.row(*moved, 42)->uid, 1000u);
        EXPECT_DOUBLE_EQ(h.row(*moved, 42)->cpu, static_cast<double>(nsPerTick) / 1e9);
    }
}

// A program run anew (another executable) by a process seen before is
// named afresh, its user read again even when statm gave its memory.
TEST(ProcessSampler, ANewProgramGetsItsUserAgainWithoutSwap) {
    Harness h;
    h.sampler->fillFromPS = false;
    h.proc.dir.write("/proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    // Real files, so each executable's identity is known.
    const auto worker = h.proc.dir.write("/programs/worker", "a").string();
    const auto sudo = h.proc.dir.write("/programs/sudo", "b").string();
    h.proc.put({.pid = 42, .utime = 10, .uid = 1000, .exe = worker});
    h.proc.dir.write("/proc/42/statm", "9000 700 200 10 0 600 0\n");
    ASSERT_EQ(h.row(*h.sampler->read(0, std::nullopt), 42)->name, "worker");
    h.proc.put({.pid = 42, .utime = 11, .uid = 0, .exe = sudo});
    auto moved = h.sampler->read(1, std::nullopt);
    ASSERT_TRUE(moved);
    EXPECT_EQ(h.row(*moved, 42)->name, "sudo");
    EXPECT_EQ(h.row(*moved, 42)->uid, 0u);
}

TEST(ProcessSampler, OtherUsersProcessesAreExactOverTheTick) {
    Harness h;
    h.psOutput = "  77 50.0 1000 0\n";
    // Root's daemon: stat and status are open to everyone, io and the
    // executable only to root.
    h.proc.put({.pid = 77, .comm = "rootd", .utime = 100, .stime = 50, .rssAnonKB = 300, .threads = 7, .uid = 0,
                .exe = "", .readableIO = false});
    h.proc.put({.pid = 80, .utime = 5});
    auto first = h.sampler->read(0, std::nullopt);
    h.clock->advance(2);
    h.proc.put({.pid = 77, .comm = "rootd", .utime = 180, .stime = 70, .rssAnonKB = 300, .threads = 7, .uid = 0,
                .exe = "", .readableIO = false});
    auto second = h.sampler->read(2, std::nullopt);
    const ProcessUsage* daemon = h.row(*second, 77);
    ASSERT_NE(daemon, nullptr);
    EXPECT_TRUE(daemon->isExact);
    EXPECT_DOUBLE_EQ(daemon->cpu, 100.0 * nsPerTick / 1e9 / 2); // over the tick, not over its life
    EXPECT_EQ(daemon->memory, 300u * 1024u);
    EXPECT_EQ(daemon->threads, 7);
    EXPECT_EQ(daemon->uid, 0u);
    EXPECT_EQ(daemon->name, "rootd");
    EXPECT_FALSE(daemon->diskReadPerSecond || daemon->diskWritePerSecond);
    EXPECT_EQ(h.psRuns, 0); // nothing is hidden: no child process
    EXPECT_EQ(second->threads, 8);

    // The helper's rows add the disk bytes this reader may not see.
    RawProcessUsage raw;
    raw.pid = 77;
    raw.start = 100 * nsPerTick;
    raw.bytesRead = 1000;
    h.sampler->read(2, std::map<std::int32_t, RawProcessUsage>{{77, raw}});
    raw.bytesRead = 3000;
    raw.cpuTicks = 999'000'000'000; // the stat line's own CPU time stands
    auto third = h.sampler->read(2, std::map<std::int32_t, RawProcessUsage>{{77, raw}});
    EXPECT_EQ(h.row(*third, 77)->diskReadPerSecond, 1000);
    EXPECT_EQ(h.row(*third, 77)->cpu, 0);
}

TEST(ProcessSampler, RawUsageEncodesAsTheHelperSendsIt) {
    RawProcessUsage raw;
    raw.pid = 77;
    raw.start = 18446744073709551615ull;
    raw.cpuTicks = 5;
    raw.footprint = 6;
    raw.bytesRead = 7;
    raw.bytesWritten = 8;
    raw.image = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xab, 0xcd};
    EXPECT_EQ(json::write(raw.toJson()),
              R"({"pid":77,"start":18446744073709551615,"cpuTicks":5,"footprint":6,"bytesRead":7,)"
              R"("bytesWritten":8,"energy":0,"wakeups":0,"image":"DEADBEEF-0001-0203-0405-06070809ABCD"})");
    raw.threads = 4;
    EXPECT_EQ(RawProcessUsage::fromJson(raw.toJson()), raw);
    EXPECT_EQ(std::hash<RawProcessUsage>()(raw), std::hash<RawProcessUsage>()(RawProcessUsage::fromJson(raw.toJson())));

    auto document = raw.toJson();
    document["image"] = "deadbeef-0001-0203-0405-06070809abcd";
    EXPECT_EQ(RawProcessUsage::fromJson(document), raw);
    for (const char* bad : {"DEADBEEF00010203040506070809ABCD", "DEADBEEF-0001-0203-0405-06070809ABCG", ""}) {
        document["image"] = bad;
        EXPECT_THROW(RawProcessUsage::fromJson(document), DecodingError) << bad;
    }
    document = raw.toJson();
    document.erase("energy");
    EXPECT_THROW(RawProcessUsage::fromJson(document), DecodingError);
}

// ---- descriptors kept between reads ------------------------------------------

TEST(ProcessSampler, KeptDescriptorsFollowTheProcessTheyWereOpenedFor) {
    Harness h;
    h.sampler->keepDescriptors = true;
    h.proc.put({.pid = 42, .utime = 10, .readBytes = 1000});
    h.proc.put({.pid = 43, .utime = 10, .readableIO = false});
    const std::int64_t heldBefore = ProcessSampler::descriptorsHeld();
    ASSERT_TRUE(h.sampler->read(0, std::nullopt));
    // stat and io of 42, stat alone of 43.
    EXPECT_EQ(ProcessSampler::descriptorsHeld() - heldBefore, 3);

    h.clock->advance(1);
    h.proc.put({.pid = 42, .utime = 60, .readBytes = 5000}, true);
    auto reading = h.sampler->read(1, std::nullopt);
    ASSERT_TRUE(reading);
    EXPECT_DOUBLE_EQ(h.row(*reading, 42)->cpu, 50.0 * nsPerTick / 1e9);
    EXPECT_EQ(h.row(*reading, 42)->diskReadPerSecond, 4000);
    EXPECT_FALSE(h.row(*reading, 43)->diskReadPerSecond);
    EXPECT_EQ(ProcessSampler::descriptorsHeld() - heldBefore, 3);

    // The stat behind a kept descriptor names another start: another process
    // under the same pid, measured from its start rather than against the
    // one before.
    h.clock->advance(1);
    h.proc.put({.pid = 42, .comm = "fresh", .utime = 20, .start = 100150, .exe = "/opt/fresh"}, true);
    reading = h.sampler->read(1, std::nullopt);
    ASSERT_TRUE(reading);
    const ProcessUsage* fresh = h.row(*reading, 42);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->name, "fresh");
    EXPECT_TRUE(fresh->started);
    EXPECT_DOUBLE_EQ(fresh->cpu, 20.0 * nsPerTick / 1e9);
    EXPECT_FALSE(fresh->diskReadPerSecond);

    // Ended processes give their descriptors back.
    h.proc.remove(42);
    h.proc.remove(43);
    h.proc.put({.pid = 44});
    ASSERT_TRUE(h.sampler->read(1, std::nullopt));
    EXPECT_EQ(ProcessSampler::descriptorsHeld() - heldBefore, 2);
    h.sampler.reset();
    EXPECT_EQ(ProcessSampler::descriptorsHeld(), heldBefore);
}

TEST(ProcessSampler, ThisMachineKeepsEachProcessOpenOnlyWhileItRuns) {
    ProcessSampler sampler{FileSystemRoot()};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) ::pause();
    }
    bool ended = false;
    auto end = [&] {
        if (ended) return;
        ended = true;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    };
    // Ended however the test leaves.
    std::shared_ptr<void> ending(nullptr, [&](void*) { end(); });
    // The descriptors of this program open on the child's files.
    auto heldOnChild = [&] {
        const std::string prefix = "/proc/" + std::to_string(child) + "/";
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const auto target = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && target.rfind(prefix, 0) == 0) files.insert(target.substr(prefix.size()));
        }
        return files;
    };
    const auto first = sampler.read(0, std::nullopt);
    ASSERT_TRUE(first);
    if (ProcessSampler::descriptorBudget() < 4 * first->count)
        GTEST_SKIP() << "the open-file limit leaves too few descriptors to keep every process open";
    // Nothing is kept until reads come close together.
    EXPECT_TRUE(heldOnChild().empty());
    ASSERT_TRUE(sampler.read(1, std::nullopt));
    EXPECT_EQ(heldOnChild(), (std::set<std::string>{"stat", "io"}));
    auto reading = sampler.read(1, std::nullopt);
    ASSERT_TRUE(reading);
    bool seen = false;
    for (const auto& p : reading->processes) seen |= p.pid == child;
    EXPECT_TRUE(seen);
    // An idle child keeps its stat and io open, and no more than the
    // files that show whether it ran since and what memory it holds.
    const auto held = heldOnChild();
    EXPECT_TRUE(held.contains("stat") && held.contains("io"));
    for (const auto& file : held) EXPECT_TRUE(file == "stat" || file == "io" || file == "schedstat" || file == "statm") << file;
    end();
    reading = sampler.read(1, std::nullopt);
    ASSERT_TRUE(reading);
    for (const auto& p : reading->processes) EXPECT_NE(p.pid, child);
    EXPECT_TRUE(heldOnChild().empty());
}

TEST(ProcessSampler, ThisMachineMeasuresThroughKeptFilesWhatProcSays) {
    ProcessSampler sampler{FileSystemRoot()};
    auto processSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const std::int32_t self = ::getpid();
    ASSERT_TRUE(sampler.read(0, std::nullopt));
    // From here on this process's stat and io stay open.
    const double cpuBeforeKept = processSeconds();
    ASSERT_TRUE(sampler.read(1, std::nullopt));
    const double cpuAfterKept = processSeconds();
    const auto begin = std::chrono::steady_clock::now();
    std::thread busy([] {
        volatile std::uint64_t x = 0;
        timespec used{};
        do {
            for (int i = 0; i < 100000; ++i) x = x + 1;
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        } while (used.tv_sec == 0 && used.tv_nsec < 200'000'000);
    });
    busy.join();
    const double cpuBeforeThird = processSeconds();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    auto third = sampler.read(seconds, std::nullopt);
    ASSERT_TRUE(third);
    const double cpuAfterThird = processSeconds();
    const ProcessUsage* me = nullptr;
    for (const auto& p : third->processes)
        if (p.pid == self) me = &p;
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->isExact);
    ASSERT_TRUE(me->diskReadPerSecond);
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    EXPECT_GE(me->cpu * seconds, cpuBeforeThird - cpuAfterKept - 2 * tick);
    EXPECT_LE(me->cpu * seconds, cpuAfterThird - cpuBeforeKept + 2 * tick);
}

TEST(ProcessSampler, ThisMachineReadOnceAMinuteKeepsNothingOpen) {
    ProcessSampler sampler{FileSystemRoot()};
    const std::int32_t self = ::getpid();
    auto heldOnSelf = [&] {
        const std::string prefix = "/proc/" + std::to_string(self) + "/";
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // The listing itself holds this process's fd folder open.
            const auto target = std::filesystem::read_symlink(entry.path(), error).string();
            count += !error && (target == prefix + "stat" || target == prefix + "io");
        }
        return count;
    };
    const auto first = sampler.read(0, std::nullopt);
    ASSERT_TRUE(first);
    if (ProcessSampler::descriptorBudget() < 4 * first->count)
        GTEST_SKIP() << "the open-file limit leaves too few descriptors to keep every process open";
    ASSERT_TRUE(sampler.read(1, std::nullopt));
    EXPECT_EQ(heldOnSelf(), 2u);
    // A read a minute after the last lets every kept file go.
    ASSERT_TRUE(sampler.read(60, std::nullopt));
    EXPECT_EQ(heldOnSelf(), 0u);
    ASSERT_TRUE(sampler.read(60, std::nullopt));
    EXPECT_EQ(heldOnSelf(), 0u);
}

// ---- this machine ---------------------------------------------------------------

// A process that sleeps between reads and wakes for far less than a clock
// tick to write to a file or to take or give back memory leaves its stat's
// CPU times as they were: what the sampler gives for it after each wake, and
// after each quiet interval, must still be what /proc says. Once with the
// commands carried out by its only thread, once by a second thread while
// the first sleeps throughout.
namespace brief {

int commandsIn = -1, acksOut = -1;
const char* file = nullptr;

// Async-signal-safe calls only: the child of a threaded test process.
void* obey(void*) {
    static char block[65536];
    void* memory = nullptr;
    char command = 0;
    while (::read(commandsIn, &command, 1) == 1) {
        if (command == 'w') {
            const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)!::write(fd, block, sizeof block);
                ::close(fd);
            }
        } else if (command == 'm' && !memory) {
            memory = ::mmap(nullptr, 4u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) memory = nullptr;
            for (std::size_t at = 0; memory && at < (4u << 20); at += 4096) static_cast<volatile char*>(memory)[at] = 1;
        } else if (command == 'u' && memory) {
            ::munmap(memory, 4u << 20);
            memory = nullptr;
        }
        (void)!::write(acksOut, &command, 1);
    }
    ::_exit(0);
}

std::string procText(pid_t pid, const char* name) {
    std::ifstream stream("/proc/" + std::to_string(pid) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

char state(pid_t pid) {
    const std::string stat = procText(pid, "stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Every thread of the process asleep, with the run times of its threads
// (their schedstat lines), or nothing while one runs: the leader may sleep
// while a thread it has just started still runs on its way to its first
// wait.
std::optional<std::string> asleep(pid_t pid) {
    std::error_code error;
    std::string runTimes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string task = "task/" + entry.path().filename().string();
        const std::string stat = procText(pid, (task + "/stat").c_str());
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return std::nullopt;
        runTimes += procText(pid, (task + "/schedstat").c_str());
    }
    if (error || runTimes.empty()) return std::nullopt;
    return runTimes;
}

} // namespace brief

TEST(ProcessSampler, ThisMachineSeesTheBriefWakesOfASleepingProcess) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "a second thread wakes" : "the only thread wakes");
        test::TempDir dir;
        const std::string written = (dir.path() / "written").string();
        int commands[2], acks[2];
        ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(acks, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ends when the test closes its end of the commands.
            ::close(commands[1]);
            ::close(acks[0]);
            brief::commandsIn = commands[0];
            brief::acksOut = acks[1];
            brief::file = written.c_str();
            if (!threaded) brief::obey(nullptr);
            pthread_t worker;
            if (::pthread_create(&worker, nullptr, brief::obey, nullptr) != 0) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(commands[0]);
        ::close(acks[1]);

        // Each step once the child sleeps again, however long that takes.
        auto settle = [&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const auto threads = std::to_string(threaded ? 2 : 1);
            // Asleep twice in a row without having run in between.
            std::optional<std::string> before;
            while (std::chrono::steady_clock::now() < deadline) {
                const std::string stat = brief::procText(child, "status");
                const std::optional<std::string> now = brief::asleep(child);
                if (brief::state(child) == 'S' && stat.find("Threads:\t" + threads + "\n") != std::string::npos &&
                    now && before == now)
                    return true;
                before = now;
                ::usleep(1000);
            }
            return false;
        };
        auto command = [&](char c) {
            char ack = 0;
            return ::write(commands[1], &c, 1) == 1 && ::read(acks[0], &ack, 1) == 1 && ack == c;
        };
        auto proc = [&] {
            tavrick_proc_stat stat{};
            tavrick_proc_status status{};
            std::uint64_t read = 0, written = 0;
            const int folder = tavrick_proc_open(nullptr);
            const bool ok = tavrick_proc_read_stat(folder, child, &stat) == 0 &&
                            tavrick_proc_read_status(folder, child, &status) == 0 &&
                            tavrick_proc_read_diskio(folder, child, &read, &written) == 0;
            ::close(folder);
            EXPECT_TRUE(ok);
            return std::tuple{stat.user_time + stat.system_time, status.footprint, written};
        };

        ProcessSampler sampler{FileSystemRoot()};
        ASSERT_TRUE(settle());
        auto [cpuBefore, memoryFirst, writtenBefore] = proc();
        (void)memoryFirst;
        ASSERT_TRUE(sampler.read(0, std::nullopt));
        // Quiet stretches of a few reads after each wake, long enough for
        // the sampler to stop reading what cannot have moved.
        const char steps[] = {0, 0, 0, 'w', 0, 0, 0, 'm', 0, 0, 0, 'w', 'u', 0, 0, 0, 'w', 'w', 0, 0, 0};
        std::uint64_t writtenTotal = 0;
        for (std::size_t i = 0; i < sizeof steps; ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            if (steps[i]) {
                ASSERT_TRUE(command(steps[i]));
            }
            ASSERT_TRUE(settle());
            const auto reading = sampler.read(1, std::nullopt);
            const auto [cpu, memory, writtenNow] = proc();
            ASSERT_TRUE(reading);
            const ProcessUsage* row = nullptr;
            for (const auto& p : reading->processes)
                if (p.pid == child) row = &p;
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->isExact);
            EXPECT_EQ(row->threads, std::optional<std::int64_t>(threaded ? 2 : 1));
            EXPECT_EQ(row->memory, memory);
            EXPECT_DOUBLE_EQ(row->cpu, static_cast<double>(cpu - cpuBefore) / 1e9);
            EXPECT_DOUBLE_EQ(row->diskWritePerSecond.value_or(-1), static_cast<double>(writtenNow - writtenBefore));
            writtenTotal += writtenNow - writtenBefore;
            cpuBefore = cpu;
            writtenBefore = writtenNow;
        }
        // Where the file system counts written pages, the wakes were seen.
        if (writtenTotal == 0) std::printf("the test folder's file system counts no written bytes\n");

        ::close(commands[1]);
        ::close(acks[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
}

TEST(ProcessSampler, ThisMachineFollowsABusyThread) {
    ProcessSampler sampler{FileSystemRoot()};
    auto processSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const double cpuBeforeFirst = processSeconds();
    auto first = sampler.read(0, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_GT(first->count, 1);
    const std::int32_t self = ::getpid();

    // The process's CPU time around the interval bounds what /proc may say
    // it used between the two reads, however loaded the machine is.
    const double cpuAfterFirst = processSeconds();
    const auto begin = std::chrono::steady_clock::now();
    // Busy until the thread itself has used 300 ms of CPU, however long that takes.
    std::thread busy([] {
        volatile std::uint64_t x = 0;
        timespec used{};
        do {
            for (int i = 0; i < 100000; ++i) x = x + 1;
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        } while (used.tv_sec == 0 && used.tv_nsec < 300'000'000);
    });
    busy.join();
    const double cpuBeforeSecond = processSeconds();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    auto second = sampler.read(seconds, std::nullopt);
    ASSERT_TRUE(second);
    const double cpuAfterSecond = processSeconds();
    const ProcessUsage* me = nullptr;
    for (const auto& p : second->processes)
        if (p.pid == self) me = &p;
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->isExact);
    // The share times the interval is the CPU time /proc counted, in clock
    // ticks: at least what ran between the reads, at most what ran from the
    // start of the first read to the end of the second, a tick either way.
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    EXPECT_GE(me->cpu * seconds, cpuBeforeSecond - cpuAfterFirst - 2 * tick);
    EXPECT_LE(me->cpu * seconds, cpuAfterSecond - cpuBeforeFirst + 2 * tick);
    EXPECT_EQ(me->path, std::filesystem::read_symlink("/proc/self/exe").string());
    // The footprint is what /proc says the process holds alone.
    auto status = FileSystemRoot().readText("/proc/self/status");
    ASSERT_TRUE(status);
    auto kb = [&](const std::string& key) -> std::uint64_t {
        auto at = status->find(key + ":");
        return at == std::string::npos ? 0 : std::stoull(status->substr(at + key.size() + 1)) * 1024;
    };
    const double expected = static_cast<double>(kb("RssAnon") + kb("VmSwap"));
    EXPECT_NEAR(static_cast<double>(me->memory), expected, expected * 0.2);
    for (const auto& p : second->processes) {
        EXPECT_TRUE(std::isfinite(p.cpu) && p.cpu >= 0) << p.pid;
        EXPECT_FALSE(p.name.empty()) << p.pid;
    }
}

} // namespace
} // namespace tavrick
