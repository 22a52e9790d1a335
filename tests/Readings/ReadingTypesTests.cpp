// The CPU, GPU, memory and power parts of a reading: derived values and JSON.

#include "Readings/CPU/CPUReading.h"
#include "Support/Json.h"
#include "Readings/GPU/GPUReading.h"
#include "Readings/Memory/MemoryReading.h"
#include "Readings/Power/PowerReading.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

Json parse(const char* text) { return json::parse(text); }

TEST(MemoryPressure, OnlyTheKernelLevelsExistAndOrderByRawValue) {
    EXPECT_EQ(memoryPressureFromRaw(1), MemoryPressure::normal);
    EXPECT_EQ(memoryPressureFromRaw(4), MemoryPressure::critical);
    // The levels are 1, 2 and 4, so 3 lies within their range and must still be refused.
    for (int raw : {0, 3, 5, -1}) EXPECT_FALSE(memoryPressureFromRaw(raw)) << raw;
    EXPECT_LT(MemoryPressure::normal, MemoryPressure::warning);
    EXPECT_LT(MemoryPressure::warning, MemoryPressure::critical);
    EXPECT_FALSE(MemoryPressure::critical < MemoryPressure::critical);
    EXPECT_EQ(displayName(MemoryPressure::warning), "Warning");
    EXPECT_EQ(json::decode<MemoryPressure>(Json(2)), MemoryPressure::warning);
    EXPECT_THROW(json::decode<MemoryPressure>(Json(3)), DecodingError);
    // Only the number is accepted in JSON, not the level's name.
    EXPECT_THROW(json::decode<MemoryPressure>(Json("warning")), DecodingError);
}

TEST(MemoryReading, DerivedValuesAndFirstReadJson) {
    MemoryReading r;
    r.used = 12ull << 30;
    // Without a total the fraction is 0, which keeps a division by zero out of the result.
    EXPECT_EQ(r.usedFraction(), 0); // no total
    r.total = 16ull << 30;
    EXPECT_DOUBLE_EQ(r.usedFraction(), 0.75);
    // This fraction is absent, not 0, until available is known; 0.25 available then gives 0.75.
    EXPECT_FALSE(r.pressureFraction());
    r.available = 0.25;
    EXPECT_DOUBLE_EQ(*r.pressureFraction(), 0.75);

    // A first read has no rates: the seven amounts are always written, the
    // rates not at all.
    std::string text = json::write(r.toJson());
    // The rate keys share this suffix, so one search covers them all.
    EXPECT_EQ(text.find("PerSecond"), std::string::npos);
    for (const char* key : {"\"total\"", "\"used\"", "\"app\"", "\"wired\"", "\"compressed\"", "\"cachedFiles\"",
                            "\"free\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    r.pressure = MemoryPressure::critical;
    r.swapInsPerSecond = 2.5;
    EXPECT_EQ(MemoryReading::fromJson(r.toJson()), r);
}

TEST(EnergyCounters, JsonCasesAndEquality) {
    // A case is an object with the case name as its single key and its values in an object below
    // it.
    EXPECT_EQ(json::write(EnergyCounters::frozen(12.5).toJson()), R"({"frozen":{"seconds":12.5}})");
    EXPECT_EQ(EnergyCounters::fromJson(EnergyCounters::frozen(12.5).toJson()), EnergyCounters::frozen(12.5));
    EXPECT_NE(EnergyCounters::frozen(12.5), EnergyCounters::frozen(13));
    EXPECT_EQ(EnergyCounters::moving(), EnergyCounters::moving());
    // Two cases at once and one unknown case must both end in the same message. The try block is
    // there because EXPECT_THROW checks the type of an exception but not its text, and ADD_FAILURE
    // reports a decode that did not throw.
    for (const char* bad : {R"({"moving":{},"frozen":{"seconds":1}})", R"({"other":{}})"}) {
        try {
            EnergyCounters::fromJson(parse(bad));
            ADD_FAILURE() << bad;
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), json::invalidCaseCount);
        }
    }
    // The value under a case name has to be an object, even for a case that carries no values.
    EXPECT_THROW(EnergyCounters::fromJson(parse(R"({"moving":1})")), DecodingError);
}

