/*
 * Lays out small process folders in a temporary directory and checks what the shim's calls read
 * from them. The fixture writes a process's stat, status and io texts; the tests add or spoil
 * files and pass the directory as the root. The figures are reached in three ways: a whole record
 * by pid, one file at a time below an open proc folder, and repeated reads through kept
 * descriptors. Two tests pass a null root instead and read the real /proc.
 */
#include "TestSupport.h"

#include "Shim/ProcessResourceUsage.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace tavrick::test;

namespace {

class RusageTest : public ::testing::Test {
protected:
    const char* root() const { return machine.path().c_str(); }

    // A process whose name holds parentheses and spaces, as names may.
    void process(int pid, const std::string& io = "rchar: 9\nwchar: 9\nread_bytes: 4096\nwrite_bytes: 8192\n"
                                                  "cancelled_write_bytes: 0\n") {
        const std::string dir = "/proc/" + std::to_string(pid);
        // The name must end at the last closing parenthesis: cut at the first, the state would be
        // read as '(' and the later fields would shift. After S come, among others, 1000 minor
        // faults, 250 user and 75 system ticks, 4 threads, the start at tick 360000 and 2000
        // resident pages.
        machine.write(dir + "/stat", std::to_string(pid) +
                                         " (a) (b c) S 1 123 123 0 -1 4194560 1000 0 0 0 250 75 0 0 20 0 4 0 "
                                         "360000 123456789 2000 18446744073709551615\n");
        // The footprint the tests expect is RssAnon plus VmSwap, 3000 + 100 = 3100 kB; file-backed
        // memory counts only in the resident 8000 kB.
        machine.write(dir + "/status", "Name:\ta) (b c\nVmRSS:\t    8000 kB\nRssAnon:\t    3000 kB\n"
                                       "RssFile:\t    5000 kB\nVmSwap:\t     100 kB\nThreads:\t4\n");
        // A process closed to this user is played by a missing io file, not by permissions, so the
        // tests also hold when run as root.
        if (!io.empty()) machine.write(dir + "/io", io);
    }

    // Multiplies before dividing to keep part seconds: at 100 ticks a second, 250 ticks are
    // 2,500,000,000 ns.
    static std::uint64_t ns(std::uint64_t ticks) {
        return ticks * 1000000000ull / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    }

    TempDir machine;
};

} // namespace

TEST_F(RusageTest, FillsFromProc) {
    process(4242);
    machine.write("/usr/bin/app", "binary");
    std::filesystem::create_symlink(machine.path() / "usr/bin/app", machine.path() / "proc/4242/exe");
    tavrick_rusage_info info;
    // Filled with rubbish first, so a field the call leaves unset cannot pass for one of the zeros
    // expected below.
    std::memset(&info, 0xee, sizeof info);
    ASSERT_EQ(tavrick_rusage(root(), 4242, &info), 0);
    EXPECT_EQ(info.user_time, ns(250));
    EXPECT_EQ(info.system_time, ns(75));
    EXPECT_EQ(info.proc_start_abstime, ns(360000));
    EXPECT_EQ(info.resident_size, 8000u * 1024);
    EXPECT_EQ(info.phys_footprint, 3100u * 1024);
    EXPECT_EQ(info.diskio_bytesread, 4096u);
    EXPECT_EQ(info.diskio_byteswritten, 8192u);
    EXPECT_EQ(info.energy_nj, 0u);
    EXPECT_EQ(info.pkg_idle_wkups + info.interrupt_wkups, 0u);
    const std::uint8_t zero[16] = {};
    EXPECT_NE(std::memcmp(info.uuid, zero, 16), 0) << "the executable gives an identity";

    // The same file gives the same identity; another file another one.
    tavrick_rusage_info again{};
    ASSERT_EQ(tavrick_rusage(root(), 4242, &again), 0);
    EXPECT_EQ(std::memcmp(info.uuid, again.uuid, 16), 0);
    machine.write("/usr/bin/other", "binary");
    // The old link has to go first, since create_symlink fails on an existing name. Both
    // executables hold the same bytes, so the identity cannot rest on contents alone.
    std::filesystem::remove(machine.path() / "proc/4242/exe");
    std::filesystem::create_symlink(machine.path() / "usr/bin/other", machine.path() / "proc/4242/exe");
    ASSERT_EQ(tavrick_rusage(root(), 4242, &again), 0);
    EXPECT_NE(std::memcmp(info.uuid, again.uuid, 16), 0);
}

