/*
 * Checks how NVMe controllers under a sysfs tree and their SMART logs become DriveHealth records,
 * and how a record goes to JSON and back. The reader gets its two inputs from outside: a file
 * system root, either a fixture or a temporary tree, and a function that fetches the log of a
 * named controller. The tests can therefore refuse single controllers and note which were asked,
 * without a device. Conversions are also checked directly on a log filled by hand.
 */
#include "Readings/Storage/DriveHealthReader.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavrick;
using tavrick::test::TempDir;

namespace {

// EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
// function that returns one. After a failed parse the caller still gets a log.
tavrick_nvme_smart fixtureLog() {
    std::string page = test::readFile(test::fixturePath("nvme/smart-log-nvme0.bin"));
    tavrick_nvme_smart log{};
    EXPECT_EQ(tavrick_nvme_smart_parse(reinterpret_cast<const uint8_t*>(page.data()), page.size(), &log), 1);
    return log;
}

// Hands out the fixture's log for the controllers named, fails for others.
DriveHealthReader::LogSource logsFor(std::vector<std::string> controllers, std::vector<std::string>* asked = nullptr) {
    // The names are captured by copy, so the source may outlive the call that made it; `asked` is
    // a bare pointer, and its vector must live as long as the source.
    return [controllers, asked](const std::string& nvmeController, tavrick_nvme_smart& log) {
        // Noted before the check, so refused controllers appear in the list too.
        if (asked) asked->push_back(nvmeController);
        if (std::find(controllers.begin(), controllers.end(), nvmeController) == controllers.end()) return false;
        log = fixtureLog();
        return true;
    };
}

void nvmeController(const TempDir& dir, const std::string& name, const std::string& model,
                const std::vector<std::string>& children) {
    const std::string folder = "/sys/class/nvme/" + name;
    if (!model.empty()) dir.write(folder + "/model", model + "\n");
    // Needed for a controller with neither model nor children, such as nvme4 below, for which no
    // file write would create the folder.
    dir.mkdir(folder);
    for (const auto& child : children) dir.write(folder + "/" + child + "/dev", "259:0\n");
}

} // namespace

