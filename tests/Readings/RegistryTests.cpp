/*
 * Checks how property files under a root directory are read as text or as integers, whether they
 * hold raw bytes or printed numbers.
 */
#include "Readings/Platform/Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(Registry, PropertiesAsTextOrData) {
    test::TempDir dir;
    // The explicit length is needed because a literal alone would stop at its first zero byte.
    dir.write("/dt/product-name", std::string("Laptop\0\0\0", 9));
    dir.write("/dt/empty-name", std::string("\0abc", 4));
    dir.write("/dt/two-bytes", std::string("\x01\x02", 2));
    dir.write("/dt/eight-bytes", std::string("\x00\x00\x01\x00\xff\xff\xff\xff", 8));
    dir.write("/sys/speed", "1000\n");
    dir.write("/sys/hex", "0x1f\n");
    FileSystemRoot root(dir.path());

    EXPECT_EQ(registryString(root, "/dt/product-name"), "Laptop");
    EXPECT_EQ(registryString(root, "/dt/empty-name"), "");
    EXPECT_EQ(registryString(root, "/dt/missing"), std::nullopt);
    EXPECT_EQ(registryInt(root, "/dt/two-bytes"), std::nullopt);
    // The first four bytes, 00 00 01 00, are read big-endian as 256 and the rest is ignored.
    EXPECT_EQ(registryInt(root, "/dt/eight-bytes"), 256);
    EXPECT_EQ(registryInt(root, "/sys/speed"), 1000);
    EXPECT_EQ(registryInt(root, "/sys/hex"), 31);
}

} // namespace
} // namespace tavrick
