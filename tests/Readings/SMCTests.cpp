/*
 * Checks the decoding of controller values, the scan that sorts keys into temperatures, fans and
 * system power, and the reads that follow it. A test fills a FakeSmcState with keys, installs it
 * through ScopedFakeSmc and only then calls SMC::open, which scans once and keeps its connection
 * for later reads. Since the test still holds the state, it can make a key fail after the scan or
 * count how often connections were opened and closed. The last test calls the C functions of the
 * shim directly.
 */
#include "FakeSmc.h"

#include "Readings/Sensors/SMC.h"
#include "Shim/SmcConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavrick;
using namespace tavrick::test;

TEST(FourCharCode, PacksAndUnpacks) {
    // The first character lands in the highest byte: '#' is 0x23, 'K' 0x4B, 'E' 0x45 and 'Y' 0x59.
    EXPECT_EQ(fourCharCode("#KEY"), 0x234B4559u);
    EXPECT_EQ(fourCharCode("flt "), 0x666C7420u);
    EXPECT_EQ(fourCharCode(""), 0u);
    // Longer texts keep the last four bytes.
    EXPECT_EQ(fourCharCode("F10Ac"), fourCharCode("10Ac"));
    EXPECT_EQ(fourCharText(0x234B4559u), "#KEY");
    EXPECT_EQ(fourCharText(fourCharCode("flt ")), "flt ");
    // Invalid UTF-8 comes back repaired.
    EXPECT_EQ(fourCharText(0x54FF3031u), "T\xEF\xBF\xBD" "01");
}

TEST(SMCDecoding, ValuesOfEachType) {
    EXPECT_EQ(smc::floatBits(flt(45.5f)), 45.5f);
    // A float needs four bytes; fewer give no value instead of a padded one.
    EXPECT_FALSE(smc::floatBits({1, 2}));
    EXPECT_EQ(smc::foldBigEndian({0x01, 0x02}), 0x0102u);
    EXPECT_EQ(smc::foldBigEndian({}), 0u);
    // Two big-endian bytes with two fraction bits: 0x0a00 is 2560, and 2560 / 4 = 640.
    EXPECT_EQ(smc::fpe2({0x0a, 0x00}), 640.0);
    EXPECT_FALSE(smc::fpe2({0x0a}));
}

namespace {

// The keys have to be in place before the count is added.
std::shared_ptr<FakeSmcState> controller(std::vector<FakeKey> keys) {
    auto state = std::make_shared<FakeSmcState>();
    state->keys = std::move(keys);
    state->addKeyCount();
    return state;
}

std::vector<std::string> names(const std::vector<SMCKey>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(fourCharText(k.key));
    return out;
}

} // namespace

TEST(SMCScan, NoControllerOrNoKeysGivesNoInstance) {
    {
        ScopedFakeSmc fake(nullptr);
        EXPECT_EQ(SMC::open(FileSystemRoot()), nullptr);
    }
    struct Case {
        const char* what;
        FakeKey count;
    };
    // Each case spoils the #KEY entry in one way: its value, its size, its info or its read.
    const Case cases[] = {
        {"zero keys", {"#KEY", "ui32", 4, 0x80, be(0, 4)}},
        {"five-byte count", {"#KEY", "ui32", 5, 0x80, {0, 0, 0, 0, 3}}},
        {"count without info", {"#KEY", "ui32", 4, 0x80, be(3, 4), true}},
        {"count unreadable", {"#KEY", "ui32", 4, 0x80, be(3, 4), false, true}},
    };
    for (const auto& c : cases) {
        // Built without controller() so that the case's own count entry is the only one. The valid
        // Tp01 beside it shows that the count alone makes open fail.
        auto state = std::make_shared<FakeSmcState>();
        state->keys = {c.count, fltKey("Tp01", 40)};
        ScopedFakeSmc fake(state);
        EXPECT_EQ(SMC::open(FileSystemRoot()), nullptr) << c.what;
        // The connection opened for the scan is closed again.
        EXPECT_EQ(state->opened, 1) << c.what;
        EXPECT_EQ(state->closed, 1) << c.what;
    }
}

