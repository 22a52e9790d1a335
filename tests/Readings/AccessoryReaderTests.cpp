/*
 * Checks how power source entries and sysfs battery folders become a list of accessories, each
 * with its parts and their charge. Most tests pass JSON entries straight to parse and look at
 * grouping, names, part order, charge and category. Entries that share a key merge into one
 * accessory, and entries of another type are skipped. The sysfs tests call read on a file tree,
 * either a fixture or one written on the spot. A separate test covers the JSON form of
 * AccessoryBattery, which must survive a round trip and refuse bad input.
 */
#include "Readings/Power/AccessoryReader.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tavrick;
using Category = AccessoryBattery::Category;

namespace {

// parse skips entries of other types, so each accessory entry in these tests has to carry this
// one.
Json source(Json fields) {
    fields["Type"] = "Accessory Source";
    return fields;
}

std::vector<std::string> partIds(const AccessoryBattery& a) {
    std::vector<std::string> ids;
    for (const auto& p : a.parts) ids.push_back(p.id);
    return ids;
}

} // namespace

TEST(AccessoryReader, HeadphonesMergeBudsAndCaseInAnyOrder) {
    const Json left = source({{"Name", "Buds"}, {"Group Identifier", "G"}, {"Accessory Category", "Headphones"},
                              {"Part Identifier", "Left"}, {"Current Capacity", 80}, {"Is Charging", true}});
    const Json right = source({{"Name", "Buds"}, {"Group Identifier", "G"}, {"Accessory Category", "Headphones"},
                               {"Part Identifier", "Right"}, {"Current Capacity", 70}});
    const Json box = source({{"Name", "Buds Case"}, {"Group Identifier", "G"},
                             {"Accessory Category", "Audio Battery Case"}, {"Part Identifier", "Case"},
                             {"Current Capacity", 50}});
    // The case comes last, first and in the middle. Its own name is "Buds Case", so the group's
    // name must not depend on which entry arrives first.
    const std::vector<std::vector<Json>> orders = {{left, right, box}, {box, right, left}, {right, box, left}};
    for (const auto& order : orders) {
        auto list = AccessoryReader::parse(order);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, "G");
        EXPECT_EQ(list[0].name, "Buds");
        EXPECT_EQ(list[0].category, Category::headphones);
        EXPECT_EQ(partIds(list[0]), (std::vector<std::string>{"Left", "Case", "Right"}));
    }
    auto list = AccessoryReader::parse({left});
    EXPECT_TRUE(list[0].parts[0].isCharging);
    // The entry has no maximum, so 100 is assumed and 80 becomes 0.8.
    EXPECT_DOUBLE_EQ(list[0].parts[0].charge, 0.8);
}

TEST(AccessoryReader, CaseNamesAndBudsWithoutName) {
    auto alone = AccessoryReader::parse({source({{"Name", "Case"}, {"Part Identifier", "Case"}})});
    // No category is given, so the part identifier alone makes this headphones. The name stays
    // whole, whereas "Pods Case" below loses its ending.
    EXPECT_EQ(alone[0].name, "Case");
    EXPECT_EQ(alone[0].category, Category::headphones);
    auto suffixed = AccessoryReader::parse({source({{"Name", "Pods Case"}, {"Part Identifier", "Case"}})});
    EXPECT_EQ(suffixed[0].name, "Pods");

    // The case names the group first; a bud without a name then empties it.
    auto list = AccessoryReader::parse({
        source({{"Name", "Pods Case"}, {"Group Identifier", "G"}, {"Part Identifier", "Case"}}),
        source({{"Group Identifier", "G"}, {"Part Identifier", "Left"}, {"Accessory Category", "Headset"}}),
    });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[0].category, Category::headphones);
}

TEST(AccessoryReader, CombinedPartsAreOrderedLeftCaseRight) {
    auto list = AccessoryReader::parse({source({
        {"Name", "Pods"},
        {"Combined Parts", Json::array({Json{{"Part Identifier", "Right"}, {"Current Capacity", 10}},
                                        Json{{"Part Identifier", "Extra"}, {"Current Capacity", 20}},
                                        Json{{"Part Identifier", "Left"}, {"Current Capacity", 30}},
                                        Json{{"Part Identifier", "Case"}, {"Current Capacity", 40}}})},
    })});
    ASSERT_EQ(list.size(), 1u);
    // The three known parts come in a fixed order whatever their place in the array, and Extra,
    // which is none of them, goes after them.
    EXPECT_EQ(partIds(list[0]), (std::vector<std::string>{"Left", "Case", "Right", "Extra"}));
    auto empty = AccessoryReader::parse(
        {source({{"Name", "X"}, {"Combined Parts", Json::array()}, {"Current Capacity", 5}})});
    // An empty array still counts as given: the entry's own capacity of 5 does not become a Main
    // part in its place.
    EXPECT_TRUE(empty[0].parts.empty());
}

TEST(AccessoryReader, ChargeFractionRules) {
    struct Case {
        Json current, max;
        double expected;
    };
    // The charge is current divided by maximum, held between 0 and 1: 3 of 4 gives 0.75, 120 of
    // 100 is cut to 1 and -20 is raised to 0. A maximum that is absent or is text counts as 100,
    // so 40 gives 0.4. A maximum of 0 must still give a usable number, here 1.
    const Case cases[] = {
        {120, 100, 1.0}, {1, 0, 1.0}, {40, Json(), 0.4}, {40, "100", 0.4}, {3, 4, 0.75}, {-20, 100, 0.0},
    };
    for (const auto& c : cases) {
        Json d = source({{"Name", "Mouse"}, {"Current Capacity", c.current}});
        // A null in the table stands for a missing key, so the key is left out and not written as
        // null.
        if (!c.max.is_null()) d["Max Capacity"] = c.max;
        auto list = AccessoryReader::parse({d});
        ASSERT_EQ(list[0].parts.size(), 1u) << d.dump();
        EXPECT_DOUBLE_EQ(list[0].parts[0].charge, c.expected) << d.dump();
    }
}

