/*
 * Pins how the battery, disk and volume readings turn into JSON and back, and what they derive
 * from their fields. The tests fill a reading or parse a literal document, then compare the key
 * order, the exact text or the reading decoded again. Encoding and decoding are checked as a pair:
 * absent optional values leave no key, and a document that lacks a required key or holds the wrong
 * kind of value has to throw. The volume tests also cover the arithmetic on sizes and the building
 * of file URLs.
 */
#include "Readings/Power/BatteryReading.h"
#include "Support/Json.h"
#include "Readings/Storage/DiskReading.h"
#include "Readings/Storage/VolumeReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavrick;

namespace {
// Collects the names in the order the object iterates them. Callers compare the whole vector, so a
// moved, missing or extra key fails the test.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Fixes the URL and name so that a test varies only the three sizes. The flags keep their
// defaults.
VolumeReading volume(std::int64_t total, std::int64_t available, std::int64_t free) {
    VolumeReading v;
    v.url = "file:///";
    v.name = "root";
    v.total = total;
    v.available = available;
    v.free = free;
    return v;
}
} // namespace

// The limit is strict: exactly -2.0 W does not count, while -2.5 W does. Missing or NaN watts give
// false, and so does a heavy draw of -30 W when no adapter is connected.
TEST(BatteryReading, DischargingOnAdapterNeedsMoreThanTwoWattsDrawnWithAdapter) {
    struct Case {
        bool external;
        std::optional<double> watts;
        bool expected;
    };
    const Case cases[] = {
        {true, -2.0, false}, {true, -2.5, true}, {true, std::nullopt, false},
        {false, -30.0, false}, {true, std::nan(""), false}, {true, 15.0, false},
    };
    for (const auto& c : cases) {
        BatteryReading b;
        b.externalPower = c.external;
        b.watts = c.watts;
        EXPECT_EQ(b.dischargingOnAdapter(), c.expected) << c.external << " " << c.watts.value_or(0);
    }
}

// Unset optional fields must leave no key at all, not a null, while the required flags are written
// even when false.
TEST(BatteryReading, OnlyRequiredFieldsEncodeToFiveKeysInOrder) {
    BatteryReading b;
    b.charge = 0.5;
    EXPECT_EQ(json::write(b.toJson()),
              R"({"charge":0.5,"isCharging":false,"isFullyCharged":false,"externalPower":false,"lowPowerMode":false})");
}

TEST(BatteryReading, FullReadingRoundTripsWithKeysInDeclarationOrder) {
    BatteryReading b;
    b.charge = 0.76;
    b.health = 0.9;
    b.cycles = 212;
    b.designCapacity = 5000;
    b.maxCapacity = 4500;
    b.temperature = 30.5;
    b.isCharging = true;
    b.externalPower = true;
    b.timeRemaining = 95;
    b.voltage = 12.0;
    b.amperage = 1.5;
    b.watts = 18.0;
    b.adapterWatts = 65;
    b.adapterName = "USB-C";
    b.adapterInputWatts = 40.2;
    b.notChargingReason = 4;
    b.lowPowerMode = true;
    Json j = b.toJson();
    // isFullyCharged is never set above, yet its key has to appear because it is a required field.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"charge", "health", "cycles", "designCapacity", "maxCapacity",
                                                   "temperature", "isCharging", "isFullyCharged", "externalPower",
                                                   "timeRemaining", "voltage", "amperage", "watts", "adapterWatts",
                                                   "adapterName", "adapterInputWatts", "notChargingReason",
                                                   "lowPowerMode"}));
    // The trip goes through text and not only through the Json object, so fractions such as 40.2
    // must survive both writing and parsing.
    EXPECT_EQ(BatteryReading::fromJson(json::parse(json::write(j))), b);
}

TEST(BatteryReading, DecodingFailsWithoutARequiredKeyAndOnWrongKinds) {
    // In order: charge missing, lowPowerMode missing, charge as a string, a fractional cycle
    // count, and null for a required flag. Each document has a single defect, so each throw points
    // to one rule.
    const char* documents[] = {
        R"({"isCharging":false,"isFullyCharged":false,"externalPower":false,"lowPowerMode":false})",
        R"({"charge":1,"isCharging":false,"isFullyCharged":false,"externalPower":false})",
        R"({"charge":"1","isCharging":false,"isFullyCharged":false,"externalPower":false,"lowPowerMode":false})",
        R"({"charge":1,"cycles":1.5,"isCharging":false,"isFullyCharged":false,"externalPower":false,"lowPowerMode":false})",
        R"({"charge":1,"isCharging":null,"isFullyCharged":false,"externalPower":false,"lowPowerMode":false})",
    };
    for (const char* document : documents)
        EXPECT_THROW(BatteryReading::fromJson(json::parse(document)), DecodingError) << document;
    // The tolerant side of decoding: null for an optional field reads as absent, an unknown key is
    // ignored, and the integer 1 is accepted for the floating-point charge.
    auto b = BatteryReading::fromJson(json::parse(
        R"({"charge":1,"health":null,"isCharging":true,"isFullyCharged":false,"externalPower":true,"lowPowerMode":false,"future":1})"));
    EXPECT_EQ(b.charge, 1.0);
    EXPECT_FALSE(b.health);
    EXPECT_TRUE(b.isCharging);
}

TEST(BatteryReading, NonFiniteNumberFailsTheEncoding) {
    BatteryReading b;
    // JSON has no notation for infinity, so toJson itself must throw before any text is written.
    b.watts = std::numeric_limits<double>::infinity();
    EXPECT_THROW(b.toJson(), EncodingError);
}

