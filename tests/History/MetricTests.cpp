/*
 * Pins down the two text forms of a Metric, the short archive key and the JSON object, and the
 * identity that both must preserve. A shared table pairs metrics with their exact keys; one test
 * takes it through key() and fromKey(), another reuses its metrics for a round trip through
 * toJson() and fromJson(). Further tables hold unusual and malformed input with the result or
 * error text it must give. Core metrics stand apart: they have JSON but no key, so they are added
 * by hand where JSON is tested.
 */
#include "History/Metric.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace tavrick {
namespace {

// A metric beside the exact text its key() must return. Keys name days' stored values, so a
// changed text here would mean that keys written earlier no longer match.
struct KeyCase {
    Metric metric;
    const char* key;
};

// Includes payloads that are easy to get wrong: a negative fan, the smallest 64-bit integer, a tab
// between the two parts of an accessory, and a volume path that contains the separator itself.
std::vector<KeyCase> everyArchivedCase() {
    return {
        {Metric::cpuUser(), "cpu.user"},
        {Metric::cpuSystem(), "cpu.system"},
        {Metric::cluster("P-Cluster"), "cluster:P-Cluster"},
        {Metric::clusterFrequency("E"), "cluster.mhz:E"},
        {Metric::gpu(), "gpu"},
        {Metric::memoryPressure(), "memory.pressure"},
        {Metric::memoryUsed(), "memory.used"},
        {Metric::swapUsed(), "swap.used"},
        {Metric::networkIn(), "net.in"},
        {Metric::networkOut(), "net.out"},
        {Metric::diskRead(), "disk.read"},
        {Metric::diskWrite(), "disk.write"},
        {Metric::systemPower(), "power.system"},
        {Metric::socPower(), "power.soc"},
        {Metric::cpuPower(), "power.cpu"},
        {Metric::gpuPower(), "power.gpu"},
        {Metric::anePower(), "power.ane"},
        {Metric::batteryPower(), "battery.power"},
        {Metric::batteryCharge(), "battery.charge"},
        {Metric::batteryPlugged(), "battery.plugged"},
        {Metric::temperature(SensorGroup::cpu), "temp:cpu"},
        {Metric::temperature(SensorGroup::gpu), "temp:gpu"},
        {Metric::temperature(SensorGroup::memory), "temp:memory"},
        {Metric::temperature(SensorGroup::storage), "temp:storage"},
        {Metric::temperature(SensorGroup::battery), "temp:battery"},
        {Metric::temperature(SensorGroup::other), "temp:other"},
        {Metric::fan(0), "fan:0"},
        {Metric::fan(-12), "fan:-12"},
        {Metric::fan(std::numeric_limits<std::int64_t>::min()), "fan:-9223372036854775808"},
        {Metric::routerLatency(), "ping.router"},
        {Metric::internetLatency(), "ping.internet"},
        {Metric::routerLoss(), "loss.router"},
        {Metric::internetLoss(), "loss.internet"},
        {Metric::batteryHealth(), "battery.health"},
        {Metric::batteryCycles(), "battery.cycles"},
        {Metric::batteryCapacity(), "battery.capacity"},
        {Metric::accessoryCharge("Keyboard", "Case"), "accessory:Keyboard\tCase"},
        {Metric::volumeAvailable("/"), "volume.available:/"},
        {Metric::volumeTotal("/media/usb:1"), "volume.total:/media/usb:1"},
    };
}

TEST(Metric, KeysOfEveryCaseReadBackAsTheSameMetric) {
    for (const auto& [metric, key] : everyArchivedCase()) {
        SCOPED_TRACE(key);
        // Compared as an optional, so a metric without a key fails here instead of being
        // dereferenced.
        ASSERT_EQ(metric.key(), std::optional<std::string>(key));
        auto parsed = Metric::fromKey(key);
        // Must stop the test, since the next line dereferences the result.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, metric);
    }
}

// key() returns an empty optional for both core metrics whatever the number, so callers have to
// check it before use.
TEST(Metric, CoresHaveNoKey) {
    for (std::int64_t core : {std::int64_t{0}, std::int64_t{7}, std::int64_t{-1}}) {
        EXPECT_FALSE(Metric::coreUser(core).key());
        EXPECT_FALSE(Metric::coreSystem(core).key());
    }
}

// Colons before the name are skipped, then the first one ends the name: "::gpu" is gpu, and
// "cluster::a" is the cluster ":a". What follows the name is ignored by metrics without a payload,
// while a cluster or volume needs at least one character. Names are matched exactly, with regard
// to case and spaces.
TEST(Metric, ParsesKeysByTheirRules) {
    struct Case {
        const char* key;
        std::optional<Metric> expected;
    };
    // Fan numbers take one optional sign and leading zeros, and must fit 64 bits:
    // 9223372036854775807 is read, one more is refused. For accessories leading tabs are skipped
    // and the next tab splits, so "Buds\tLeft\tCase" gives "Buds" and "Left\tCase", while "\tCase"
    // is left with one part and is refused.
    const std::vector<Case> cases = {
        {"cluster:", std::nullopt},
        {"cluster", std::nullopt},
        {"cluster:a:b", Metric::cluster("a:b")},
        {"cluster::a", Metric::cluster(":a")},
        {"cpu.user:anything", Metric::cpuUser()},
        {":cpu.user", Metric::cpuUser()},
        {"::gpu", Metric::gpu()},
        {"gpu::", Metric::gpu()},
        {"fan:-3", Metric::fan(-3)},
        {"fan:+4", Metric::fan(4)},
        {"fan:007", Metric::fan(7)},
        {"fan:1.5", std::nullopt},
        {"fan: 1", std::nullopt},
        {"fan:", std::nullopt},
        {"fan:+", std::nullopt},
        {"fan:+-1", std::nullopt},
        {"fan:9223372036854775807", Metric::fan(std::numeric_limits<std::int64_t>::max())},
        {"fan:9223372036854775808", std::nullopt},
        {"fan:-9223372036854775809", std::nullopt},
        {"temp:storage", Metric::temperature(SensorGroup::storage)},
        {"temp:Storage", std::nullopt},
        {"temp:disk", std::nullopt},
        {"accessory:Keyboard", std::nullopt},
        {"accessory:\tCase", std::nullopt},
        {"accessory:Keyboard\t", std::nullopt},
        {"accessory:Buds\tLeft\tCase", Metric::accessoryCharge("Buds", "Left\tCase")},
        {"accessory:\t\tBuds\tLeft", Metric::accessoryCharge("Buds", "Left")},
        {"volume.available:/", Metric::volumeAvailable("/")},
        {"volume.total:", std::nullopt},
        {"", std::nullopt},
        {"cpu.user ", std::nullopt},
        {"CPU.USER", std::nullopt},
        {"coreUser", std::nullopt},
        {"unknown:thing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Metric::fromKey(c.key), c.expected);
    }
}

// The object's single key names the case and its value holds the payload under "_0" and "_1", or
// is empty when there is none. Fan and core numbers are JSON numbers, not strings.
TEST(Metric, JsonIsOneKeyObjectPerCase) {
    struct Case {
        Metric metric;
        const char* json;
    };
    const std::vector<Case> cases = {
        {Metric::cpuUser(), R"({"cpuUser":{}})"},
        {Metric::cluster("P"), R"({"cluster":{"_0":"P"}})"},
        {Metric::clusterFrequency("P"), R"({"clusterFrequency":{"_0":"P"}})"},
        {Metric::temperature(SensorGroup::battery), R"({"temperature":{"_0":"battery"}})"},
        {Metric::fan(-2), R"({"fan":{"_0":-2}})"},
        {Metric::coreUser(3), R"({"coreUser":{"_0":3}})"},
        {Metric::coreSystem(4), R"({"coreSystem":{"_0":4}})"},
        {Metric::accessoryCharge("Buds", "Left"), R"({"accessoryCharge":{"_0":"Buds","_1":"Left"}})"},
        {Metric::volumeAvailable("/home"), R"({"volumeAvailable":{"_0":"/home"}})"},
        {Metric::volumeTotal("/home"), R"({"volumeTotal":{"_0":"/home"}})"},
        {Metric::internetLoss(), R"({"internetLoss":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Compares the written text itself, so spacing and the order of "_0" and "_1" count as
        // well.
        EXPECT_EQ(json::write(c.metric.toJson()), c.json);
        EXPECT_EQ(Metric::fromJson(json::parse(c.json)), c.metric);
    }
}

TEST(Metric, EveryCaseRoundTripsThroughJson) {
    std::vector<Metric> metrics;
    for (const auto& c : everyArchivedCase()) metrics.push_back(c.metric);
    // Core metrics are missing from the shared table because they have no key.
    metrics.push_back(Metric::coreUser(-9));
    // The largest 64-bit integer cannot be held exactly by a double, so this one fails if numbers
    // pass through floating point on the way.
    metrics.push_back(Metric::coreSystem(std::numeric_limits<std::int64_t>::max()));
    for (const auto& metric : metrics) EXPECT_EQ(Metric::fromJson(json::parse(json::write(metric.toJson()))), metric);
}

// Error texts are compared word for word, so rewording a message breaks this test. The path (at
// "_0") appears where a payload is present but unusable, not where it is missing.
TEST(Metric, JsonDecodingFailsWithTheExpectedTexts) {
    struct Case {
        const char* json;
        std::optional<std::string> error; // none: decodes
    };
    // Only known case names count towards the one key. {"other":{}} therefore has none and fails,
    // while "other" beside "gpu" is ignored, even with a number as its value. Unknown keys inside
    // the payload are ignored too.
    const std::vector<Case> cases = {
        {R"({"cpuUser":{},"gpu":{}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"other":{}})", "Invalid number of keys found, expected one."},
        {R"({"gpu":{},"other":1})", std::nullopt},
        {R"({"gpu":{"ignored":true}})", std::nullopt},
        {R"({"gpu":1})", "Expected to decode Dictionary but found a number instead."},
        {R"([])", "Expected to decode Dictionary but found an array instead."},
        {R"({"cluster":{}})", "No value associated with key \"_0\"."},
        {R"({"cluster":{"_0":5}})", "Expected to decode String but found a number instead. (at \"_0\")"},
        {R"({"fan":{"_0":"1"}})", "Expected to decode an integer but found a string instead. (at \"_0\")"},
        {R"({"fan":{"_0":1.5}})", "Expected to decode an integer but found a number instead. (at \"_0\")"},
        {R"({"fan":{"_0":1e300}})", "Parsed JSON number <1e+300> does not fit. (at \"_0\")"},
        {R"({"temperature":{"_0":"disk"}})", "Cannot initialize SensorGroup from invalid String value disk (at \"_0\")"},
        {R"({"accessoryCharge":{"_0":"Buds"}})", "No value associated with key \"_1\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.error) {
            EXPECT_NO_THROW(Metric::fromJson(json::parse(c.json)));
            continue;
        }
        try {
            Metric::fromJson(json::parse(c.json));
            // Reached when decoding succeeds although an error was expected; without it such a
            // case would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            // The expected side is a std::string, so the characters are compared and not two
            // pointers.
            EXPECT_EQ(error.what(), *c.error);
        }
    }
}

// Equality and std::hash have to agree for the set to work. Eight inserts leave seven elements, as
// the second cluster "P" finds the first.
TEST(Metric, PayloadIsPartOfIdentityAndHash) {
    std::unordered_set<Metric> set;
    set.insert(Metric::cluster("P"));
    set.insert(Metric::clusterFrequency("P"));
    // The same two strings swapped: the order of the payload's parts matters.
    set.insert(Metric::accessoryCharge("a", "b"));
    set.insert(Metric::accessoryCharge("b", "a"));
    // The number 1 under three different cases must stay three metrics.
    set.insert(Metric::coreUser(1));
    set.insert(Metric::coreSystem(1));
    set.insert(Metric::fan(1));
    set.insert(Metric::cluster("P"));
    EXPECT_EQ(set.size(), 7u);
    EXPECT_NE(Metric::cluster("P"), Metric::clusterFrequency("P"));
    EXPECT_EQ(Metric::temperature(SensorGroup::gpu).group(), SensorGroup::gpu);
}

} // namespace
} // namespace tavrick
