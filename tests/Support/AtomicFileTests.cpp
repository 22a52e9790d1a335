// Replacing a file whole: readers see the old bytes or the new ones, and a
// failed attempt leaves the old file and no temporary behind.

#include "Support/AtomicFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts what lies directly in the folder, so a temporary left beside the target raises the number
// by one.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesTheWholeFileWithItsMode) {
    test::TempDir dir;
    // The old text is far longer than the new, so any of it left behind would show in the
    // comparison.
    const fs::path target = dir.write("state.json", std::string(10000, 'o'));
    ASSERT_EQ(writeFileAtomically(target, "new", 0640), 0);
    EXPECT_EQ(contents(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1u); // no temporary left
}

TEST(AtomicFile, AnAttemptNotCommittedLeavesTheOldFileAndNoTemporary) {
    test::TempDir dir;
    const fs::path target = dir.write("state.json", "old");
    {
        // The block ends without a commit, so the destructor has to do the cleaning up.
        AtomicFile file(target);
        ASSERT_EQ(file.error(), 0);
        ASSERT_TRUE(file.write("half of the n"));
        EXPECT_EQ(contents(target), "old");
        // The target and the temporary, which lies in the same folder while the writing goes on.
        EXPECT_EQ(entries(dir.path()), 2u);
    }
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, AFailedStepCarriesItsErrnoAndEveryLaterStepFails) {
    test::TempDir dir;
    EXPECT_EQ(writeFileAtomically(dir.path() / "missing" / "state.json", "x"), ENOENT);

    AtomicFile file(dir.path() / "no-folder" / "state.json");
    EXPECT_EQ(file.error(), ENOENT);
    // Each later step reports failure, and error() must still hold the errno of the first one.
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.sync());
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.error(), ENOENT);
    EXPECT_FALSE(fs::exists(dir.path() / "no-folder"));
}

TEST(AtomicFile, AFixedTemporaryLeftByAnInterruptedAttemptIsTruncated) {
    test::TempDir dir;
    const fs::path target = dir.path() / "record";
    // Without truncation the three new bytes would only cover the start of this text, giving
    // "newtover from a crash" and so on.
    const fs::path temporary = dir.write("record.tmp", "leftover from a crash, longer than the new bytes");
    AtomicFile file(target, temporary, 0600);
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contents(target), "new");
    EXPECT_FALSE(fs::exists(temporary));
}

} // namespace
} // namespace tavrick
