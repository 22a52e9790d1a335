/*
 * Runs real shell commands through ChildToolLauncher and checks how they end: the status handed to
 * `onEnded`, the process reaped, no Qt warning. The tests turn the event loop while they wait for
 * a tool to end. Warnings are gathered by a message handler that is in place before the launcher
 * exists and is removed after it.
 */
#include "ChildToolLauncher.h"

#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tavrick {
namespace {

// Keeps Qt's warnings while it lives.
class QtWarnings {
public:
    QtWarnings() {
        kept() = {};
        // Qt takes a plain function pointer here, so the lambda can capture nothing and writes to
        // the static list; its lines are not passed on to the previous handler.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) kept().push_back(text.toStdString());
        });
    }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& kept() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

// Each way a tool ends: its status reaches the launcher's user, it is
// reaped, and nothing watches a descriptor once it is closed.
TEST(ChildToolLauncherTest, AToolThatEndsIsReapedWithItsStatusAndNoWarning) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool terminate;
        int status;
    };
    // The status is the exit code or the signal's number, not waitpid's raw word, where exit 3
    // would be 768. With exec, sleep takes over the shell's process and gets the signal itself.
    const Case cases[] = {
        {"ends by itself", {"-c", "exit 3"}, false, 3},
        {"asked to end", {"-c", "exec sleep 1000"}, true, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtWarnings warnings;
        ChildToolLauncher launcher;
        std::vector<std::pair<std::uint64_t, int>> ended;
        launcher.onEnded = [&](std::uint64_t handle, int status) { ended.emplace_back(handle, status); };
        const auto launch = launcher.launch("/bin/sh", c.arguments);
        ASSERT_NE(launch.handle, 0u) << launch.error;
        if (c.terminate) launcher.terminate(launch.handle);
        ASSERT_TRUE(test::waitUntil([&] { return !ended.empty(); }));
        EXPECT_EQ(ended, (std::vector<std::pair<std::uint64_t, int>>{{launch.handle, c.status}}));
        EXPECT_FALSE(launcher.isRunning(launch.handle));
        // The loop turns over the closed descriptor a few times.
        test::turnEventLoop(20);
        EXPECT_EQ(QtWarnings::kept(), std::vector<std::string>{});
    }
}

TEST(ChildToolLauncherTest, ALauncherThatGoesTakesItsToolsWithIt) {
    QtWarnings warnings;
    test::TempDir dir;
    const auto pidFile = dir.path() / "pid";
    {
        ChildToolLauncher launcher;
        const auto launch = launcher.launch("/bin/sh", {"-c", "echo $$ > " + pidFile.string() + "; exec sleep 1000"});
        ASSERT_NE(launch.handle, 0u) << launch.error;
        ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(pidFile).empty(); }));
    }
    // Killed and reaped: not even a zombie is left.
    const pid_t pid = std::stoi(test::readFile(pidFile));
    // Signal 0 sends nothing and asks only whether the process exists; a zombie still does, so a
    // failure means it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
    test::turnEventLoop(20);
    EXPECT_EQ(QtWarnings::kept(), std::vector<std::string>{});
}

} // namespace
} // namespace tavrick
