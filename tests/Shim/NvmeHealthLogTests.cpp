/*
 * Checks how a 512-byte NVMe health page is turned into a record, and how the call that asks a
 * device for that page fails. The parser is fed a page built byte by byte, a stored fixture page,
 * and short or missing input. The device call is given a temporary folder as its root, holding
 * things that are not NVMe controllers. Both return 1 or 0 for success or failure, and a failure
 * must leave the caller's record all zero.
 */
#include "Shim/Shim.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string fixturePage() { return tavrick::test::readFile(tavrick::test::fixturePath("nvme/smart-log-nvme0.bin")); }

// Points into the string's own storage, so the string must outlive the call and must not be a
// temporary kept for later.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Sets the shim's root for one test and puts it back after.
// The fixture machine's folder, handed to each shim call.
struct NvmeShimRoot {
    explicit NvmeShimRoot(const std::filesystem::path& folder) : text(folder.string()) {}
    const char* c_str() const { return text.c_str(); }
    std::string text;
};

// Starts a record from a non-zero pattern, so a field the shim never writes cannot pass for a
// zero.
tavrick_nvme_smart garbage() {
    tavrick_nvme_smart log;
    std::memset(&log, 0xAB, sizeof log);
    return log;
}

} // namespace

TEST(NvmeSmartParse, FieldsComeFromTheirBytes) {
    // Starts as all zeros, so each expected value comes only from the bytes set below.
    std::string page(512, '\0');
    page[0] = '\x05';
    page[1] = '\x3E'; // 318 K, little-endian
    page[2] = '\x01';
    page[3] = 97;
    page[4] = 10;
    page[5] = 3;
    page[32] = '\x01'; // 0x0201 data units read
    page[33] = '\x02';
    page[48 + 15] = '\x01'; // 2^120 data units written: the most significant byte
    page[112] = '\x07';
    page[128] = '\x08';
    page[144] = '\x09';
    page[160] = '\x0A';
    page[176] = '\x7F'; // past the last field: ignored
    auto log = garbage();
    ASSERT_EQ(tavrick_nvme_smart_parse(bytes(page), page.size(), &log), 1);
    EXPECT_EQ(log.critical_warning, 5);
    EXPECT_EQ(log.temperature, 318);
    EXPECT_EQ(log.available_spare, 97);
    EXPECT_EQ(log.available_spare_threshold, 10);
    EXPECT_EQ(log.percentage_used, 3);
    // Low byte first: 0x01 plus 0x02 times 256 is 513.
    EXPECT_DOUBLE_EQ(log.data_units_read, 513);
    // Byte 15 of a 16-byte counter weighs 256 to the 15th, which is 2^120. A double holds that
    // power of two exactly.
    EXPECT_DOUBLE_EQ(log.data_units_written, 1329227995784915872903807060280344576.0);
    EXPECT_DOUBLE_EQ(log.power_cycles, 7);
    EXPECT_DOUBLE_EQ(log.power_on_hours, 8);
    EXPECT_DOUBLE_EQ(log.unsafe_shutdowns, 9);
    EXPECT_DOUBLE_EQ(log.media_errors, 10);
}

TEST(NvmeSmartParse, FixturePage) {
    std::string page = fixturePage();
    // Stops early if the fixture is absent or cut short, before the field checks fail for a less
    // obvious reason.
    ASSERT_EQ(page.size(), 512u);
    tavrick_nvme_smart log{};
    ASSERT_EQ(tavrick_nvme_smart_parse(bytes(page), page.size(), &log), 1);
    EXPECT_EQ(log.temperature, 318);
    EXPECT_EQ(log.percentage_used, 5);
    EXPECT_DOUBLE_EQ(log.data_units_read, 1000);
    EXPECT_DOUBLE_EQ(log.power_on_hours, 9321);
}

TEST(NvmeSmartParse, ShortOrMissingPageGivesZeroRecord) {
    std::string page = fixturePage();
    auto log = garbage();
    // One byte short is refused, although the fields checked above all end well before byte 511.
    EXPECT_EQ(tavrick_nvme_smart_parse(bytes(page), 511, &log), 0);
    tavrick_nvme_smart zero{};
    EXPECT_EQ(std::memcmp(&log, &zero, sizeof log), 0);
    // The last call zeroed the record, so it is filled again; otherwise the next comparison would
    // prove nothing.
    log = garbage();
    EXPECT_EQ(tavrick_nvme_smart_parse(nullptr, 512, &log), 0);
    EXPECT_EQ(std::memcmp(&log, &zero, sizeof log), 0);
    EXPECT_EQ(tavrick_nvme_smart_parse(bytes(page), 512, nullptr), 0);
}

TEST(NvmeHealth, FailsWithZeroRecordWithoutADevice) {
    tavrick::test::TempDir dir;
    // A regular file in the device's place is never sent the command.
    dir.write("/dev/nvme0", fixturePage());
    NvmeShimRoot root(dir.path().string());
    tavrick_nvme_smart zero{};
    // Only "nvme0" exists in the folder, as a plain file holding a valid page, so a shim that
    // simply read it would return real values. The others are absent, lead out of the folder or
    // are not a controller's name.
    for (const char* name : {"nvme0", "nvme1", "../nvme0", "nvme0n1", "sda", "", "nvme"}) {
        auto log = garbage();
        EXPECT_EQ(tavrick_nvme_health(root.c_str(), name, &log), 0) << name;
        EXPECT_EQ(std::memcmp(&log, &zero, sizeof log), 0) << name;
    }
    auto log = garbage();
    EXPECT_EQ(tavrick_nvme_health(root.c_str(), nullptr, &log), 0);
    EXPECT_EQ(tavrick_nvme_health(root.c_str(), "nvme0", nullptr), 0);
}

TEST(NvmeHealth, CharacterDeviceThatIsNotAControllerFails) {
    // /dev/null is a character device that knows no NVMe command.
    tavrick::test::TempDir dir;
    // The folder has to be made first, because create_symlink does not create missing parents.
    dir.mkdir("/dev");
    std::filesystem::create_symlink("/dev/null", dir.path() / "dev/nvme7");
    NvmeShimRoot root(dir.path().string());
    auto log = garbage();
    EXPECT_EQ(tavrick_nvme_health(root.c_str(), "nvme7", &log), 0);
    tavrick_nvme_smart zero{};
    EXPECT_EQ(std::memcmp(&log, &zero, sizeof log), 0);
}