TEST(SMCScan, KeepsTemperaturesFansAndPower) {
    // Most of these keys miss one condition: Ts0S has the wrong type, tx01 and PSTr the wrong
    // case, FaAc no digit for its fan, F0Mn the wrong size, and TH0a no info. The fan keys are
    // also out of order, with F1Ac ahead of F0Ac, yet the fans must come out by id.
    auto state = controller({
        fltKey("F2Tg", 1000),
        fltKey("Tp01", 40),
        {"Ts0S", "ui16", 2, 0x80, be(40, 2)},
        fltKey("tx01", 40),
        fltKey("F1Ac", 1500),
        fltKey("F0Mx", 5000),
        fltKey("F0Ac", 2000, 0xd0),
        ui8Key("FNum", 3),
        ui8Key("F0Md", 0),
        fltKey("F0St", 1),
        fltKey("FaAc", 1),
        {"F0Mn", "flt ", 2, 0x80, {0, 0}},
        fltKey("Tg0f", 50),
        {"TH0a", "flt ", 4, 0x80, flt(30), true},
        fltKey("PSTR", 12.5),
        fltKey("PSTr", 1),
    });
    // A failed index does not end the scan.
    state->failingIndexes = {1};
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    EXPECT_NE(smc->connection(), 0u);
    // F2Tg sits at index 1, which fails; Tp01 follows it.
    EXPECT_EQ(names(smc->temperatures()), (std::vector<std::string>{"Tp01", "Tg0f"}));
    EXPECT_EQ(smc->temperatures()[0], (SMCKey{fourCharCode("Tp01"), 4, fourCharCode("flt "), 0x80}));

    ASSERT_EQ(smc->fans().size(), 2u);
    const SMC::Fan& fan0 = smc->fans()[0];
    EXPECT_EQ(fan0.id, 0);
    EXPECT_EQ(fan0.actual.attributes, 0xd0);
    EXPECT_FALSE(fan0.target);
    EXPECT_FALSE(fan0.minimum) << "a minimum of size 2 is not usable";
    ASSERT_TRUE(fan0.maximum);
    EXPECT_EQ(fourCharText(fan0.maximum->key), "F0Mx");
    const SMC::Fan& fan1 = smc->fans()[1];
    EXPECT_EQ(fan1.id, 1);
    // Target and limits are optional for a fan; its actual speed alone is enough.
    EXPECT_FALSE(fan1.target);
    EXPECT_FALSE(fan1.minimum);
    EXPECT_FALSE(fan1.maximum);
    // The count is that of the fans found, 2, and not the 3 that FNum claims.
    EXPECT_EQ(smc->fanCount(), 2);

    ASSERT_TRUE(smc->systemPowerKey());
    EXPECT_EQ(fourCharText(smc->systemPowerKey()->key), "PSTR");
    EXPECT_EQ(smc->systemPower(), 12.5);
    // The instance owns the connection it scanned with, so destroying it must close that
    // connection exactly once.
    smc.reset();
    EXPECT_EQ(state->closed, 1);
}

TEST(SMCScan, TargetWithoutActualGivesNoFanAndOddPowerIsIgnored) {
    // PSTR has the right name and size here, but its type is not a float, so it is not taken as
    // system power.
    auto state = controller({fltKey("F2Tg", 1000), {"PSTR", "ui32", 4, 0x80, be(12, 4)}});
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr) << "an SMC without usable keys still exists";
    EXPECT_TRUE(smc->fans().empty());
    EXPECT_TRUE(smc->temperatures().empty());
    EXPECT_FALSE(smc->systemPowerKey());
    EXPECT_FALSE(smc->systemPower());
}

TEST(SMCScan, KeyWithInvalidTextMatchesNothing) {
    FakeKey odd = fltKey("????", 40);
    // Replaces the code made from the name above, since these bytes cannot be written as valid
    // text.
    odd.code = 0xFF707030u; // not UTF-8 in its first byte
    auto state = controller({odd});
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    EXPECT_TRUE(smc->temperatures().empty());
}

