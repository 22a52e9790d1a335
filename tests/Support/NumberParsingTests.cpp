// The one parser of numbers read from the kernel, tools and files.

#include "Support/NumberParsing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace tavrick {
namespace {

TEST(NumberParsing, WholeNumbersAsTheKernelWritesThem) {
    struct Case {
        const char* text;
        int base;
        // An empty optional means the text must be refused outright, so a bad reading can't be
        // mistaken for a real 0.
        std::optional<std::int64_t> asSigned;
        std::optional<std::uint32_t> asUnsigned32;
    };
    // Outer whitespace and one leading sign are accepted, but a second sign, an inner space or
    // trailing letters reject the whole text. Base 16 takes bare digits only: "ff" gives 255 while
    // "0x1f" fails. 4294967296 is one past the 32-bit maximum, so only the signed 64-bit parse
    // returns it.
    const Case cases[] = {
        {"4096\n", 10, 4096, 4096u},
        {"  17 \t", 10, 17, 17u},
        {"+5", 10, 5, 5u},
        {"-5", 10, -5, std::nullopt},
        {"+-5", 10, std::nullopt, std::nullopt},
        {"--5", 10, std::nullopt, std::nullopt},
        {"", 10, std::nullopt, std::nullopt},
        {"   ", 10, std::nullopt, std::nullopt},
        {"+", 10, std::nullopt, std::nullopt},
        {"12abc", 10, std::nullopt, std::nullopt},
        {"1 2", 10, std::nullopt, std::nullopt},
        {"4294967295", 10, 4294967295, 4294967295u},
        {"4294967296", 10, 4294967296, std::nullopt},
        {"9223372036854775808", 10, std::nullopt, std::nullopt},
        {"ff", 16, 255, 255u},
        {"0x1f", 16, std::nullopt, std::nullopt},
        {"ff", 10, std::nullopt, std::nullopt},
        {"1.5", 10, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Quoting the text keeps the empty and blank cases visible in a failure message.
        EXPECT_EQ(parseWholeNumber<std::int64_t>(c.text, c.base), c.asSigned) << '"' << c.text << '"';
        EXPECT_EQ(parseWholeNumber<std::uint32_t>(c.text, c.base), c.asUnsigned32) << '"' << c.text << '"';
    }
}

TEST(NumberParsing, FiniteDecimalsOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // "1e999" is too large for a double and must give no value, not infinity.
    const Case cases[] = {
        {"12.5", 12.5},     {" 1e3\n", 1000},  {"+2", 2},          {"-0.25", -0.25},
        {"+-2", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
        {"1e999", std::nullopt}, {"0x10", std::nullopt}, {"3.0 kB", std::nullopt}, {"", std::nullopt},
    };
    // Exact comparison works because 12.5, 1000, 2 and -0.25 are all exact in binary.
    for (const Case& c : cases) EXPECT_EQ(parseFiniteNumber(c.text), c.value) << '"' << c.text << '"';
}

// Stricter than parseWholeNumber, which accepts "4096\n": here a space or newline at either end
// rejects the text.
TEST(NumberParsing, NamePiecesAllowNoSpace) {
    EXPECT_EQ(parseDecimalInteger("3"), 3);
    EXPECT_EQ(parseDecimalInteger("+3"), 3);
    EXPECT_EQ(parseDecimalInteger(" 3"), std::nullopt);
    EXPECT_EQ(parseDecimalInteger("3\n"), std::nullopt);
    EXPECT_EQ(parseDecimalInteger(""), std::nullopt);
}

} // namespace
} // namespace tavrick