TEST(PowerReading, JsonWritesRailsAsPairsAndAlwaysCountersAndDies) {
    PowerReading r;
    r.counters = EnergyCounters::unavailable();
    EXPECT_EQ(json::write(r.toJson()), R"({"rails":[],"counters":{"unavailable":{}},"dies":[]})");
    r.rails[PowerRail::fabric] = 1.5;
    r.dies.push_back(DiePower{1, 2.0, std::nullopt, 0.5});
    Json j = r.toJson();
    // The map becomes one flat list of key, value, key, value. A reader therefore has to refuse an
    // odd length, as with the lone "media" below, and a rail name it does not know.
    EXPECT_EQ(j["rails"], parse(R"(["fabric",1.5])"));
    EXPECT_EQ(PowerReading::fromJson(j), r);
    j["rails"] = parse(R"(["fabric",1.5,"media"])");
    EXPECT_THROW(PowerReading::fromJson(j), DecodingError);
    j["rails"] = parse(R"(["nope",1])");
    EXPECT_THROW(PowerReading::fromJson(j), DecodingError);
}

// Place and die count from zero but are shown from one. The place appears only from the second
// cluster on, and the die only when there are several: place 1 on die 1 of 2 gives "Performance 2
// (die 2)".
TEST(CPUReading, DisplayNamesFrequenciesAndLookup) {
    struct Case {
        CoreTier tier;
        std::int64_t place, die, dies;
        const char* expected;
    } cases[] = {
        {CoreTier::performance, 0, 0, 1, "Performance"},
        {CoreTier::performance, 1, 0, 1, "Performance 2"},
        {CoreTier::performance, 1, 1, 2, "Performance 2 (die 2)"},
        {CoreTier::efficiency, 0, 0, 2, "Efficiency (die 1)"},
        {CoreTier::superCore, 0, 0, 1, "Super"},
        {CoreTier::other, 2, 0, 1, "Other 3"},
    };
    for (const auto& c : cases) {
        ClusterReading r;
        r.tier = c.tier;
        r.place = c.place;
        r.die = c.die;
        r.dies = c.dies;
        EXPECT_EQ(r.displayName(), c.expected);
    }
    ClusterReading r;
    EXPECT_FALSE(r.mhz());
    // The requested frequency is only a fallback: once a delivered one is known, 900 replaces
    // 1000.
    r.requestedMHz = 1000;
    EXPECT_EQ(r.mhz(), 1000);
    r.deliveredMHz = 900;
    EXPECT_EQ(r.mhz(), 900);

    CPUReading reading;
    r.name = "PCPU";
    reading.clusters = {r};
    EXPECT_TRUE(reading.cluster("PCPU"));
    // Lookup by name is case-sensitive.
    EXPECT_FALSE(reading.cluster("pcpu"));
}

TEST(CPUReading, JsonRoundTripAndRequiredKeys) {
    CPUReading reading;
    reading.user = 0.25;
    reading.cores = {CoreUsage{3, std::nullopt, CoreTier::other, 0.5, 0.25}};
    ClusterReading c;
    c.name = "ECPU";
    c.tier = CoreTier::efficiency;
    c.cores = 4;
    c.usage = 0.5;
    reading.clusters = {c};
    Json j = reading.toJson();
    EXPECT_EQ(j["load"], Json::array()); // empty, written
    // An unset optional value loses its key, whereas an empty list keeps it.
    EXPECT_FALSE(j.contains("uptime"));
    EXPECT_EQ(CPUReading::fromJson(j), reading);

    Json cluster = j["clusters"][0];
    // Watts may be missing from a cluster, but place may not, even when its value is 0.
    cluster.erase("watts");
    EXPECT_NO_THROW(ClusterReading::fromJson(cluster));
    cluster.erase("place");
    EXPECT_THROW(ClusterReading::fromJson(cluster), DecodingError);
}

TEST(GPUReading, EmptyRecordIsAnEmptyObjectAndLargeMemoryStaysExact) {
    GPUReading empty;
    EXPECT_EQ(json::write(empty.toJson()), "{}");
    EXPECT_EQ(GPUReading::fromJson(parse("{}")), empty);
    GPUReading r;
    // 2^53 + 1 is the first whole number a double cannot hold. Going through text as well shows
    // that both the writer and the parser keep it as an integer.
    r.memoryUsed = (1ull << 53) + 1;
    auto back = GPUReading::fromJson(json::parse(json::write(r.toJson())));
    EXPECT_EQ(back.memoryUsed, (1ull << 53) + 1);
}

} // namespace
} // namespace tavrick