TEST(DiskReading, LatenciesAreOptionalAndCountersRequired) {
    // The keys stand in output order without spaces, so the encoded text can be compared with this
    // string directly. bytesRead is 2^64 - 1, which neither a signed 64-bit integer nor a double
    // can hold exactly.
    const std::string full =
        R"({"id":"nvme0n1","isExternal":false,"readBytesPerSecond":10,"writeBytesPerSecond":20.5,)"
        R"("readsPerSecond":1,"writesPerSecond":2,"bytesRead":18446744073709551615,"bytesWritten":7})";
    auto d = DiskReading::fromJson(json::parse(full));
    EXPECT_FALSE(d.readLatency);
    EXPECT_FALSE(d.name);
    EXPECT_EQ(d.bytesRead, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json::write(d.toJson()), full);

    Json without = json::parse(full);
    without.erase("bytesRead");
    EXPECT_THROW(DiskReading::fromJson(without), DecodingError);
    Json negative = json::parse(full);
    // Converting -1 to an unsigned counter would wrap to 2^64 - 1, so a negative number has to be
    // rejected.
    negative["bytesWritten"] = -1;
    EXPECT_THROW(DiskReading::fromJson(negative), DecodingError);
}

TEST(DiskReading, KeysComeInDeclarationOrder) {
    DiskReading d;
    d.id = "sda";
    d.name = "Flash Drive";
    d.readLatency = 0.001;
    d.writeLatency = 0.002;
    EXPECT_EQ(keysOf(d.toJson()),
              (std::vector<std::string>{"id", "name", "isExternal", "readBytesPerSecond", "writeBytesPerSecond",
                                        "readsPerSecond", "writesPerSecond", "readLatency", "writeLatency",
                                        "bytesRead", "bytesWritten"}));
    EXPECT_EQ(DiskReading::fromJson(d.toJson()), d);
}

TEST(VolumeReading, DerivedSpaceValues) {
    struct Case {
        std::int64_t total, available, free;
        std::int64_t used, purgeable;
        double usedFraction;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Used is total minus available, and purgeable is available minus free, both never below 0.
    // The first row gives 1000 - 250 = 750, 250 - 100 = 150 and 750 / 1000 = 0.75. In the last row
    // used is -5 + 10 = 5, but the fraction stays 0 because the total is below 1.
    const Case cases[] = {
        {1000, 250, 100, 750, 150, 0.75},
        {0, 0, 0, 0, 0, 0},          // no capacity
        {1000, 2000, 0, 0, 2000, 0}, // available above total
        {1000, 100, 500, 900, 0, 0.9},
        {max, min, 0, 0, 0, 0},      // overflowing subtraction
        {-5, -10, 0, 5, 0, 0},       // total below 1
    };
    for (const auto& c : cases) {
        auto v = volume(c.total, c.available, c.free);
        EXPECT_EQ(v.used(), c.used) << c.total << " " << c.available;
        EXPECT_EQ(v.purgeable(), c.purgeable) << c.available << " " << c.free;
        EXPECT_DOUBLE_EQ(v.usedFraction(), c.usedFraction) << c.total << " " << c.available;
    }
}

// Two readings of one volume can share an id and still be unequal, so a changed name is noticed
// without the volume counting as another one.
TEST(VolumeReading, IdentityIsTheURLAndEqualityEveryField) {
    auto a = volume(1000, 250, 100);
    auto b = a;
    b.name = "other";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

TEST(VolumeReading, JsonRoundTripAndStrictDecode) {
    VolumeReading v = volume(1000, 250, 100);
    v.url = directoryURL("/media/me/USB STICK");
    v.isEjectable = true;
    EXPECT_EQ(json::write(v.toJson()),
              R"({"url":"file:///media/me/USB%20STICK/","name":"root","total":1000,"available":250,"free":100,)"
              R"("isInternal":false,"isEjectable":true,"isRoot":false})");
    EXPECT_EQ(VolumeReading::fromJson(v.toJson()), v);

    // An empty string, a raw space, and a percent sign without two hex digits after it. Each pass
    // starts from a fresh encoding, so the url is the only thing wrong.
    for (const char* bad : {"", "file:///a b/", "file:///%zz/"}) {
        Json j = v.toJson();
        j["url"] = bad;
        EXPECT_THROW(VolumeReading::fromJson(j), DecodingError) << bad;
    }
    Json j = v.toJson();
    j.erase("isRoot");
    EXPECT_THROW(VolumeReading::fromJson(j), DecodingError);
}

TEST(VolumeReading, DirectoryURLEncodesWhatURLsCannotHold) {
    EXPECT_EQ(directoryURL("/"), "file:///");
    EXPECT_EQ(directoryURL("/home"), "file:///home/");
    // The percent sign has to be escaped as well, or "50%" followed by other characters would read
    // as an escape. Non-ASCII letters are escaped byte by byte in UTF-8, so Ü becomes %C3%9C.
    EXPECT_EQ(directoryURL("/mnt/50%#?"), "file:///mnt/50%25%23%3F/");
    EXPECT_EQ(directoryURL("/media/Ünï"), "file:///media/%C3%9Cn%C3%AF/");
    EXPECT_EQ(directoryURL("/mnt/a\tb\\c"), "file:///mnt/a%09b%5Cc/");
    // Ties the two functions together: what directoryURL builds must pass isURL, here with a tab,
    // a backslash, spaces and quotes in the path.
    EXPECT_TRUE(isURL(directoryURL("/mnt/a\tb\\c \"x\"")));
}
