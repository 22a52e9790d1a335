#include "Support/KeptFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tavrick {
namespace {

std::string_view lastLine(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text.substr(text.rfind('\n') + 1);
}

bool isOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

// A recorded machine tree is rewritten between reads by replacing its
// files: every read must see the file the path names now.
TEST(KeptFile, OrdinaryFileFollowsReplacementAndRemoval) {
    test::TempDir dir;
    dir.write("/proc/meminfo", "MemTotal: 1 kB\n");
    FileSystemRoot root(dir.path());
    KeptFile file(root, "/proc/meminfo");

    EXPECT_EQ(file.read(), "MemTotal: 1 kB\n");
    EXPECT_EQ(file.descriptor(), -1) << "an ordinary file is not kept open";

    // Replaced by a rename, as a fixture writer or an atomic writer does.
    const auto replacement = dir.write("/proc/meminfo.new", "MemTotal: 2 kB\nMemFree: 1 kB\n");
    std::filesystem::rename(replacement, dir.path() / "proc/meminfo");
    EXPECT_EQ(file.read(), "MemTotal: 2 kB\nMemFree: 1 kB\n");

    std::filesystem::remove(dir.path() / "proc/meminfo");
    EXPECT_EQ(file.read(), std::nullopt);

    dir.write("/proc/meminfo", "MemTotal: 3 kB\n");
    EXPECT_EQ(file.readText(), "MemTotal: 3 kB\n");
    EXPECT_EQ(file.read(4), "MemT");
}

TEST(KeptFile, NothingToRead) {
    test::TempDir dir;
    KeptFile missing(FileSystemRoot(dir.path()), "/proc/stat");
    EXPECT_EQ(missing.read(), std::nullopt);
    EXPECT_EQ(missing.descriptor(), -1);
    KeptFile empty;
    EXPECT_EQ(empty.read(), std::nullopt);
}

TEST(KeptFile, ProcFileKeepsOneDescriptorAndClosesIt) {
    int fd = -1;
    {
        KeptFile file(FileSystemRoot(), "/proc/self/stat");
        auto first = file.readText();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->substr(0, std::to_string(::getpid()).size() + 1), std::to_string(::getpid()) + " ");
        fd = file.descriptor();
        ASSERT_TRUE(isOpen(fd));
        // Read again from the start through the same descriptor.
        auto second = file.readText();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->substr(0, first->find(')')), first->substr(0, first->find(')')));
        EXPECT_EQ(file.descriptor(), fd);

        // Moving hands the descriptor over; only the new holder closes it.
        KeptFile moved(std::move(file));
        EXPECT_EQ(moved.descriptor(), fd);
        EXPECT_EQ(file.descriptor(), -1); // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(moved.read());
        EXPECT_EQ(moved.descriptor(), fd);
    }
    errno = 0;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// A proc file of many records comes a page at a time: a short read is not
// its end, and each read from the start gives the whole text again.
TEST(KeptFile, ProcFileOfManyPagesIsReadWhole) {
    std::ifstream stream("/proc/self/maps");
    const std::string expected((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (expected.size() <= 8192) GTEST_SKIP() << "maps shorter than two pages";
    KeptFile file(FileSystemRoot(), "/proc/self/maps");
    for (int i = 0; i < 2; ++i) {
        auto text = file.read();
        ASSERT_TRUE(text);
        // Mappings come and go between reads (this test allocates), but
        // the text must run to the same last mapping, past the first page.
        EXPECT_GT(text->size(), 8192u);
        EXPECT_EQ(lastLine(*text), lastLine(expected));
    }
    EXPECT_EQ(file.read(10)->size(), 10u);
}

TEST(KeptFile, SysFileIsKeptAndReadWhole) {
    FileSystemRoot root;
    auto expected = root.readText("/sys/devices/system/cpu/online");
    if (!expected) GTEST_SKIP() << "no /sys/devices/system/cpu/online";
    KeptFile file(root, "/sys/devices/system/cpu/online");
    EXPECT_EQ(file.read(), *expected);
    EXPECT_TRUE(isOpen(file.descriptor()));
    EXPECT_EQ(file.read(), *expected);
}

} // namespace
} // namespace tavrick