TEST_F(RusageTest, UnreadableProcessesFailWithAZeroRecord) {
    process(10, "");                                       // another user's: io closed
    process(11, "read_bytes: x\nwrite_bytes: 1\n");        // garbage
    process(12);
    machine.write("/proc/12/stat", "12 (truncated) S 1 2 3\n");
    process(13);
    machine.write("/proc/13/stat", "13 no parentheses\n");
    // Besides the four spoiled processes, 99 has no folder, and 0 and -4 are no process ids. Pid
    // 10 has a good stat and status, yet none of their figures may stay in the record.
    for (int pid : {10, 11, 12, 13, 99, 0, -4}) {
        tavrick_rusage_info info;
        std::memset(&info, 0xee, sizeof info);
        EXPECT_EQ(tavrick_rusage(root(), pid, &info), -1) << pid;
        tavrick_rusage_info zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << pid;
    }
    EXPECT_EQ(tavrick_rusage(root(), 12, nullptr), -1);
}

TEST_F(RusageTest, ExecutableIdentityIsOptional) {
    process(20);
    tavrick_rusage_info info{};
    ASSERT_EQ(tavrick_rusage(root(), 20, &info), 0);
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(info.uuid, zero, 16), 0);
}

TEST(Rusage, FlavourWithoutEnergy) {
    EXPECT_EQ(tavrick_rusage_flavor(), 4);
    EXPECT_EQ(tavrick_rusage_flavor(), 4);
}

TEST(Rusage, ThisProcessReadsOnTheRealMachine) {
    tavrick_rusage_info info{};
    ASSERT_EQ(tavrick_rusage(nullptr, ::getpid(), &info), 0);
    EXPECT_GT(info.resident_size, 0u);
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Read after the record, so the start cannot lie ahead of it. CLOCK_BOOTTIME counts time spent
    // suspended, as the start in /proc does; CLOCK_MONOTONIC could fall behind it on a machine
    // that has slept.
    const std::uint64_t boot = std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
    EXPECT_LE(info.proc_start_abstime, boot) << "the start is on the boot-time clock";
}

TEST_F(RusageTest, ReadsOneFileAtATime) {
    process(30);
    process(31, ""); // another user's: io closed, stat and status open to all
    // Replaces the status written by process(). The Uid line names root, whose id is 0, so only
    // has_uid tells this process from 30, which has no such line.
    machine.write("/proc/31/status", "Name:\tx\nUid:\t0\t0\t0\t0\nThreads:\t1\n"); // a kernel thread: no memory lines
    const int proc = tavrick_proc_open(root());
    ASSERT_GE(proc, 0);

    tavrick_proc_stat stat;
    ASSERT_EQ(tavrick_proc_read_stat(proc, 30, &stat), 0);
    EXPECT_EQ(stat.state, 'S');
    EXPECT_EQ(stat.minor_faults, 1000u);
    EXPECT_EQ(stat.major_faults, 0u);
    EXPECT_EQ(stat.user_time, ns(250));
    EXPECT_EQ(stat.system_time, ns(75));
    EXPECT_EQ(stat.threads, 4);
    EXPECT_EQ(stat.start, ns(360000));
    EXPECT_EQ(stat.virtual_size, 123456789u);
    EXPECT_EQ(stat.resident_pages, 2000);

    tavrick_proc_status status;
    ASSERT_EQ(tavrick_proc_read_status(proc, 30, &status), 0);
    EXPECT_EQ(status.footprint, 3100u * 1024);
    EXPECT_EQ(status.resident_size, 8000u * 1024);
    EXPECT_EQ(status.has_uid, 0);
    ASSERT_EQ(tavrick_proc_read_status(proc, 31, &status), 0);
    EXPECT_EQ(status.footprint, 0u);
    EXPECT_EQ(status.has_uid, 1);
    EXPECT_EQ(status.uid, 0u);

    std::uint64_t read = 1, written = 1;
    ASSERT_EQ(tavrick_proc_read_diskio(proc, 30, &read, &written), 0);
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(written, 8192u);
    EXPECT_EQ(tavrick_proc_read_stat(proc, 31, &stat), 0);
    // Both variables still hold the figures of process 30, so the zeros checked next show that a
    // failed read clears them.
    EXPECT_EQ(tavrick_proc_read_diskio(proc, 31, &read, &written), -1);
    EXPECT_EQ(read + written, 0u);

    std::uint8_t uuid[16];
    EXPECT_EQ(tavrick_proc_read_image(proc, 30, uuid), -1); // no executable link
    for (int pid : {99, 0, -1}) {
        EXPECT_EQ(tavrick_proc_read_stat(proc, pid, &stat), -1) << pid;
        EXPECT_EQ(tavrick_proc_read_status(proc, pid, &status), -1) << pid;
    }
    EXPECT_EQ(tavrick_proc_read_stat(-1, 30, &stat), -1);
    ::close(proc);
    EXPECT_EQ(tavrick_proc_open((machine.path() / "nowhere").c_str()), -1);
}

