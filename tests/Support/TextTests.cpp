#include "Support/Text.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(Text, NullTerminatedStopsAtTheFirstZero) {
    const char withZeros[] = {'M', 'a', 'c', 0, 0, 'x'};
    EXPECT_EQ(stringFromNullTerminated(withZeros, sizeof withZeros), "Mac");
    const char leadingZero[] = {0, 'a'};
    EXPECT_EQ(stringFromNullTerminated(leadingZero, sizeof leadingZero), "");
    const char noZero[] = {'a', 'b'};
    EXPECT_EQ(stringFromNullTerminated(noZero, sizeof noZero), "ab");
    const char invalid[] = {'a', '\xff', 'b', 0};
    EXPECT_EQ(stringFromNullTerminated(invalid, sizeof invalid), "a\xEF\xBF\xBD" "b");
}

TEST(Text, Utf8RepairReplacesEveryInvalidSequence) {
    EXPECT_EQ(utf8Repaired("plain"), "plain");
    EXPECT_EQ(utf8Repaired("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(utf8Repaired("\xc3"), "\xEF\xBF\xBD");            // truncated sequence
    EXPECT_EQ(utf8Repaired("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
}

TEST(Text, PrintableDropsControlsThenLimits) {
    struct Case {
        std::string input;
        std::int64_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"hello", 0, ""},
        {"hello", -1, ""},
        {"hello", 3, "hel"},
        {"a\tb\nc\x7f", 10, "abc"},
        {"evil\xe2\x80\xae" "txt.exe", 100, "eviltxt.exe"}, // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", 10, "x"},               // isolates
        {"\xd8\x9c" "a", 10, "a"},                            // Arabic letter mark
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},  // counts scalars, not bytes
        {"a\xe2\x80\x8b" "b\xef\xbb\xbf", 10, "ab"},                // format characters go
        {"a\xe2\x80\xa8" "b", 10, "a\xe2\x80\xa8" "b"},             // a line separator is no control
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(printable(c.input, c.limit), c.expected);
    }
}

TEST(Text, SplittingKeepsOrDropsEmptyPieces) {
    EXPECT_EQ(split("/a//b/", '/'), (std::vector<std::string_view>{"", "a", "", "b", ""}));
    EXPECT_EQ(splitWhitespace("  cpu0  1\t2 "), (std::vector<std::string_view>{"cpu0", "1", "2"}));
    EXPECT_EQ(trimmed(" \t x y \n"), "x y");
}

} // namespace
} // namespace tavrick
