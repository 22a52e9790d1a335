// The controller presented over hwmon chips, at key level, on a fixture
// machine.

#include "TestSupport.h"

#include "Shim/SmcBackend.h"
#include "Shim/SmcConnection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tavrick;
using namespace tavrick::test;
namespace fs = std::filesystem;

namespace {

// A copy of the fixture machine that the shim reads, restored after.
class HwmonMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // The chip files lie several folders down, so without the recursive option the copy would
        // stop at the top level and the machine would have no chips.
        fs::copy(fixturePath("hwmon"), machine.path(), fs::copy_options::recursive);
    }
    const char* root() const { return machine.path().c_str(); }

    // Gives the file's text with its line end, which is why callers compare with strings such as
    // "2315\n".
    std::string hwmon(const std::string& relative) const {
        return readFile(machine.path() / "sys/class/hwmon" / relative);
    }

    TempDir machine;
};

// Asks the controller for its own key count through "#KEY", then for the key at each index below
// it. If the count can't be had the list is empty, and an index that fails is skipped, so the list
// may be shorter than the count.
std::vector<std::string> allKeys(tavrick_smc_connection conn) {
    std::vector<std::string> out;
    std::uint32_t count = 0;
    std::uint8_t bytes[32];
    std::uint32_t size, type;
    std::uint8_t attributes;
    if (tavrick_smc_info(conn, shim::smcCode("#KEY"), &size, &type, &attributes) != 0) return out;
    if (tavrick_smc_read(conn, shim::smcCode("#KEY"), size, type, attributes, bytes) != 0) return out;
    // The count comes most significant byte first: 00 00 00 1b is 27. The cast on the first byte
    // keeps its shift by 24 out of the sign bit of an int.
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
    // The order is by byte value, so '#' comes first and capitals come before small letters:
    // "TH01" stands before "Tg00". "#KEY" counts itself among the 27.
    EXPECT_EQ(allKeys(conn), (std::vector<std::string>{
                                 "#KEY", "F0Ac", "F0Md", "F0Mn", "F0Mx", "F0Tg", "F1Ac", "F1Mn", "F1Mx",
                                 "F2Ac", "F2Mn", "F2Tg", "FNum", "PSTR", "TB00", "TB0T", "TH00", "TH01",
                                 "Tg00", "Tg0f", "Tm00", "Tp00", "Tp01", "Tp02", "Tp0A", "Tx00", "Tx01"}));
    std::uint32_t dummy;
    // Indexes run from 0 to 26 here, so 27 is the first one past the end.
    EXPECT_EQ(tavrick_smc_key_at(conn, 27, &dummy), -1);

    auto info = [&](const char* name) {
        std::uint32_t size = 0, type = 0;
        std::uint8_t attributes = 0;
        EXPECT_EQ(tavrick_smc_info(conn, shim::smcCode(name), &size, &type, &attributes), 0) << name;
        return std::tuple(size, shim::smcText(type), int(attributes));
    };
    // The two attribute values differ in the bit 0x40. Of the keys checked here, only F0Tg and
    // F0Md carry it, and those are the fan 0 keys that can be written.
    EXPECT_EQ(info("Tp0A"), std::tuple(4u, std::string("flt "), 0x80));
    EXPECT_EQ(info("F0Tg"), std::tuple(4u, std::string("flt "), 0xc0)) << "the driver lets us write the target";
    EXPECT_EQ(info("F0Md"), std::tuple(1u, std::string("ui8 "), 0xc0));
    EXPECT_EQ(info("F2Tg"), std::tuple(4u, std::string("flt "), 0x80)) << "a Super I/O target is only shown";
    EXPECT_EQ(info("FNum"), std::tuple(1u, std::string("ui8 "), 0x80));
    std::uint8_t fnum[32];
    // Type and attributes are passed as 0 and the read still has to succeed; the key and its size
    // are enough. The 3 agrees with the fans F0, F1 and F2 in the list above.
    ASSERT_EQ(tavrick_smc_read(conn, shim::smcCode("FNum"), 1, 0, 0, fnum), 0);
    EXPECT_EQ(fnum[0], 3);

    // Writes reach only keys that can take them.
    const float rpm = 3000;
    std::uint8_t bytes[4];
    // Float values travel in the machine's own byte order, unlike the count in "#KEY".
    std::memcpy(bytes, &rpm, 4);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F2Tg"), 4, 0, 0, bytes), -1);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F1Mn"), 4, 0, 0, bytes), -1);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("Tp00"), 4, 0, 0, bytes), -1);
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F0Tg"), 2, 0, 0, bytes), -1) << "wrong size";
    // Key and size are both right this time, and F0Md has not been written before it, so the
    // target must be refused for that reason.
    EXPECT_EQ(tavrick_smc_write(conn, shim::smcCode("F0Tg"), 4, 0, 0, bytes), -1)
        << "a target alone never takes the fan";
    // A return of -1 alone would not show that the driver's file was left as it was.
    EXPECT_EQ(hwmon("hwmon5/fan1_target"), "2315\n");
    tavrick_smc_close(conn);
}

