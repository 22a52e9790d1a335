/*
 * Pins down the JSON form of a system reading and how strictly it is decoded. Readings are built
 * in memory, encoded with toJson() and compared as text or by key, then decoded again where the
 * round trip matters. Date and interval are required, while the other parts are optional and leave
 * no key when absent. Bad input in either direction ends in an exception, not in a partial result.
 */
#include "Readings/SystemReading.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

Date at2001(double seconds) { return Date{seconds}; }

TEST(SystemReading, EmptyReadingHasOnlyDateAndInterval) {
    SystemReading reading(at2001(30), 2);
    EXPECT_EQ(json::write(reading.toJson()), R"({"date":30,"interval":2})");
    auto back = SystemReading::fromJson(reading.toJson());
    EXPECT_EQ(back.date, reading.date);
    EXPECT_EQ(back.interval, 2);
    EXPECT_FALSE(back.cpu || back.gpu || back.memory || back.power || back.sensors || back.battery ||
                 back.accessories || back.blockers || back.drives || back.disks || back.volumes || back.network ||
                 back.processes);
}

TEST(SystemReading, PartsFollowDeclarationOrder) {
    SystemReading reading(at2001(-5.5), 1);
    // Network is set before memory on purpose: the order of keys must not depend on the order of
    // assignment.
    reading.network = NetworkReading{};
    reading.memory = MemoryReading{};
    auto keysOf = [](const Json& j) {
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        return keys;
    };
    EXPECT_EQ(keysOf(reading.toJson()), (std::vector<std::string>{"date", "interval", "memory", "network"}));
    reading.cpu = CPUReading{};
    // This case also rules out alphabetical order, in which cpu would come before date.
    EXPECT_EQ(keysOf(reading.toJson()), (std::vector<std::string>{"date", "interval", "cpu", "memory", "network"}));
    EXPECT_EQ(reading.toJson()["date"], -5.5);
}

TEST(SystemReading, EmptyListDiffersFromAbsentList) {
    SystemReading reading(at2001(0), 1);
    // An empty list says the disks were read and none found, an absent one that they were not
    // read. Both must survive the round trip.
    reading.disks = std::vector<DiskReading>{};
    EXPECT_EQ(json::write(reading.toJson()), R"({"date":0,"interval":1,"disks":[]})");
    auto back = SystemReading::fromJson(reading.toJson());
    ASSERT_TRUE(back.disks);
    EXPECT_TRUE(back.disks->empty());
    EXPECT_FALSE(back.volumes);
}

TEST(SystemReading, DecodingIsAllOrNothing) {
    struct Case {
        const char* document;
        bool ok;
    };
    // A null part counts as absent and an unknown key is ignored. A part of the wrong type, or one
    // bad element in a list, fails the whole document.
    const Case cases[] = {
        {R"({"date":1,"interval":2})", true},
        {R"({"date":1,"interval":2,"cpu":null})", true},
        {R"({"date":1,"interval":2,"thermalCamera":{"x":1}})", true},
        {R"({"date":1})", false},
        {R"({"date":1,"interval":null})", false},
        {R"({"interval":1})", false},
        {R"({"date":"yesterday","interval":1})", false},
        {R"({"date":1,"interval":2,"disks":{}})", false},
        {R"({"date":1,"interval":2,"memory":[]})", false},
        {R"({"date":1,"interval":2,"volumes":[{},5]})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        if (c.ok)
            EXPECT_NO_THROW(SystemReading::fromJson(json::parse(c.document)));
        else
            EXPECT_THROW(SystemReading::fromJson(json::parse(c.document)), DecodingError);
    }
}

TEST(SystemReading, NonFiniteIntervalFailsTheWholeEncode) {
    SystemReading reading(at2001(0), std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(reading.toJson(), EncodingError);
    // Made valid again so that the second throw can come from the infinite date alone.
    reading.interval = 1;
    reading.date = at2001(std::numeric_limits<double>::infinity());
    EXPECT_THROW(reading.toJson(), EncodingError);
}

TEST(SystemReading, MalformedTextFromOutsideIsRejectedNotCrashed) {
    // Empty, cut off, not UTF-8, and a number too large for a double. Parsing sits inside the
    // expectation, so the error may come from either step but has to be a DecodingError.
    for (const char* text : {"", "{\"date\":1,\"interval\":", "\xff\xfe", "{\"date\":1e999,\"interval\":1}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SystemReading::fromJson(json::parse(text)), DecodingError);
    }
}

} // namespace
} // namespace tavrick