TEST(DriveHealthReader, FixtureLaptopDriveFromItsSmartLog) {
    auto drives = DriveHealthReader::read(FileSystemRoot(test::fixturePath("laptop")), logsFor({"nvme0"}));
    ASSERT_EQ(drives.size(), 1u);
    const auto& d = drives[0];
    EXPECT_EQ(d.id, "nvme0n1");
    EXPECT_EQ(d.model, "WDC PC SN730 SDBQNTY-512G-1001");
    EXPECT_DOUBLE_EQ(d.used, 0.05);
    EXPECT_DOUBLE_EQ(d.health(), 0.95);
    EXPECT_DOUBLE_EQ(d.availableSpare, 1.0);
    EXPECT_DOUBLE_EQ(d.spareThreshold, 0.1);
    EXPECT_FALSE(d.hasWarning);
    EXPECT_NEAR(d.temperature.value_or(0), 44.85, 1e-9);
    EXPECT_DOUBLE_EQ(d.bytesRead, 512'000'000.0);
    // One data unit is 1000 blocks of 512 bytes, so 23456789 units are multiplied by 512000.
    EXPECT_DOUBLE_EQ(d.bytesWritten, 23'456'789.0 * 512'000);
    EXPECT_DOUBLE_EQ(d.powerCycles, 1873);
    EXPECT_DOUBLE_EQ(d.powerOnHours, 9321);
    // Too large for a 64-bit integer, but a power of two, which a double holds exactly.
    EXPECT_DOUBLE_EQ(d.unsafeShutdowns, 4722366482869645213696.0); // 2^72
    EXPECT_DOUBLE_EQ(d.mediaErrors, 0);
}

TEST(DriveHealthReader, RecordConversions) {
    tavrick_nvme_smart log{};
    // More than 100 percent is kept as used 1.2, while health stops at 0 instead of reaching -0.2.
    log.percentage_used = 120;
    log.critical_warning = 0x10;
    // Zero means no temperature, so the field stays empty and its JSON key is left out.
    log.temperature = 0;
    auto d = DriveHealthReader::record(log, "disk", std::nullopt);
    EXPECT_DOUBLE_EQ(d.used, 1.2);
    EXPECT_DOUBLE_EQ(d.health(), 0.0);
    EXPECT_TRUE(d.hasWarning);
    EXPECT_FALSE(d.temperature);
    Json j = d.toJson();
    EXPECT_FALSE(j.contains("temperature"));
    EXPECT_FALSE(j.contains("model"));
    EXPECT_EQ(DriveHealth::fromJson(j), d);
}

TEST(DriveHealthReader, DrivesWhoseLogFailsAreLeftOutAndIdentitiesStayUnique) {
    TempDir dir;
    nvmeController(dir, "nvme10", "Fast SSD", {"nvme10n1"});
    nvmeController(dir, "nvme2", "  Twin  ", {});
    // nvme3c3n1 does not count as a namespace name, so the drive falls back to its model, as nvme2
    // does. Both trim to "Twin", and the second becomes "Twin#2".
    nvmeController(dir, "nvme3", "Twin", {"nvme3c3n1"});
    nvmeController(dir, "nvme4", "", {});
    nvmeController(dir, "nvme5", "Locked", {"nvme5n2", "nvme5n1"});
    dir.mkdir("/sys/class/nvme/nvme-fabrics");
    std::vector<std::string> asked;
    auto drives = DriveHealthReader::read(FileSystemRoot(dir.path()),
                                          logsFor({"nvme2", "nvme3", "nvme4", "nvme10"}, &asked));
    // Controllers are asked in numeric order, with nvme10 after nvme5, and nvme-fabrics is not
    // asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"nvme2", "nvme3", "nvme4", "nvme5", "nvme10"}));
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].id, "Twin");
    EXPECT_EQ(drives[0].model, "Twin");
    EXPECT_EQ(drives[1].id, "Twin#2");
    EXPECT_EQ(drives[2].id, "disk");
    EXPECT_FALSE(drives[2].model);
    EXPECT_EQ(drives[3].id, "nvme10n1");
}

TEST(DriveHealthReader, FirstNamespaceNamesTheDrive) {
    TempDir dir;
    // hwmon3 sorts before every namespace here, so taking the first child by name would give the
    // wrong id.
    nvmeController(dir, "nvme0", "SSD", {"nvme0n2", "nvme0n10", "nvme0n1", "hwmon3", "power"});
    auto drives = DriveHealthReader::read(FileSystemRoot(dir.path()), logsFor({"nvme0"}));
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].id, "nvme0n1");
}

TEST(DriveHealthReader, WithoutNVMeThereIsNothing) {
    EXPECT_TRUE(DriveHealthReader::read(FileSystemRoot(TempDir().path())).empty());
    // On this machine: whatever it has, nothing fails.
    for (const auto& d : DriveHealthReader::read(FileSystemRoot())) EXPECT_FALSE(d.id.empty());
}

TEST(DriveHealth, JsonKeysInOrderAndRequiredFields) {
    DriveHealth d;
    d.id = "nvme0n1";
    d.model = "SSD";
    d.temperature = 40.5;
    d.bytesRead = 1e15;
    Json j = d.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "model", "used", "availableSpare", "spareThreshold",
                                              "hasWarning", "temperature", "bytesRead", "bytesWritten",
                                              "powerOnHours", "powerCycles", "unsafeShutdowns", "mediaErrors"}));
    EXPECT_EQ(DriveHealth::fromJson(json::parse(json::write(j))), d);
    for (const char* key : {"id", "used", "hasWarning", "mediaErrors"}) {
        // A fresh copy each time, so exactly one key is missing.
        Json without = j;
        without.erase(key);
        EXPECT_THROW(DriveHealth::fromJson(without), DecodingError) << key;
    }
}
