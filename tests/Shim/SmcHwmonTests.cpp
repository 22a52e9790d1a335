// The controller presented over hwmon chips, at key level, on a fixture
// machine.

#include "TestSupport.h"

#include "Shim/SmcBackend.h"
#include "Shim/SmcConnection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <map>

using namespace tavrick;
using namespace tavrick::test;
namespace fs = std::filesystem;

namespace {

// A copy of the fixture machine that the shim reads, restored after.
class HwmonMachine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fixturePath("hwmon"), machine.path(), fs::copy_options::recursive);
    }
    const char* root() const { return machine.path().c_str(); }

    std::string hwmon(const std::string& relative) const {
        return readFile(machine.path() / "sys/class/hwmon" / relative);
    }

    TempDir machine;
};

std::vector<std::string> allKeys(tavrick_smc_connection conn) {
    std::vector<std::string> out;
    std::uint32_t count = 0;
    std::uint8_t bytes[32];
    std::uint32_t size, type;
    std::uint8_t attributes;
    if (tavrick_smc_info(conn, shim::smcCode("#KEY"), &size, &type, &attributes) != 0) return out;
    if (tavrick_smc_read(conn, shim::smcCode("#KEY"), size, type, attributes, bytes) != 0) return out;
    count = (std::uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t key = 0;
        if (tavrick_smc_key_at(conn, i, &key) == 0) out.push_back(shim::smcText(key));
    }
    return out;
}

} // namespace

TEST_F(HwmonMachine, KeysNamedByGroupAndSorted) {
    auto conn = tavrick_smc_open(root());
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(allKeys(conn), (std::vector<std::string>{
                                 "#KEY", "F0Ac", "F0Md", "F0Mn", "F0Mx", "F0Tg", "F1Ac", "F1Mn", "F1Mx",
                                 "F2Ac", "F2Mn", "F2Tg", "FNum", "PSTR", "TB00", "TB0T", "TH00", "TH01",
                                 "Tg00", "Tg0f", "Tm00", "Tp00", "Tp01", "Tp02", "Tp0A", "Tx00", "Tx01"}));
    std::uint32_t dummy;
    EXPECT_EQ(tavrick_smc_key_at(conn, 27, &dummy), -1);

    auto info = [&](const char* name) {
        std::uint32_t size = 0, type = 0;
        std::uint8_t attributes = 0;
        EXPECT_EQ(tavrick_smc_info(conn, shim::smcCode(name), &size, &type, &attributes), 0) << name;
        return std::tuple(size, shim::smcText(type), int(attributes));
    };
    EXPECT_EQ(info("Tp0A"), std::tuple(4u, std::string("flt "), 0x80));
    EXPECT_EQ(info("F0Tg"), std::tuple(4u, std::string("flt "), 0xc0)) << "the driver lets us write the target";
    EXPECT_EQ(info("F0Md"), std::tuple(1u, std::string("ui8 "), 0xc0));
    EXPECT_EQ(info("F2Tg"), std::tuple(4u, std::string("flt "), 0x80)) << "a Super I/O target is only shown";
    EXPECT_EQ(info("FNum"), std::tuple(1u, std::string("ui8 "), 0x80));
    std::uint8_t fnum[32];
    ASSERT_EQ(tavrick_smc_read(conn, shim::smcCode("FNum"), 1, 0, 0, fnum), 0);
    EXPECT_EQ(fnum[0], 3);

    // Writes reach only keys that can take them.
    const float rpm = 3000;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &rpm, 4);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F2Tg"), 4, 0, 0, bytes), -1);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F1Mn"), 4, 0, 0, bytes), -1);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("Tp00"), 4, 0, 0, bytes), -1);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F0Tg"), 2, 0, 0, bytes), -1) << "wrong size";
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F0Tg"), 4, 0, 0, bytes), -1)
        << "a target alone never takes the fan";
    EXPECT_EQ(hwmon("hwmon5/fan1_target"), "2315\n");
    tavrick_smc_close(conn);
}

TEST_F(HwmonMachine, ValuesInTheirTypes) {
    auto conn = tavrick_smc_open(root());
    ASSERT_NE(conn, 0u);
    auto value = [&](const char* name, std::uint32_t size) {
        std::uint8_t bytes[32];
        std::memset(bytes, 0xee, sizeof bytes);
        int32_t rc = tavrick_smc_read(conn, shim::smcCode(name), size, 0, 0, bytes);
        return std::pair(rc, std::vector<std::uint8_t>(bytes, bytes + size));
    };
    auto f = [](float v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    EXPECT_EQ(value("Tp0A", 4), std::pair(0, f(51.25f))) << "millidegrees as degrees";
    EXPECT_EQ(value("TH01", 4), std::pair(0, f(36.0f))) << "hwmon10 sorts after hwmon7";
    EXPECT_EQ(value("Tm00", 4), std::pair(0, f(41.0f))) << "attributes on the parent device";
    EXPECT_EQ(value("PSTR", 4), std::pair(0, f(12.345678f))) << "microwatts as watts";
    EXPECT_EQ(value("F1Ac", 4), std::pair(0, f(1200.0f)));
    EXPECT_EQ(value("F0Md", 1), std::pair(0, std::vector<std::uint8_t>{0}));
    EXPECT_EQ(value("Tp02", 4).first, -1) << "a garbage reading reads as nothing";
    EXPECT_EQ(value("Tp00", 2).first, -1) << "a size that is not the key's";
    machine.write("/sys/class/hwmon/hwmon0/temp1_input", "");
    EXPECT_EQ(value("Tp00", 4).first, -1) << "an empty reading";
    std::filesystem::remove(machine.path() / "sys/class/hwmon/hwmon1/temp1_input");
    EXPECT_EQ(value("TH00", 4).first, -1) << "a reading gone";
    machine.write("/sys/class/hwmon/hwmon5/fan1_input", "99999999999999999999999\n");
    EXPECT_EQ(value("F0Ac", 4).first, -1) << "a number out of range";
    tavrick_smc_close(conn);
}

TEST(SmcMachine, NoChipsNoController) {
    TempDir empty;
    EXPECT_EQ(tavrick_smc_open(empty.path().c_str()), 0u);
    // A chip without temperatures, fans or power gives no controller either.
    empty.write("/sys/class/hwmon/hwmon0/name", "acpi_fan\n");
    empty.write("/sys/class/hwmon/hwmon0/in0_input", "1200\n");
    EXPECT_EQ(tavrick_smc_open(empty.path().c_str()), 0u);
}