TEST_F(RusageTest, KeptDescriptorsReadTheCurrentText) {
    process(40);
    const int proc = tavrick_proc_open(root());
    ASSERT_GE(proc, 0);
    EXPECT_EQ(tavrick_proc_is_procfs(proc), 0) << "a fixture tree is not the kernel's";
    // Opened before the rewrites below: these descriptors must outlive the text they were opened
    // on.
    const int stat = tavrick_proc_open_file(proc, 40, "stat");
    const int io = tavrick_proc_open_file(proc, 40, "io");
    ASSERT_GE(stat, 0);
    ASSERT_GE(io, 0);
    tavrick_proc_stat figures;
    ASSERT_EQ(tavrick_proc_reread_stat(stat, &figures), 0);
    EXPECT_EQ(figures.user_time, ns(250));
    // Rewritten in place, as the kernel makes the text afresh: the next read
    // from the start sees the new figures, however short or long.
    machine.write("/proc/40/stat", "40 (a) R 1 1 1 0 -1 0 1 0 2 0 99999 1 0 0 20 0 1 0 360000 1 2 3\n");
    ASSERT_EQ(tavrick_proc_reread_stat(stat, &figures), 0);
    // The new text is shorter than the old, whose tail must not be parsed along with it. User time
    // is the twelfth field counted from the state letter.
    EXPECT_EQ(figures.user_time, ns(99999));
    EXPECT_EQ(figures.state, 'R');
    std::uint64_t read = 0, written = 0;
    ASSERT_EQ(tavrick_proc_reread_diskio(io, &read, &written), 0);
    EXPECT_EQ(read, 4096u);
    machine.write("/proc/40/io", "read_bytes: 1\nwrite_bytes: 2\n");
    ASSERT_EQ(tavrick_proc_reread_diskio(io, &read, &written), 0);
    EXPECT_EQ(read + written, 3u);
    machine.write("/proc/40/io", "garbage\n");
    EXPECT_EQ(tavrick_proc_reread_diskio(io, &read, &written), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(read + written, 0u);
    ::close(stat);
    ::close(io);

    EXPECT_EQ(tavrick_proc_reread_stat(-1, &figures), -1);
    // Only a bare file name is accepted. From folder 40, ../40/stat would reach a file that
    // exists, so it is the name that is refused.
    for (const char* name : {"", "../40/stat", "40/stat"}) EXPECT_EQ(tavrick_proc_open_file(proc, 40, name), -1) << name;
    EXPECT_EQ(tavrick_proc_open_file(proc, 41, "stat"), -1);
    EXPECT_EQ(errno, ENOENT);
    ::close(proc);
}

// statm and schedstat, read again through kept descriptors: three leading
// numbers each; anything else is refused and leaves zeros.
TEST_F(RusageTest, StatmAndSchedstatRereads) {
    // Refused texts carry zeros, so the same comparisons check both the parsed figures and the
    // clearing after a failure.
    struct Case {
        const char* text;
        bool parses;
        std::uint64_t first, second, third;
    };
    // Counts of pages: size, resident, shared. With more shared than resident, the unsigned
    // difference 100 - 200 would wrap to a huge number.
    const Case statm[] = {
        {"9000 700 200 10 0 600 0\n", true, 9000, 700, 200},
        {"0 0 0 0 0 0 0\n", true, 0, 0, 0}, // a kernel thread
        {"9000 100 200 10 0 600 0\n", false, 0, 0, 0}, // more shared than resident
        {"9000 700\n", false, 0, 0, 0},
        {"9000 -700 200\n", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    // Run time, wait time and number of runs. 4359458540 needs more than 32 bits;
    // 18446744073709551616 is one more than 64 bits hold and must not wrap to 0.
    const Case schedstat[] = {
        {"1677456727 4359458540 15217\n", true, 1677456727, 4359458540, 15217},
        {"0 0 2\n", true, 0, 0, 2},
        {"0 0 0\n", true, 0, 0, 0}, // a kernel that keeps no figures
        {"12 x 3\n", false, 0, 0, 0},
        {"18446744073709551616 0 1\n", false, 0, 0, 0},
    };
    process(50);
    const int proc = tavrick_proc_open(root());
    ASSERT_GE(proc, 0);
    for (const auto& c : statm) {
        SCOPED_TRACE(c.text);
        machine.write("/proc/50/statm", c.text);
        const int fd = tavrick_proc_open_file(proc, 50, "statm");
        ASSERT_GE(fd, 0);
        tavrick_proc_statm pages;
        std::memset(&pages, 0xee, sizeof pages);
        EXPECT_EQ(tavrick_proc_reread_statm(fd, &pages), c.parses ? 0 : -1);
        EXPECT_EQ(pages.size, c.first);
        EXPECT_EQ(pages.resident, c.second);
        EXPECT_EQ(pages.shared, c.third);
        ::close(fd);
        uint64_t anonymous = 1;
        EXPECT_EQ(tavrick_proc_read_anonymous(proc, 50, &anonymous), c.parses ? 0 : -1);
        // The first row gives 700 - 200 = 500 pages, or 2,048,000 bytes with 4096-byte pages. A
        // refused row expects 0, so the starting 1 must be overwritten.
        EXPECT_EQ(anonymous, (c.second - c.third) * tavrick_proc_page_size());
    }
    for (const auto& c : schedstat) {
        SCOPED_TRACE(c.text);
        machine.write("/proc/50/schedstat", c.text);
        const int fd = tavrick_proc_open_file(proc, 50, "schedstat");
        ASSERT_GE(fd, 0);
        tavrick_proc_schedstat runs;
        std::memset(&runs, 0xee, sizeof runs);
        EXPECT_EQ(tavrick_proc_reread_schedstat(fd, &runs), c.parses ? 0 : -1);
        EXPECT_EQ(runs.run_time, c.first);
        EXPECT_EQ(runs.wait_time, c.second);
        EXPECT_EQ(runs.runs, c.third);
        ::close(fd);
    }
    ::close(proc);
}

TEST(Rusage, AKeptDescriptorFailsOnceItsProcessHasEnded) {
    const int proc = tavrick_proc_open(nullptr);
    ASSERT_GE(proc, 0);
    EXPECT_EQ(tavrick_proc_is_procfs(proc), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // pause returns after a handled signal, hence the loop: the child must not run on into the
        // test code.
        for (;;) ::pause();
    }
    const int stat = tavrick_proc_open_file(proc, child, "stat");
    // The kernel guards io more strictly than stat, so this open may fail, and the descriptor is
    // checked before each use.
    const int io = tavrick_proc_open_file(proc, child, "io");
    ASSERT_GE(stat, 0);
    tavrick_proc_stat before{}, after{};
    ASSERT_EQ(tavrick_proc_reread_stat(stat, &before), 0);
    ASSERT_EQ(tavrick_proc_reread_stat(stat, &after), 0);
    EXPECT_EQ(before.start, after.start);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Gone for good, even if the pid is handed to a new process meanwhile.
    EXPECT_EQ(tavrick_proc_reread_stat(stat, &after), -1);
    // A killed process keeps its stat as a zombie until it is reaped, so ESRCH can be expected
    // only after the waitpid above.
    EXPECT_EQ(errno, ESRCH);
    std::uint64_t read = 0, written = 0;
    if (io >= 0) {
        EXPECT_EQ(tavrick_proc_reread_diskio(io, &read, &written), -1);
    }
    ::close(stat);
    if (io >= 0) ::close(io);
    ::close(proc);
}
