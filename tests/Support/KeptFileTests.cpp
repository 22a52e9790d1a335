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

// A kernel file that is there but fails its read (a sensor not ready, a bus
// error; here the process's own memory at address 0, which gives EIO). By
// default the file is opened once more and read again; a reader that asks
// to reopen only files that are gone gets the failure once, as from a file
// opened for that read alone, and keeps the descriptor for the next read.
TEST(KeptFile, FailingReadOfAFileStillThere) {
    struct Case {
        KeptFile::OnFailure onFailure;
        bool keptAfterFailure;
    };
    for (const Case& c : {Case{KeptFile::OnFailure::reopen, false}, Case{KeptFile::OnFailure::reopenWhenGone, true}}) {
        SCOPED_TRACE(c.keptAfterFailure);
        KeptFile file(FileSystemRoot(), "/proc/self/mem", c.onFailure);
        for (int read = 0; read < 3; ++read) {
            errno = 0;
            EXPECT_EQ(file.read(), std::nullopt);
            EXPECT_EQ(errno, EIO);
            EXPECT_EQ(isOpen(file.descriptor()), c.keptAfterFailure);
        }
    }
    // A file that reads well is kept either way.
    KeptFile stat(FileSystemRoot(), "/proc/self/stat", KeptFile::OnFailure::reopenWhenGone);
    EXPECT_TRUE(stat.read());
    EXPECT_TRUE(isOpen(stat.descriptor()));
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

// The one loop that reads a kernel file from its start, under both rules
// for its end: an ordinary file gives its whole text to either; a proc file
// of many records gives a page per read, which only the empty-read rule
// reads through.
TEST(ReadFromStart, EndRulesAndLimits) {
    test::TempDir dir;
    std::string longText;
    for (int i = 0; longText.size() < 100000; ++i) longText += "line " + std::to_string(i) + "\n";
    const auto shortFile = dir.write("/short", "one value\n");
    const auto longFile = dir.write("/long", longText);
    const auto emptyFile = dir.write("/empty", "");
    struct Case {
        std::filesystem::path path;
        std::size_t limit;
        TextEnd end;
        std::string expected;
    };
    const Case cases[] = {
        {shortFile, 1u << 20, TextEnd::shortRead, "one value\n"},
        {shortFile, 1u << 20, TextEnd::emptyRead, "one value\n"},
        {shortFile, 3, TextEnd::shortRead, "one"},
        // Longer than the buffer starts: it grows, and the text is whole.
        {longFile, 1u << 20, TextEnd::shortRead, longText},
        {longFile, 1u << 20, TextEnd::emptyRead, longText},
        {longFile, 5000, TextEnd::emptyRead, longText.substr(0, 5000)},
        {longFile, longText.size(), TextEnd::shortRead, longText},
        {emptyFile, 1u << 20, TextEnd::shortRead, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " limit " + std::to_string(c.limit));
        const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string buffer;
        for (int pass = 0; pass < 2; ++pass) {
            // Read again from the start through the same descriptor and
            // buffer: the same text, not what follows it.
            auto text = readFromStart(fd, buffer, c.limit, c.end);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, c.expected);
        }
        ::close(fd);
    }

    std::string buffer;
    errno = 0;
    EXPECT_EQ(readFromStart(-1, buffer, 100, TextEnd::shortRead), std::nullopt);
    EXPECT_EQ(errno, EBADF);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(readFromStart(folder, buffer, 100, TextEnd::emptyRead), std::nullopt);
    EXPECT_EQ(errno, EISDIR);
    ::close(folder);

    std::ifstream stream("/proc/self/maps");
    const std::string maps((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (maps.size() <= 8192) GTEST_SKIP() << "maps shorter than two pages";
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    buffer.assign(1u << 20, '\0');
    auto whole = readFromStart(fd, buffer, 1u << 20, TextEnd::emptyRead);
    ASSERT_TRUE(whole);
    EXPECT_EQ(lastLine(*whole), lastLine(maps)) << "read through to the last mapping";
    auto firstPiece = readFromStart(fd, buffer, 1u << 20, TextEnd::shortRead);
    ASSERT_TRUE(firstPiece);
    EXPECT_LT(firstPiece->size(), whole->size()) << "a short read ends the text under the one-read rule";
    ::close(fd);
}

} // namespace
} // namespace tavrick