TEST_F(HwmonMachine, ValuesInTheirTypes) {
    auto conn = tavrick_smc_open(root());
    ASSERT_NE(conn, 0u);
    auto value = [&](const char* name, std::uint32_t size) {
        std::uint8_t bytes[32];
        // The filling makes bytes that a read left untouched show up as 0xee in the comparison, so
        // a read that reports success without writing its value can't pass.
        std::memset(bytes, 0xee, sizeof bytes);
        int32_t rc = tavrick_smc_read(conn, shim::smcCode(name), size, 0, 0, bytes);
        return std::pair(rc, std::vector<std::uint8_t>(bytes, bytes + size));
    };
    // Expected values are compared as the four bytes of a float, so the conversion has to give the
    // very same bits, not just a close number.
    auto f = [](float v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    EXPECT_EQ(value("Tp0A", 4), std::pair(0, f(51.25f))) << "millidegrees as degrees";
    // Chips are ordered by number. Sorted as text, "hwmon10" would come before "hwmon7" and the TH
    // keys would change places.
    EXPECT_EQ(value("TH01", 4), std::pair(0, f(36.0f))) << "hwmon10 sorts after hwmon7";
    EXPECT_EQ(value("Tm00", 4), std::pair(0, f(41.0f))) << "attributes on the parent device";
    EXPECT_EQ(value("PSTR", 4), std::pair(0, f(12.345678f))) << "microwatts as watts";
    EXPECT_EQ(value("F1Ac", 4), std::pair(0, f(1200.0f)));
    EXPECT_EQ(value("F0Md", 1), std::pair(0, std::vector<std::uint8_t>{0}));
    EXPECT_EQ(value("Tp02", 4).first, -1) << "a garbage reading reads as nothing";
    EXPECT_EQ(value("Tp00", 2).first, -1) << "a size that is not the key's";
    // From here on the files change under an open connection with no refresh, so each failure
    // below shows that a read goes to the file at that moment and not to a value remembered from
    // opening.
    machine.write("/sys/class/hwmon/hwmon0/temp1_input", "");
    EXPECT_EQ(value("Tp00", 4).first, -1) << "an empty reading";
    std::filesystem::remove(machine.path() / "sys/class/hwmon/hwmon1/temp1_input");
    EXPECT_EQ(value("TH00", 4).first, -1) << "a reading gone";
    // The number is past what 64 bits hold; it must fail and not be cut down to the largest value
    // that fits.
    machine.write("/sys/class/hwmon/hwmon5/fan1_input", "99999999999999999999999\n");
    EXPECT_EQ(value("F0Ac", 4).first, -1) << "a number out of range";
    tavrick_smc_close(conn);
}

TEST(SmcMachine, NoChipsNoController) {
    TempDir empty;
    // 0 stands for no connection, so there is nothing to close in this test.
    EXPECT_EQ(tavrick_smc_open(empty.path().c_str()), 0u);
    // A chip without temperatures, fans or power gives no controller either.
    empty.write("/sys/class/hwmon/hwmon0/name", "acpi_fan\n");
    // In hwmon's naming an "in" file is a voltage, which is none of the three kinds that make
    // keys.
    empty.write("/sys/class/hwmon/hwmon0/in0_input", "1200\n");
    EXPECT_EQ(tavrick_smc_open(empty.path().c_str()), 0u);
}

namespace {

// Every key of a connection with its info and what a read of it gives.
struct KeyValue {
    std::uint32_t size = 0;
    std::string type;
    int attributes = 0;
    // Kept with the value so that a read that fails on one connection and works on the other
    // counts as a difference.
    int32_t rc = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const KeyValue&) const = default;
    // GoogleTest finds this by argument-dependent lookup and uses it when a comparison of key maps
    // fails, so the message shows readable values.
    friend void PrintTo(const KeyValue& v, std::ostream* out) {
        *out << v.type << "/" << v.size << "/" << v.attributes << " rc " << v.rc << " [";
        // Without the conversion to int the bytes would be printed as characters.
        for (auto b : v.bytes) *out << ' ' << int(b);
        *out << " ]";
    }
};
std::map<std::string, KeyValue> keyValues(tavrick_smc_connection conn) {
    std::map<std::string, KeyValue> out;
    for (const auto& name : allKeys(conn)) {
        KeyValue v;
        std::uint32_t type = 0;
        std::uint8_t attributes = 0;
        // A key without info is left out; if only one of two connections loses it, the maps differ
        // and the comparison fails.
        if (tavrick_smc_info(conn, shim::smcCode(name), &v.size, &type, &attributes) != 0) continue;
        v.type = shim::smcText(type);
        v.attributes = attributes;
        std::uint8_t bytes[32];
        v.rc = tavrick_smc_read(conn, shim::smcCode(name), v.size, type, attributes, bytes);
        v.bytes.assign(bytes, bytes + std::min<std::uint32_t>(v.size, 32));
        out[name] = v;
    }
    return out;
}

// A failed read comes back as -1, which a true reading of -1 would also give, so files used with
// this helper should hold other values.
float floatKey(tavrick_smc_connection conn, const char* name) {
    std::uint8_t bytes[32];
    if (tavrick_smc_read(conn, shim::smcCode(name), 4, 0, 0, bytes) != 0) return -1;
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

} // namespace

// A connection kept from one sample to the next reads what a connection
// opened for that sample reads, whatever happened to the files between the
// samples; chips that came or went are found again at its refresh, and only
// then.
TEST_F(HwmonMachine, KeptConnectionReadsWhatAFreshOneReads) {
    // Inside this test the name hides the fixture's hwmon() method.
    const fs::path hwmon = machine.path() / "sys/class/hwmon";
    struct Step {
        const char* what;
        // The steps run in order on the same folder, and each starts from the files the one before
        // left behind.
        std::function<void()> change;
        // What the refresh after the change must return: 1 when the set of chips is different, 0
        // when only values or single files changed.
        int32_t refreshed;
    };
    const std::vector<Step> steps = {
        {"nothing changed", [] {}, 0},
        {"values rewritten in place",
         [&] {
             machine.write("/sys/class/hwmon/hwmon0/temp1_input", "61000\n");
             machine.write("/sys/class/hwmon/hwmon5/fan1_input", "2400\n");
             machine.write("/sys/class/hwmon/hwmon5/power1_input", "20000000\n");
         },
         0},
        {"a file replaced by a rename",
         [&] {
             // After the rename the name leads to a different file. A connection that held the old
             // one open and trusted it would go on giving the old temperature, while a fresh one
             // reads 72.5.
             auto next = machine.write("/sys/class/hwmon/hwmon0/temp3_input.new", "72500\n");
             fs::rename(next, hwmon / "hwmon0/temp3_input");
         },
         0},
        {"a reading that fails",
         [&] {
             // A folder opens and then fails its read, as a sensor that is
             // not ready does.
             fs::remove(hwmon / "hwmon0/temp2_input");
             // The name is still there, so the chip keeps its key and the refresh has nothing new
             // to report.
             fs::create_directory(hwmon / "hwmon0/temp2_input");
         },
         0},
        {"the failing reading answers again",
         [&] {
             fs::remove(hwmon / "hwmon0/temp2_input");
             machine.write("/sys/class/hwmon/hwmon0/temp2_input", "44000\n");
         },
         0},
        {"a chip removed", [&] { fs::remove_all(hwmon / "hwmon3"); }, 1},
        {"a chip added",
         [&] {
             // All three files are in place before the refresh runs, so it meets the chip whole.
             machine.write("/sys/class/hwmon/hwmon11/name", "k10temp\n");
             machine.write("/sys/class/hwmon/hwmon11/temp1_input", "55000\n");
             machine.write("/sys/class/hwmon/hwmon11/temp1_label", "Tctl\n");
         },
         1},
        {"values of the new chip change", [&] { machine.write("/sys/class/hwmon/hwmon11/temp1_input", "56000\n"); },
         0},
        {"every chip gone", [&] { fs::remove_all(hwmon); }, 1},
        {"chips back", [&] { fs::copy(fixturePath("hwmon") / "sys/class/hwmon", hwmon, fs::copy_options::recursive); },
         1},
    };

    auto kept = tavrick_smc_open(root());
    ASSERT_NE(kept, 0u);
    const auto keysAtStart = allKeys(kept);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The refresh has to come before the comparison, since a kept connection does not list new
        // or lost chips by itself.
        EXPECT_EQ(tavrick_smc_refresh(kept), step.refreshed);
        EXPECT_EQ(tavrick_smc_refresh(kept), 0) << "nothing changed since";
        auto fresh = tavrick_smc_open(root());
        // With every chip gone a new connection can't be opened, so there is nothing to compare
        // with or close. The kept one stays open with no keys and must find the chips again in the
        // next step.
        if (fresh == 0) {
            EXPECT_TRUE(allKeys(kept).empty());
            continue;
        }
        EXPECT_EQ(keyValues(kept), keyValues(fresh));
        tavrick_smc_close(fresh);
    }
    // The last step put the fixture's chips back after hwmon11 had gone with the rest, so the keys
    // must be those of the start.
    EXPECT_EQ(allKeys(kept), keysAtStart);
    tavrick_smc_close(kept);
    // A closed connection and the number 0 both give -1, apart from the 0 and 1 of a refresh that
    // worked.
    EXPECT_EQ(tavrick_smc_refresh(kept), -1);
    EXPECT_EQ(tavrick_smc_refresh(0), -1);
}

