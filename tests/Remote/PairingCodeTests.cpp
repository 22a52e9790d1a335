#include "Remote/PairingCode.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <array>
#include <optional>
#include <string>

namespace tavrick {
namespace {

struct NormalizeCase {
    const char* text;
    std::optional<std::string> expected;
};

class PairingCodeNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(PairingCodeNormalize, ReadsTheWaysPeopleTypeACode) {
    EXPECT_EQ(PairingCode::normalize(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PairingCodeNormalize,
    testing::Values(
        NormalizeCase{"ABCD-EFGH-JKMN", "ABCD-EFGH-JKMN"},
        NormalizeCase{"abcd efgh jkmn", "ABCD-EFGH-JKMN"},
        NormalizeCase{"abcd\tefgh\tjkmn", "ABCD-EFGH-JKMN"},
        NormalizeCase{"abcdefghjkmn", "ABCD-EFGH-JKMN"},
        NormalizeCase{"-a-b-c-d--e-f-g-h-j-k-m-n-", "ABCD-EFGH-JKMN"},
        // Look-alikes: I, i, L, l read as one; O, o as zero.
        NormalizeCase{"IiLl-OoAB-CDEF", "1111-00AB-CDEF"},
        // U is not in the alphabet.
        NormalizeCase{"UBCD-EFGH-JKMN", std::nullopt},
        NormalizeCase{"ubcd-efgh-jkmn", std::nullopt},
        // Eleven and thirteen symbols.
        NormalizeCase{"ABCD-EFGH-JKM", std::nullopt},
        NormalizeCase{"ABCD-EFGH-JKMNP", std::nullopt},
        NormalizeCase{"", std::nullopt},
        NormalizeCase{"ABCD-EFGH\n-JKMN", std::nullopt},
        NormalizeCase{"ABCD.EFGH-JKMN", std::nullopt},
        NormalizeCase{"ABCD\u00A0EFGH-JKMN", std::nullopt},
        // ß upper-cases to "SS": two symbols from one character.
        NormalizeCase{"\u00DFAB-CDEF-GHJK", "SSAB-CDEF-GHJK"},
        // The dotless ı upper-cases to I, which reads as one.
        NormalizeCase{"\u0131BCD-EFGH-JKMN", "1BCD-EFGH-JKMN"},
        // Full-width letters are other characters.
        NormalizeCase{"\uFF21BCD-EFGH-JKMN", std::nullopt}));

TEST(PairingCode, UpperCasingIgnoresTheUsersLocale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string previous = uloc_getDefault();
    uloc_setDefault("tr_TR", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // In Turkish "i" upper-cases to a dotted İ; the code must still read it as 1.
    auto code = PairingCode::normalize("iBCD-EFGH-JKMN");
    status = U_ZERO_ERROR;
    uloc_setDefault(previous.c_str(), &status);
    EXPECT_EQ(code, std::optional<std::string>("1BCD-EFGH-JKMN"));
}

TEST(PairingCode, GeneratedCodesHaveTheWrittenForm) {
    for (int i = 0; i < 200; ++i) {
        std::string code = PairingCode::generate();
        ASSERT_EQ(code.size(), 14u);
        EXPECT_EQ(code[4], '-');
        EXPECT_EQ(code[9], '-');
        for (std::size_t j = 0; j < code.size(); ++j) {
            if (j == 4 || j == 9) continue;
            EXPECT_NE(PairingCode::alphabet.find(code[j]), std::string_view::npos) << code;
        }
        EXPECT_EQ(PairingCode::normalize(code), std::optional<std::string>(code));
    }
}

TEST(PairingCode, EverySymbolIsAsLikelyAtEveryPosition) {
    // 4000 codes give 125 expected draws per (position, symbol); a fair
    // generator stays well inside 50..220 (more than 7 standard deviations).
    constexpr int codes = 4000;
    std::array<std::array<int, 32>, 12> counts{};
    for (int i = 0; i < codes; ++i) {
        std::string code = PairingCode::generate();
        std::string symbols = code.substr(0, 4) + code.substr(5, 4) + code.substr(10, 4);
        for (std::size_t position = 0; position < 12; ++position)
            ++counts[position][PairingCode::alphabet.find(symbols[position])];
    }
    for (std::size_t position = 0; position < 12; ++position)
        for (std::size_t symbol = 0; symbol < 32; ++symbol) {
            EXPECT_GT(counts[position][symbol], 50) << position << " " << PairingCode::alphabet[symbol];
            EXPECT_LT(counts[position][symbol], 220) << position << " " << PairingCode::alphabet[symbol];
        }
}

TEST(PairingCode, GroupsRunsOfFour) {
    EXPECT_EQ(PairingCode::groupPairingCode(""), "");
    EXPECT_EQ(PairingCode::groupPairingCode("ABC"), "ABC");
    EXPECT_EQ(PairingCode::groupPairingCode("ABCDE"), "ABCD-E");
    EXPECT_EQ(PairingCode::groupPairingCode("ABCDEFGH"), "ABCD-EFGH");
}

} // namespace
} // namespace tavrick