TEST(AccessoryReader, GroupingKeysAndPartsWithoutCapacity) {
    auto list = AccessoryReader::parse({
        source({{"Current Capacity", 10}}),
        source({{"Name", "Keys"}, {"Accessory Identifier", "A1"}, {"Accessory Category", "Keyboard"}}),
        source({{"Current Capacity", 20}}),
        source({{"Name", "Solo"}}),
        Json{{"Type", "InternalBattery"}, {"Name", "Mac"}, {"Current Capacity", 90}},
        Json("not a dictionary"),
    });
    // Six entries give three accessories. The key is an identifier if there is one, otherwise the
    // name, otherwise "?". The two entries with neither therefore merge under "?", although
    // another stands between them, and the list keeps the order in which keys first appeared. The
    // internal battery and the plain text are dropped.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "?");
    EXPECT_EQ(partIds(list[0]), (std::vector<std::string>{"Main", "Main"}));
    EXPECT_EQ(list[1].id, "A1");
    EXPECT_EQ(list[1].category, Category::keyboard);
    // Without a capacity there is no part, but the accessory itself is still listed.
    EXPECT_TRUE(list[1].parts.empty());
    EXPECT_EQ(list[2].id, "Solo");
}

TEST(AccessoryReader, CategoryTexts) {
    const std::pair<const char*, Category> cases[] = {
        {"Headset", Category::headphones}, {"Headphone", Category::headphones}, {"Keyboard", Category::keyboard},
        {"Mouse", Category::mouse},        {"Trackpad", Category::trackpad},    {"Gamepad", Category::gamepad},
        {"Game Controller", Category::gamepad}, {"gamepad", Category::other},   {"", Category::other},
    };
    // Letter case matters: "Gamepad" is known and "gamepad" is not. Text that is not recognised
    // gives other and is no error.
    for (const auto& [text, category] : cases) EXPECT_EQ(AccessoryReader::category(text), category) << text;
}

TEST(AccessoryBattery, JsonRoundTripAndUnknownCategory) {
    AccessoryBattery a;
    a.id = "G";
    a.name = "Pods";
    a.category = Category::headphones;
    a.parts = {{"Left", 0.5, true}, {"Case", 1, false}};
    // The comparison is of the exact text, so it fixes the order of the keys too, and a whole
    // charge is written as 1 without a decimal point.
    EXPECT_EQ(json::write(a.toJson()),
              R"({"id":"G","name":"Pods","category":"headphones","parts":[{"id":"Left","charge":0.5,"isCharging":true},)"
              R"({"id":"Case","charge":1,"isCharging":false}]})");
    EXPECT_EQ(AccessoryBattery::fromJson(a.toJson()), a);
    Json bad = a.toJson();
    // Decoding is stricter than category(): a word it does not know throws here and does not turn
    // into other.
    bad["category"] = "speaker";
    EXPECT_THROW(AccessoryBattery::fromJson(bad), DecodingError);
    Json missing = a.toJson();
    missing["parts"][0].erase("isCharging");
    EXPECT_THROW(AccessoryBattery::fromJson(missing), DecodingError);
}

TEST(AccessoryReader, DeviceBatteriesFromSysfs) {
    auto list = AccessoryReader(FileSystemRoot(test::fixturePath("laptop"))).read();
    ASSERT_EQ(list.size(), 1u); // the laptop's own battery is not an accessory
    EXPECT_EQ(list[0].id, "hid-e3:2a:11:0f:5c:7d-battery");
    EXPECT_EQ(list[0].name, "MX Anywhere 3 Mouse");
    EXPECT_EQ(list[0].category, Category::mouse);
    ASSERT_EQ(list[0].parts.size(), 1u);
    EXPECT_EQ(list[0].parts[0].id, "Main");
    EXPECT_DOUBLE_EQ(list[0].parts[0].charge, 0.62);
    EXPECT_FALSE(list[0].parts[0].isCharging);
}

TEST(AccessoryReader, SysfsControllerWithSerialAndBadCapacity) {
    test::TempDir dir;
    // The folder's name is the only thing here that tells of a game controller. No model name is
    // written, so the accessory's name stays empty.
    const std::string pad = "/sys/class/power_supply/ps-controller-battery-a0:5a/";
    dir.write(pad + "type", "Battery\n");
    dir.write(pad + "scope", "Device\n");
    dir.write(pad + "serial_number", "a0:5a:5c:00:11:22\n");
    dir.write(pad + "capacity", "130\n");
    dir.write(pad + "status", "Charging\n");
    auto list = AccessoryReader(FileSystemRoot(dir.path())).read();
    ASSERT_EQ(list.size(), 1u);
    // The serial number serves as the id in preference to the folder's name.
    EXPECT_EQ(list[0].id, "a0:5a:5c:00:11:22");
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[0].category, Category::gamepad);
    // parse cuts 120 of 100 down to a full charge, but a sysfs capacity of 130 percent drops the
    // part and leaves the accessory in the list.
    EXPECT_TRUE(list[0].parts.empty()); // an out-of-range capacity is no capacity

    // A tree without a power supply folder gives an empty list and no error. The unnamed TempDir
    // lives to the end of the whole expression, so its folder still exists during the read.
    EXPECT_TRUE(AccessoryReader(FileSystemRoot(test::TempDir().path())).read().empty());
}