// The same values read by hand, so that the comparison above is not between
// two readers that both went wrong.
TEST_F(HwmonMachine, KeptConnectionFollowsTheFiles) {
    auto conn = tavrick_smc_open(root());
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(floatKey(conn, "Tp00"), 45.0f);
    // No refresh stands between the write and the read; 61000 in the file must show as 61 at once.
    machine.write("/sys/class/hwmon/hwmon0/temp1_input", "61000\n");
    EXPECT_EQ(floatKey(conn, "Tp00"), 61.0f);
    fs::remove(machine.path() / "sys/class/hwmon/hwmon0/temp1_input");
    fs::create_directory(machine.path() / "sys/class/hwmon/hwmon0/temp1_input");
    EXPECT_EQ(floatKey(conn, "Tp00"), -1) << "a reading that fails reads as nothing";
    fs::remove(machine.path() / "sys/class/hwmon/hwmon0/temp1_input");
    machine.write("/sys/class/hwmon/hwmon0/temp1_input", "62000\n");
    EXPECT_EQ(floatKey(conn, "Tp00"), 62.0f);

    // Keys made from the old chips read nothing once the chips are gone,
    // until a refresh lists the keys again.
    fs::remove_all(machine.path() / "sys/class/hwmon/hwmon0");
    // The key is still listed at this point, but its file is gone.
    EXPECT_EQ(floatKey(conn, "Tp00"), -1);
    EXPECT_EQ(tavrick_smc_refresh(conn), 1);
    auto keys = allKeys(conn);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "Tp00"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Tp0A"), keys.end()) << "the other chips stay";
    tavrick_smc_close(conn);
}

