#include "Models/ProgramCopy.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tavrick {
namespace {

namespace fs = std::filesystem;
using Copy = HelperService::InstalledCopy;

TEST(ProgramCopy, TellsTheServedCopyFromTheSameBuildAnotherBuildAndAReplacedCopy) {
    // An installed copy, and what a process could be running: a build of
    // the same bytes, a rebuild of the same size, a larger one.
    test::TempDir dir;
    const fs::path installed = dir.write("/usr/local/bin/Tavrick", "Tavrick build 1");
    const fs::path same = dir.write("/build/same/Tavrick", "Tavrick build 1");
    const fs::path rebuilt = dir.write("/build/rebuilt/Tavrick", "Tavrick build 2");
    const fs::path larger = dir.write("/build/larger/Tavrick", "Tavrick build 1, and more");
    const fs::path replacedFile = dir.write("/old/Tavrick", "Tavrick build 0");
    struct Case {
        const char* name;
        std::string runningName;
        fs::path runningFile;
        Copy expected;
    };
    const Case cases[] = {
        {"the installed copy itself", installed.string(), installed, Copy::thisProgram},
        {"a build that was just installed", same.string(), same, Copy::sameBuild},
        // Rebuilt while it ran: the process still runs the bytes installed.
        {"a build replaced by a rebuild since", rebuilt.string() + " (deleted)", same, Copy::sameBuild},
        {"another build of the same size", rebuilt.string(), rebuilt, Copy::otherBuild},
        {"another build of another size", larger.string(), larger, Copy::otherBuild},
        // The kernel names a replaced file by its old path, marked.
        {"the copy, installed again since it started", installed.string() + " (deleted)", replacedFile, Copy::replaced},
        {"the copy's path, another file", installed.string(), same, Copy::replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy copy{c.runningName, c.runningFile, installed};
        EXPECT_EQ(copy.compare(), c.expected);
    }
    // Nothing installed: installing this build is what serves it.
    const ProgramCopy none{same.string(), same, dir.path() / "usr/bin/Tavrick"};
    EXPECT_EQ(none.compare(), Copy::otherBuild);
}

TEST(ProgramCopy, TheStampChangesWhenTheInstalledCopyIsReplaced) {
    test::TempDir dir;
    const fs::path installed = dir.write("/usr/local/bin/Tavrick", "Tavrick build 1");
    const fs::path running = dir.write("/build/Tavrick", "Tavrick build 1");
    const ProgramCopy copy{running.string(), running, installed};
    const std::string before = copy.stamp();
    EXPECT_EQ(copy.stamp(), before);
    // As an install does: a new file in the old one's place.
    const fs::path next = dir.write("/usr/local/bin/Tavrick.new", "Tavrick build 2");
    fs::rename(next, installed);
    EXPECT_NE(copy.stamp(), before);
    EXPECT_EQ(copy.compare(), Copy::otherBuild);
}

TEST(ProgramCopy, ThisProcessIsTheCopyOfItsOwnPath) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ProgramCopy::thisProcess(self).compare(), Copy::thisProgram);
    EXPECT_EQ(ProgramCopy::thisProcess("/nonexistent/bin/Tavrick").compare(), Copy::otherBuild);
}

} // namespace
} // namespace tavrick
