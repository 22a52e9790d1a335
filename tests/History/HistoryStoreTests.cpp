/*
 * Checks how saved history is loaded, decoded, trimmed and written back as JSON. Loading yields
 * plain content, and History and CulpritHistory apply the age rules when that content is restored
 * against a fixed present moment. A missing, damaged or oversized file loads as empty content
 * instead of raising an error. A round trip ties encoding to decoding, so a format change on one
 * side alone shows up.
 */
#include "History/History.h"
#include "History/HistoryStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace tavrick {
namespace {

// 2024-03-02 00:00:00 UTC.
const Date now{731030400};

// Loading and trimming are separate steps: load returns four cpuUser points, and restore cuts them
// to the two dated 86370 and 30 seconds before now.
TEST(HistoryStore, RestoresTheLastDayFromALegacyFile) {
    auto content = HistoryStore::load(test::fixturePath("history/legacy-history.json"));
    ASSERT_EQ(content.minutes.size(), 5u);
    // The first entry of a series wins.
    EXPECT_EQ(content.minutes.at(Metric::cpuUser()).size(), 4u);

    History history;
    history.restore(content.minutes, now);
    // Older than a day and later than now are dropped.
    EXPECT_EQ(history.minuteSeries(Metric::cpuUser()),
              (std::vector<HistoryPoint>{{Date{730944030}, 0.25}, {Date{731030370}, 0.5}}));
    // A swap value between 0 and 1 is dropped; 0 stays.
    EXPECT_EQ(history.minuteSeries(Metric::swapUsed()),
              (std::vector<HistoryPoint>{{Date{731030340}, 0}, {Date{731030370}, 1048576}}));
    EXPECT_EQ(history.minuteSeries(Metric::cluster("P")).size(), 2u);
    EXPECT_EQ(history.minuteSeries(Metric::temperature(SensorGroup::cpu)),
              (std::vector<HistoryPoint>{{Date{731030370.5}, 48.25}}));
    EXPECT_TRUE(history.minutes().contains(Metric::accessoryCharge("Buds", "Left")));
    EXPECT_EQ(history.recent(Metric::cpuUser(), 3600, now), (std::vector<HistoryPoint>{{Date{731030370}, 0.5}}));

    CulpritHistory culprits;
    // Culprits carry only a name and a figure, so the paths are handed over separately and looked
    // up by that name.
    culprits.restore(content.culprits, content.paths, now);
    ASSERT_EQ(culprits.minutes().size(), 1u);
    EXPECT_EQ(culprits.minutes()[0].cpu, (std::vector<Culprit>{{"Compiler", 3.5}, {"Mail", 0.25}}));
    EXPECT_EQ(culprits.minutes()[0].memory, (std::vector<Culprit>{{"Browser", 2147483648.0}}));
    EXPECT_EQ(culprits.paths().at("Mail"), "/usr/share/applications/mail.desktop");
}

TEST(HistoryStore, MissingOrBrokenFileLoadsEmpty) {
    test::TempDir dir;
    // The first file is never written, the second stops in the middle of an entry and the third
    // has zero bytes.
    for (const auto& file : {dir.path() / "none.json", dir.write("broken.json", "{\"series\":[{\"metric\""),
                             dir.write("empty.json", "")}) {
        auto content = HistoryStore::load(file);
        EXPECT_TRUE(content.minutes.empty());
        EXPECT_TRUE(content.culprits.empty());
        EXPECT_TRUE(content.paths.empty());
    }
}

TEST(HistoryStore, DefaultLocationIsInTheUsersDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    std::string old = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    // A failed EXPECT lets the test go on, so the variable is put back for later tests in the same
    // process.
    EXPECT_EQ(HistoryStore::url(), std::filesystem::path("/data/home/Tavrick/history.json"));
    if (saved) ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

TEST(HistoryStore, DecodeAcceptsOnlyWholeDocuments) {
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    // One bad entry, point, culprit or path rejects the whole document instead of being skipped.
    // Only series is required: culprits and paths may be null or left out, and unknown members are
    // ignored.
    const std::vector<Case> cases = {
        {"series only", R"({"series":[]})", true},
        {"null culprits and paths", R"({"series":[],"culprits":null,"paths":null})", true},
        {"unknown members", R"({"series":[],"other":{"x":1}})", true},
        {"no series", R"({"culprits":[],"paths":{}})", false},
        {"null series", R"({"series":null})", false},
        {"series not an array", R"({"series":{}})", false},
        {"not an object", R"([])", false},
        {"not JSON", "series", false},
        {"entry without points", R"({"series":[{"metric":{"gpu":{}}}]})", false},
        {"entry without metric", R"({"series":[{"points":[]}]})", false},
        {"metric with two cases", R"({"series":[{"metric":{"gpu":{},"cpuUser":{}},"points":[]}]})", false},
        {"metric with a wrong enum text", R"({"series":[{"metric":{"temperature":{"_0":"hot"}},"points":[]}]})", false},
        {"point without value", R"({"series":[{"metric":{"gpu":{}},"points":[{"date":1}]}]})", false},
        {"point value a text", R"({"series":[{"metric":{"gpu":{}},"points":[{"date":1,"value":"1"}]}]})", false},
        {"point value NaN", R"({"series":[{"metric":{"gpu":{}},"points":[{"date":1,"value":NaN}]}]})", false},
        {"huge number", R"({"series":[{"metric":{"gpu":{}},"points":[{"date":1,"value":1e999}]}]})", false},
        {"bad culprit", R"({"series":[],"culprits":[{"d":1}]})", false},
        {"path not a text", R"({"series":[],"paths":{"a":1}})", false},
        {"nested too deeply", std::string(100, '[') + std::string(100, ']'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryStore::decode(c.json).has_value(), c.decodes);
    }
}

TEST(HistoryStore, DocumentsLargerThanTheLimitAreRefusedUnread) {
    std::string document = R"({"series":[{"metric":{"gpu":{}},"points":[)";
    for (int i = 0; i < 100; ++i) document += R"({"date":1,"value":1},)";
    document += R"({"date":1,"value":1}]}]})";
    // The limit is inclusive: a document of exactly that many bytes decodes, and a limit one byte
    // smaller refuses the same text.
    EXPECT_TRUE(HistoryStore::decode(document, document.size()));
    EXPECT_FALSE(HistoryStore::decode(document, document.size() - 1));
    // The file reader applies the limit before reading.
    test::TempDir dir;
    auto file = dir.path() / "huge.json";
    {
        std::ofstream out(file);
        out << R"({"series":[)";
    }
    // Growing the file pads it with null bytes, giving a size one byte past the limit without
    // building such a text in memory.
    std::filesystem::resize_file(file, HistoryStore::maxBytes + 1);
    EXPECT_TRUE(HistoryStore::load(file).minutes.empty());
}

TEST(HistoryStore, EncodeRoundTrips) {
    CulpritHistory empty;
    EXPECT_EQ(HistoryStore::encode({}, empty), R"({"series":[],"culprits":[],"paths":{}})");

    // The values cover what a round trip could lose: a fractional date, a value of 1e12, non-ASCII
    // UTF-8 bytes in a path, a negative fan number and a series without points, which must not
    // vanish.
    std::map<Metric, std::vector<HistoryPoint>> minutes = {
        {Metric::cpuUser(), {{Date{60.5}, 0.25}, {Date{120}, 1}}},
        {Metric::volumeTotal("/media/\xC3\xA9t\xC3\xA9"), {{Date{60}, 1e12}}},
        {Metric::fan(-1), {}},
    };
    CulpritHistory culprits;
    MinuteCulprits minute(Date{60});
    minute.disk = {{"Backup", 1.5e6}};
    culprits.append(minute, {{"Backup", "/usr/bin/backup"}});

    auto bytes = HistoryStore::encode(minutes, culprits);
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    auto decoded = HistoryStore::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->minutes, minutes);
    EXPECT_EQ(decoded->culprits, culprits.minutes());
    EXPECT_EQ(decoded->paths, culprits.paths());

    // JSON has no form for NaN, so encoding throws instead of writing a document that decode would
    // refuse.
    std::map<Metric, std::vector<HistoryPoint>> bad = {{Metric::gpu(), {{Date{1}, NAN}}}};
    EXPECT_THROW(HistoryStore::encode(bad, empty), EncodingError);
}

} // namespace
} // namespace tavrick