// On the kernel's own files a key's file is opened once and read again from
// its start, and a kept file that fails its read answers nothing, sample
// after sample. A process's own proc files stand in for a chip's: its OOM
// score adjustment as a temperature it can change, its memory at address 0
// as a sensor whose reads fail (EIO).
TEST(SmcMachine, KeptKernelFilesReadAfreshAndFailQuietly) {
    TempDir machine;
    machine.write("/sys/class/hwmon/hwmon0/name", "coretemp\n");
    fs::create_symlink("/proc/self/oom_score_adj", machine.path() / "sys/class/hwmon/hwmon0/temp1_input");
    fs::create_symlink("/proc/self/mem", machine.path() / "sys/class/hwmon/hwmon0/temp2_input");
    auto readAdjustment = [] { return readFile("/proc/self/oom_score_adj"); };
    auto setAdjustment = [](int value) {
        std::FILE* f = std::fopen("/proc/self/oom_score_adj", "w");
        ASSERT_NE(f, nullptr);
        // The text waits in the stream's buffer until fclose, so a value the kernel refuses shows
        // there, not at fprintf.
        std::fprintf(f, "%d\n", value);
        ASSERT_EQ(std::fclose(f), 0);
    };
    const int start = std::atoi(readAdjustment().c_str());
    // The kernel takes at most 1000 here, and the loop below adds up to 3.
    if (start > 990) GTEST_SKIP() << "no room to raise the OOM score adjustment";

    auto conn = tavrick_smc_open(machine.path().c_str());
    ASSERT_NE(conn, 0u);
    // The adjustment is read as millidegrees: 200 gives 0.2, and one step later 0.201.
    EXPECT_FLOAT_EQ(floatKey(conn, "Tp00"), static_cast<float>(start) / 1000);
    EXPECT_EQ(floatKey(conn, "Tp01"), -1);
    // Raising it needs no privilege; lowering it would.
    for (int step = 1; step <= 3; ++step) {
        // Tp00 has already been read by now. Reading on from where that read ended would give the
        // end of the file instead of the new number.
        setAdjustment(start + step);
        EXPECT_FLOAT_EQ(floatKey(conn, "Tp00"), static_cast<float>(start + step) / 1000) << step;
        EXPECT_EQ(floatKey(conn, "Tp01"), -1) << step;
    }
    tavrick_smc_close(conn);
}
