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

// Text from outside in a log line: quoted, and nothing in it can end the
// line, forge another, close the quotes or turn what follows around.
TEST(Text, QuotedForLogEscapesWhatCouldForgeALine) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"/usr/bin/Tavrick", R"("/usr/bin/Tavrick")"},
        {"/tmp/a\nerror: Helper 3 listening", R"("/tmp/a\nerror: Helper 3 listening")"},
        {"/tmp/x\n", R"("/tmp/x\n")"},
        {"/tmp/\"quoted\" \\ path", R"("/tmp/\"quoted\" \\ path")"},
        {std::string("/tmp/\r\t\x1b[31m\x7f") + '\0', R"("/tmp/\r\t\x1b[31m\x7f\x00")"},
        {"/tmp/caf\xc3\xa9", "\"/tmp/caf\xc3\xa9\""},                          // UTF-8 stays
        {"/tmp/\xff\xc3", R"("/tmp/\xff\xc3")"},                               // bytes that are not
        {"/tmp/evil\xe2\x80\xae" "txt.exe", R"("/tmp/evil\u202etxt.exe")"}, // right-to-left override
        {"/tmp/a\xe2\x80\xa8" "b", R"("/tmp/a\u2028b")"},                        // a line separator
        {"/tmp/\xc2\x85", R"("/tmp/\u0085")"},                                   // next line (C1)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(quotedForLog(c.input), c.expected);
    }
    // A long text is cut, and says so.
    const std::string long_(5000, 'a');
    const std::string quoted = quotedForLog(long_);
    EXPECT_EQ(quoted, "\"" + std::string(1024, 'a') + "\"…");
    // The cut never splits an escape or a character.
    EXPECT_EQ(quotedForLog(std::string(1023, 'a') + "\xc3\xa9" "b"), "\"" + std::string(1023, 'a') + "\"…");
}

TEST(Text, SplittingKeepsOrDropsEmptyPieces) {
    EXPECT_EQ(split("/a//b/", '/'), (std::vector<std::string_view>{"", "a", "", "b", ""}));
    EXPECT_EQ(splitWhitespace("  cpu0  1\t2 "), (std::vector<std::string_view>{"cpu0", "1", "2"}));
    EXPECT_EQ(trimmed(" \t x y \n"), "x y");
}

} // namespace
} // namespace tavrick
