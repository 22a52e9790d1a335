/*
 * Checks the by-pid record call where the root is a setting shared by the whole program, not an
 * argument. The fixture points the setting at a temporary directory, its tests lay out process
 * files there and compare the filled record, and the teardown puts the setting back. The last test
 * depends on that, because it reads its own process from the real /proc.
 */
#include "TestSupport.h"

#include "Shim/tavrick_rusage.h"
#include "Shim/tavrick_shim_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

using namespace tavrick::test;

namespace {

class RusageTest : public ::testing::Test {
protected:
    void SetUp() override { tavrick_shim_set_root(machine.path().c_str()); }
    // Without this reset, tests outside the fixture would go on looking below this fixture's
    // directory.
    void TearDown() override { tavrick_shim_set_root(nullptr); }

    // A process whose name holds parentheses and spaces, as names may.
    void process(int pid, const std::string& io = "rchar: 9\nwchar: 9\nread_bytes: 4096\nwrite_bytes: 8192\n"
                                                  "cancelled_write_bytes: 0\n") {
        const std::string dir = "/proc/" + std::to_string(pid);
        // The name holds a closing parenthesis of its own, so the fields can be counted only from
        // the last one: 250 and 75 are the user and system ticks, 360000 the start.
        machine.write(dir + "/stat", std::to_string(pid) +
                                         " (a) (b c) S 1 123 123 0 -1 4194560 1000 0 0 0 250 75 0 0 20 0 4 0 "
                                         "360000 123456789 2000 18446744073709551615\n");
        // Resident memory is 3000 + 5000 = 8000 kB; the expected footprint of 3100 kB leaves out
        // the file-backed part and adds the 100 kB in swap.
        machine.write(dir + "/status", "Name:\ta) (b c\nVmRSS:\t    8000 kB\nRssAnon:\t    3000 kB\n"
                                       "RssFile:\t    5000 kB\nVmSwap:\t     100 kB\nThreads:\t4\n");
        if (!io.empty()) machine.write(dir + "/io", io);
    }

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
    // The rubbish makes the zeros expected for energy and wakeups proof that the call wrote them.
    std::memset(&info, 0xee, sizeof info);
    ASSERT_EQ(tavrick_rusage(4242, &info), 0);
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
    ASSERT_EQ(tavrick_rusage(4242, &again), 0);
    EXPECT_EQ(std::memcmp(info.uuid, again.uuid, 16), 0);
    machine.write("/usr/bin/other", "binary");
    std::filesystem::remove(machine.path() / "proc/4242/exe");
    std::filesystem::create_symlink(machine.path() / "usr/bin/other", machine.path() / "proc/4242/exe");
    // Same pid and same file contents, but another file behind the link, so the identity has to
    // change.
    ASSERT_EQ(tavrick_rusage(4242, &again), 0);
    EXPECT_NE(std::memcmp(info.uuid, again.uuid, 16), 0);
}

TEST_F(RusageTest, UnreadableProcessesFailWithAZeroRecord) {
    process(10, "");                                       // another user's: io closed
    process(11, "read_bytes: x\nwrite_bytes: 1\n");        // garbage
    process(12);
    machine.write("/proc/12/stat", "12 (truncated) S 1 2 3\n");
    process(13);
    machine.write("/proc/13/stat", "13 no parentheses\n");
    // One bad file is enough to fail the whole record: 10 lacks io, 11 has no number in it, 12
    // stops short and 13 has no name to find.
    for (int pid : {10, 11, 12, 13, 99, 0, -4}) {
        tavrick_rusage_info info;
        std::memset(&info, 0xee, sizeof info);
        EXPECT_EQ(tavrick_rusage(pid, &info), -1) << pid;
        tavrick_rusage_info zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << pid;
    }
    EXPECT_EQ(tavrick_rusage(12, nullptr), -1);
}

TEST_F(RusageTest, ExecutableIdentityIsOptional) {
    process(20);
    tavrick_rusage_info info{};
    ASSERT_EQ(tavrick_rusage(20, &info), 0);
    // With no exe link the call still succeeds, and zeros stand for an unknown identity.
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(info.uuid, zero, 16), 0);
}

TEST(Rusage, FlavourWithoutEnergy) {
    EXPECT_EQ(tavrick_rusage_flavor(), 4);
    EXPECT_EQ(tavrick_rusage_flavor(), 4);
}

TEST(Rusage, ThisProcessReadsOnTheRealMachine) {
    tavrick_rusage_info info{};
    ASSERT_EQ(tavrick_rusage(::getpid(), &info), 0);
    EXPECT_GT(info.resident_size, 0u);
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Taken after the record and on the clock that includes suspended time, so the start can be at
    // most this.
    const std::uint64_t boot = std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
    EXPECT_LE(info.proc_start_abstime, boot) << "the start is on the boot-time clock";
}
