#include "Support/Clock.h"
#include "Support/ToolRunner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

namespace tavrick {
namespace {

TEST(ToolRunner, ExitStatusDecidesTheResult) {
    struct Case {
        const char* script;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"printf 'out\\n'", "out\n"},
        {"printf 'err' >&2", ""},                  // standard error is not kept
        {"printf 'partial'; exit 3", std::nullopt}, // output of a failed run is dropped
        {"kill -9 $$", std::nullopt},
        {"printf '\\377ok'", "\xEF\xBF\xBDok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(runTool("/bin/sh", {"-c", c.script}), c.expected);
    }
}

// With SIGCHLD ignored the kernel reaps children itself, so waiting for the
// tool fails: its exit status is unknown, and an unknown end is no success,
// whatever it printed.
TEST(ToolRunner, FailedWaitIsNoCleanExit) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const auto failed = runTool("/bin/sh", {"-c", "printf partial; exit 3"});
    const auto succeeded = runTool("/bin/sh", {"-c", "printf out"});
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_EQ(succeeded, std::nullopt);
    // Waiting works again once children are no longer reaped away.
    EXPECT_EQ(runTool("/bin/sh", {"-c", "printf out"}), "out");
}

TEST(ToolRunner, MissingExecutableGivesNothing) {
    EXPECT_EQ(runTool("/nonexistent/tool", {}), std::nullopt);
}

TEST(ToolRunner, EnvironmentIsReplaced) {
    ::setenv("TAVRICK_SECRET_TEST", "leak", 1);
    auto out = runTool("/usr/bin/env", {});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "LC_ALL=C\nLANG=C\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\n");
}

TEST(ToolRunner, StandardInputIsEmpty) {
    EXPECT_EQ(runTool("/bin/cat", {}), "");
}

TEST(ToolRunner, HungToolIsKilledAtTheDeadline) {
    const double start = bootTimeSeconds();
    EXPECT_EQ(runTool("/bin/sh", {"-c", "sleep 30"}, {.deadline = std::chrono::milliseconds(200)}), std::nullopt);
    // A grandchild that keeps the output open is killed with its group.
    EXPECT_EQ(runTool("/bin/sh", {"-c", "(sleep 30) & printf x"}, {.deadline = std::chrono::milliseconds(200)}),
              std::nullopt);
    EXPECT_LT(bootTimeSeconds() - start, 10.0);
}

// A stop asked from another thread ends a tool that would run far past any
// wait (and what it started) at once: the caller returns with nothing and
// the tool is reaped. A stop asked before the start runs nothing.
TEST(ToolRunner, AStopEndsTheToolAndWhatItStarted) {
    test::TempDir dir;
    const std::filesystem::path pids = dir.path() / "pids";
    std::stop_source stop;
    std::optional<std::string> result = std::string("not yet");
    std::thread caller([&] {
        result = runTool("/bin/sh",
                         {"-c", "sleep 100000 & echo $$ $! > '" + pids.string() + "'; wait"},
                         {.deadline = std::chrono::hours(1)}, stop.get_token());
    });
    pid_t shell = 0;
    pid_t sleeper = 0;
    // Waits for the tool to have started (bounded only for a test that failed).
    for (int round = 0; round < 60'000 && sleeper == 0; ++round) {
        std::ifstream in(pids);
        if (!(in >> shell >> sleeper)) sleeper = 0;
        if (sleeper == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.request_stop();
    caller.join();
    ASSERT_NE(sleeper, 0);
    EXPECT_EQ(result, std::nullopt);
    // Gone, or dead and waiting for whoever reaps orphans.
    const auto ended = [](pid_t pid) {
        errno = 0;
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skip;
        char state = 0;
        stat >> skip >> skip >> state;
        return state == 'Z';
    };
    // The tool itself was reaped before the call returned.
    errno = 0;
    EXPECT_EQ(::kill(shell, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // What it started was killed with it: it ends as soon as the kernel
    // gets to it.
    bool sleeperEnded = false;
    for (int round = 0; round < 60'000 && !sleeperEnded; ++round) {
        sleeperEnded = ended(sleeper);
        if (!sleeperEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sleeperEnded);

    // Stopped before it starts: nothing runs.
    const std::filesystem::path ran = dir.path() / "ran";
    EXPECT_EQ(runTool("/bin/sh", {"-c", "touch '" + ran.string() + "'"}, {}, stop.get_token()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST(ToolRunner, OutputIsCappedButTheToolIsDrained) {
    // Far more than a pipe holds: the tool must not block on a full pipe.
    auto out = runTool("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, {.maxOutput = 1000});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 1000u);
}

// A tool is looked up in the PATH's folders in order, as a shell does; pip
// puts speedtest-cli in /usr/local/bin or ~/.local/bin.
TEST(ToolRunner, ToolsAreFoundOnTheSearchPath) {
    test::TempDir dir;
    for (const char* folder : {"/first", "/second", "/empty"})
        std::filesystem::create_directories(dir.path().string() + folder);
    const auto tool = dir.write("/second/tool", "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // Not executable, or a folder: not a tool.
    dir.write("/first/plain", "text");
    std::filesystem::create_directories(dir.path() / "first" / "folder");
    const std::string first = (dir.path() / "first").string(), second = (dir.path() / "second").string(),
                      empty = (dir.path() / "empty").string();
    struct Case {
        std::string name;
        std::string path;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"tool", first + ":" + second, tool.string()},
        {"tool", empty + "::" + second + "/", tool.string()},
        {"tool", first + ":" + empty, std::nullopt},
        {"tool", "", std::nullopt},
        {"plain", first, std::nullopt},
        {"folder", first, std::nullopt},
        // A path is taken as it is, the search path unread.
        {tool.string(), "", tool.string()},
        {(dir.path() / "first" / "plain").string(), first, std::nullopt},
        {"", first, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(findTool(c.name, c.path), c.found) << c.name << " in " << c.path;
}

} // namespace
} // namespace tavrick