TEST(SMCRead, FloatAndUnsignedRules) {
    auto state = controller({
        fltKey("Tnan", std::numeric_limits<float>::quiet_NaN()),
        fltKey("Tinf", std::numeric_limits<float>::infinity()),
        {"Tsh2", "flt ", 2, 0x80, {1, 2}},
        {"Blob", "hex_", 40, 0x80, SmcBytes(40, 0xab)},
        {"Zero", "hex_", 0, 0x80, {}},
        {"U5by", "ui32", 5, 0x80, {0, 0, 0, 0, 1}},
        {"U2by", "ui16", 2, 0x80, {0x01, 0x02}},
    });
    ScopedFakeSmc fake(state);
    auto smc = SMC::open(FileSystemRoot());
    ASSERT_NE(smc, nullptr);
    // Asks the controller for the key's info directly, because keys such as Blob are in none of
    // the scanned lists. The result is dereferenced unchecked, so use it only with keys given
    // above.
    auto key = [&](const char* name) { return *smc::info(smc->connection(), fourCharCode(name)); };
    EXPECT_FALSE(smc->floatValue(key("Tnan")));
    EXPECT_FALSE(smc->floatValue(key("Tinf")));
    EXPECT_FALSE(smc->floatValue(key("Tsh2")));
    auto blob = smc->read(key("Blob"));
    ASSERT_TRUE(blob);
    // A read returns at most 32 bytes, even though the key reports 40.
    EXPECT_EQ(blob->size(), 32u);
    // An empty key reads successfully as no bytes, which is different from a failed read, but it
    // gives no number.
    EXPECT_EQ(smc->read(key("Zero")), std::vector<std::uint8_t>{});
    EXPECT_FALSE(smc->unsignedValue(key("U5by")));
    EXPECT_FALSE(smc->unsignedValue(key("Zero")));
    EXPECT_EQ(smc->unsignedValue(key("U2by")), 0x0102u);
    // A read whose size is not the key's is refused, as by the controller.
    SMCKey wrong = key("U2by");
    wrong.size = 4;
    EXPECT_FALSE(smc->read(wrong));
    // A failing read yields nothing.
    state->find("U2by")->readFails = true;
    EXPECT_FALSE(smc->read(key("U2by")));
}

TEST(SMCShim, ReadZeroFillsAndUnknownConnectionsFail) {
    auto state = controller({{"Blob", "hex_", 2, 0x80, {7, 8}}});
    ScopedFakeSmc fake(state);
    auto conn = tavrick_smc_open(nullptr);
    ASSERT_NE(conn, 0u);
    std::uint8_t buffer[32];
    // The 0xee filler makes it visible which bytes the call really wrote; zeros already in the
    // buffer would prove nothing.
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(tavrick_smc_read(conn, fourCharCode("Blob"), 2, 0, 0, buffer), 0);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_EQ(buffer[2], 0);
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(tavrick_smc_read(conn, fourCharCode("Nope"), 2, 0, 0, buffer), -1);
    EXPECT_EQ(buffer[0], 0) << "outputs are zero-filled before any failure";
    std::uint32_t size = 99;
    EXPECT_EQ(tavrick_smc_info(conn, fourCharCode("Nope"), &size, nullptr, nullptr), -1);
    EXPECT_EQ(size, 99u) << "a failed info leaves its outputs alone";
    tavrick_smc_close(conn);
    // A closed connection must be refused by info and write alike, and closing 0, which stands for
    // no connection, must be tolerated.
    EXPECT_EQ(tavrick_smc_info(conn, fourCharCode("Blob"), &size, nullptr, nullptr), -1);
    EXPECT_EQ(tavrick_smc_write(conn, fourCharCode("Blob"), 2, 0, 0, buffer), -1);
    tavrick_smc_close(0);
    EXPECT_EQ(tavrick_smc_layout_ok(), 1);
}
