#include "Support/Clock.h"
#include "Support/ToolRunner.h"

#include <gtest/gtest.h>

#include <csignal>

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

TEST(ToolRunner, OutputIsCappedButTheToolIsDrained) {
    // Far more than a pipe holds: the tool must not block on a full pipe.
    auto out = runTool("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, {.maxOutput = 1000});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 1000u);
}

} // namespace
} // namespace tavrick
