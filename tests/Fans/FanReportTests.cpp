/*
 * Compares the whole text of FanReport with expected strings, using a temporary directory as the
 * file system root and a fake controller for the keys. The fixture writes the model and system
 * files before each test, and a test then removes a file or installs its own key list. Since whole
 * strings are compared, a change in spacing, line breaks or order shows up as a failure.
 */
#include "FakeSmc.h"
#include "TestSupport.h"

#include "Fans/FanReport.h"

#include <gtest/gtest.h>

using namespace tavrick;
using namespace tavrick::test;

namespace {

// A machine with a model and a system version, and no controller files.
class FanReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.write("/sys/class/dmi/id/product_name", "Mac14,2\n");
        // Both names are present so that the header proves PRETTY_NAME is the one used.
        machine.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        machine.write("/proc/sys/kernel/osrelease", "6.1.0-18-arm64\n");
    }
    const char* root() const { return machine.path().c_str(); }

    static constexpr const char* header =
        "Tavrick fan report\nModel Mac14,2, Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-arm64\n";
    TempDir machine;
};

} // namespace

TEST_F(FanReportTest, NoControllerGivesThreeLines) {
    ScopedFakeSmc fake(nullptr);
    EXPECT_EQ(FanReport::make(FileSystemRoot(root())), std::string(header) + "The SMC did not open.");
}

TEST_F(FanReportTest, UnknownModelAndNoKeyList) {
    std::filesystem::remove(machine.path() / "sys/class/dmi/id/product_name");
    auto state = std::make_shared<FakeSmcState>();
    // The last flag makes reading the key count fail, which gives a different ending from a count
    // that reads as 0.
    state->keys = {{"#KEY", "ui32", 4, 0x80, be(1, 4), false, true}};
    ScopedFakeSmc fake(state);
    EXPECT_EQ(FanReport::make(FileSystemRoot(root())), "Tavrick fan report\nModel ?, Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-arm64\n"
                                 "The SMC listed no keys.");
    EXPECT_EQ(state->closed, state->opened);
}

TEST_F(FanReportTest, ZeroKeys) {
    auto state = std::make_shared<FakeSmcState>();
    // F0Ac exists, but a count of 0 means it is not looked up, so the report ends at the heading.
    state->keys = {{"#KEY", "ui32", 4, 0x80, be(0, 4)}, fltKey("F0Ac", 2500)};
    ScopedFakeSmc fake(state);
    EXPECT_EQ(FanReport::make(FileSystemRoot(root())),
              std::string(header) + "0 keys; the fans' (F\u2026), and the keys fan control is known to touch:");
}

TEST_F(FanReportTest, EveryFanKeyWithItsValue) {
    auto state = std::make_shared<FakeSmcState>();
    // The value column depends on type and size. The float bytes 00 40 1c 45 have the lowest byte
    // first and give 2500.0, while fpe2 has the highest first and two fraction bits: 0x0a00 =
    // 2560, and 2560 / 4 = 640.0. A float of 2 bytes or an unfamiliar type shows its bytes and no
    // value, and a failed read shows empty brackets and 0.
    state->keys = {
        {"F0Ac", "flt ", 4, 0x80, {0x00, 0x40, 0x1c, 0x45}},
        ui8Key("F0Md", 1, 0xd4),
        {"F0Mn", "fpe2", 2, 0x80, {0x0a, 0x00}},
        {"F0Sf", "ui16", 2, 0x80, {0x01, 0x02}, false, true},
        {"F0Tg", "flt ", 2, 0xc0, {0xab, 0xcd}},
        {"F0ID", "{fds", 3, 0x80, {0x41, 0x42, 0x43}},
        {"F1Ac", "flt ", 4, 0x80, flt(1000), true},
        ui8Key("FNum", 1),
        fltKey("Ts0P", 40),
        {"FS! ", "ui16", 2, 0x80, {0x00, 0x03}},
    };
    state->addKeyCount();
    // One index that cannot be listed does not end the report, and the heading still gives the
    // full count of 11.
    state->failingIndexes = {10};
    ScopedFakeSmc fake(state);
    EXPECT_EQ(FanReport::make(FileSystemRoot(root())),
              std::string(header) + "11 keys; the fans' (F\u2026), and the keys fan control is known to touch:\n"
                                    "F0Ac  flt   size 4  attributes 0x80  [00 40 1c 45]  2500.0\n"
                                    "F0Md  ui8   size 1  attributes 0xd4  [01]  1\n"
                                    "F0Mn  fpe2  size 2  attributes 0x80  [0a 00]  640.0\n"
                                    "F0Sf  ui16  size 2  attributes 0x80  []  0\n"
                                    "F0Tg  flt   size 2  attributes 0xc0  [ab cd]  \n"
                                    "F0ID  {fds  size 3  attributes 0x80  [41 42 43]  \n"
                                    "F1Ac  (no info)\n"
                                    "FNum  ui8   size 1  attributes 0x80  [01]  1");
    EXPECT_EQ(state->closed, state->opened);
}
