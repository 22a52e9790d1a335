/*
 * Checks reading, number parsing and folder listing against a temporary folder that plays the root
 * of a machine, then against the real root, and last the choice of root through TAVRICK_ROOT.
 */
#include "Support/FileSystemRoot.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrick {
namespace {

TEST(FileSystemRoot, ReadsBelowItsRoot) {
    test::TempDir dir;
    dir.write("/proc/loadavg", "0.10 0.20 0.30 1/100 42\n");
    dir.write("/sys/value", "  -17\n");
    dir.write("/sys/big", "18446744073709551615\n");
    dir.write("/sys/bad", "12abc\n");
    dir.mkdir("/sys/class/net/eth0");
    dir.mkdir("/sys/class/net/lo");
    FileSystemRoot root(dir.path());

    EXPECT_EQ(root.readText("/proc/loadavg"), "0.10 0.20 0.30 1/100 42\n");
    EXPECT_EQ(root.readLine("/proc/loadavg"), "0.10 0.20 0.30 1/100 42");
    // Spaces and the line end around a number are ignored, but "12abc" below is refused and not
    // read as 12.
    EXPECT_EQ(root.readInt("/sys/value"), -17);
    EXPECT_EQ(root.readUInt("/sys/big"), 18446744073709551615ull);
    // This is the largest unsigned 64-bit number, too big for the signed reader, which must give
    // nothing and not wrap to -1.
    EXPECT_EQ(root.readInt("/sys/big"), std::nullopt);
    EXPECT_EQ(root.readInt("/sys/bad"), std::nullopt);
    EXPECT_EQ(root.readText("/missing"), std::nullopt);
    EXPECT_EQ(root.list("/sys/class/net"), (std::vector<std::string>{"eth0", "lo"}));
    EXPECT_TRUE(root.list("/missing").empty());
    // The second argument limits how much is read: four bytes give "0.10".
    EXPECT_EQ(root.readText("/proc/loadavg", 4), "0.10");
}

TEST(FileSystemRoot, SystemRootReadsTheRealMachine) {
    FileSystemRoot root;
    EXPECT_TRUE(root.isSystemRoot());
    EXPECT_EQ(root.path("/proc/stat"), "/proc/stat");
    // /proc files report a size of 0; they must still be read whole.
    auto stat = root.readText("/proc/stat");
    ASSERT_TRUE(stat);
    EXPECT_NE(stat->find("cpu"), std::string::npos);
}

TEST(FileSystemRoot, EnvironmentNamesTheRoot) {
    ::setenv("TAVRICK_ROOT", "/tmp/somewhere", 1);
    // The path is taken as given; the test never creates that folder.
    EXPECT_EQ(FileSystemRoot::fromEnvironment().root(), "/tmp/somewhere");
    ::setenv("TAVRICK_ROOT", "", 1);
    EXPECT_TRUE(FileSystemRoot::fromEnvironment().isSystemRoot());
    ::unsetenv("TAVRICK_ROOT");
    EXPECT_TRUE(FileSystemRoot::fromEnvironment().isSystemRoot());
}

} // namespace
} // namespace tavrick
