// A day's history as a watcher reads it: within the link's budget and the
// ceilings of a slice, whatever the sharer packs into it.

#include "History/HistoryStore.h"
#include "Remote/RemoteDay.h"
#include "Remote/RemoteLimits.h"
#include "Support/Json.h"

#include "RemoteSamples.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One series in the JSON form the decoder reads, with points a minute apart whose value is their
// index: three points from the default start are dated 800000030, 800000090 and 800000150, with
// values 0, 1 and 2.
std::string seriesText(const Metric& metric, int points, double first = 800000030) {
    std::string text = "{\"metric\":" + json::write(metric.toJson()) + ",\"points\":[";
    for (int i = 0; i < points; ++i) {
        if (i) text += ',';
        // std::to_string writes a double in fixed notation with six decimals, so a date this large
        // keeps its whole seconds.
        text += "{\"date\":" + std::to_string(first + 60.0 * i) + ",\"value\":" + std::to_string(i) + "}";
    }
    return text + "]}";
}

// The pieces are pasted in verbatim and not checked, so a caller can plant a malformed series or
// an overlong table in an otherwise well-formed day.
std::string dayText(const std::vector<std::string>& series, const std::string& culprits = "[]",
                    const std::string& paths = "{}") {
    std::string text = "{\"series\":[";
    for (std::size_t i = 0; i < series.size(); ++i) text += (i ? "," : "") + series[i];
    return text + "],\"culprits\":" + culprits + ",\"paths\":" + paths + "}";
}

TEST(RemoteDay, ASharersDayReadsAsTheHistoryFileDoes) {
    const std::string text = textOf(test::sampleDayPayload(24));
    const auto day = RemoteWire::decodeDay(text);
    const auto file = HistoryStore::decode(text);
    ASSERT_TRUE(day && file);
    EXPECT_EQ(day->minutes, file->minutes);
    EXPECT_EQ(day->culprits, file->culprits);
    EXPECT_EQ(day->paths, file->paths);
    // Two empty results would compare equal too; the count shows that the sample's series were
    // really read.
    EXPECT_EQ(day->minutes.size(), 24u);
}

TEST(RemoteDay, ADayIsHeldToTheCeilingsOfASlice) {
    std::vector<std::string> series;
    // Fans numbered 64 or more never count; a series named twice keeps its
    // first entry; a series too long keeps its first 3000 points; of a
    // hundred thousand more, the first fill the 512.
    for (int fan = 64; fan < 200; ++fan) series.push_back(seriesText(Metric::fan(fan), 2));
    series.push_back(seriesText(Metric::cpuUser(), 2));
    // The two entries differ in length, 2 points against 5, so the size read back tells which one
    // was kept.
    series.push_back(seriesText(Metric::cpuUser(), 5));
    series.push_back(seriesText(Metric::networkIn(), 3001));
    // These come last, so the CPU and network series already have their places when the volumes
    // start to compete for the rest.
    for (int i = 0; i < 100000; ++i) series.push_back(seriesText(Metric::volumeAvailable("/v/" + std::to_string(i)), 1));

    std::string culprits = "[";
    for (int minute = 0; minute < 1500; ++minute) {
        MinuteCulprits culprit(Date{800000000.0 + 60 * minute});
        // Eight apps a minute is more than a minute keeps, and the control character in each name
        // has to be gone after decoding.
        for (int app = 0; app < 8; ++app) culprit.cpu.push_back(Culprit{"App\x07 " + std::to_string(app), 1});
        culprits += (minute ? "," : "") + json::write(culprit.toJson());
    }
    culprits += "]";
    const std::string paths =
        R"({"App\u0007 1":"/opt/app\n/)" + std::string(2000, 'x') + R"(","Other":"/usr/bin/other"})";

    const auto day = RemoteWire::decodeDay(dayText(series, culprits, paths));
    ASSERT_TRUE(day);
    EXPECT_EQ(day->minutes.size(), RemoteWire::seriesKept);
    EXPECT_FALSE(day->minutes.contains(Metric::fan(64)));
    EXPECT_EQ(day->minutes.at(Metric::cpuUser()).size(), 2u);
    EXPECT_EQ(day->minutes.at(Metric::networkIn()).size(), RemoteWire::pointsKept);
    // CPU and network take two of the 512 places, leaving 510 for volumes 0 to 509. The refused
    // fans and the repeated CPU series must use up none, or volume 509 would be missing.
    EXPECT_TRUE(day->minutes.contains(Metric::volumeAvailable("/v/509")));
    EXPECT_FALSE(day->minutes.contains(Metric::volumeAvailable("/v/510")));

    ASSERT_EQ(day->culprits.size(), RemoteWire::dayCulpritMinutesKept);
    // The minutes were written oldest first, and the cut must leave the first one in place.
    EXPECT_EQ(day->culprits.front().date, Date{800000000.0});
    ASSERT_EQ(day->culprits.front().cpu.size(), 5u);
    EXPECT_EQ(day->culprits.front().cpu[1].name, "App 1");
    // The table is keyed as the names are cut, so each still finds its app;
    // its paths lose their control characters and stop at 1024 scalars.
    ASSERT_EQ(day->paths.size(), 2u);
    EXPECT_EQ(day->paths.at("App 1").size(), 1024u);
    // With the newline gone, "/opt/app/" is nine characters, so the tenth is the first x of the
    // filler.
    EXPECT_EQ(day->paths.at("App 1").substr(0, 10), "/opt/app/x");
    EXPECT_EQ(day->paths.at("Other"), "/usr/bin/other");

    // A table of more than 4000 paths is dropped whole.
    std::string many = "{";
    // Counting from 0 through 4000 makes 4001 entries, one over the ceiling.
    for (int i = 0; i <= 4000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"/p\"";
    many += "}";
    const auto tooMany = RemoteWire::decodeDay(dayText({}, "[]", many));
    // An overfull table costs the day its paths but does not make the whole day unreadable.
    ASSERT_TRUE(tooMany);
    EXPECT_TRUE(tooMany->paths.empty());
}

TEST(RemoteDay, AMalformedOrOversizedDayIsDropped) {
    std::string padding = "[";
    // Each empty list is three bytes of text yet a JSON value of its own, so this makes a million
    // and one values in about 3 MB.
    for (int i = 0; i < 1000000; ++i) padding += "[],";
    padding += "[]]";
    const std::string good = seriesText(Metric::cpuUser(), 3);
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // Culprits and paths may be absent, but series must be a list of well-formed entries: one bad
    // entry drops the day even after good ones, where an overlong series is merely cut.
    const Case cases[] = {
        {"a day", dayText({good}), true},
        {"no culprits or paths", R"({"series":[)" + good + "]}", true},
        {"not JSON", "{\"series\":", false},
        {"series not a list", R"({"series":{}})", false},
        {"no series", R"({"culprits":[]})", false},
        {"a malformed series after good ones", dayText({good, good, R"({"metric":1,"points":[]})"}), false},
        {"culprits not a list", R"({"series":[],"culprits":7})", false},
        {"empty lists as series", R"({"series":[[],[]]})", false},
        {"an unknown key padded with empty lists", R"({"series":[],"pad":)" + padding + "}", false},
        {"a text of 2 MiB", R"({"series":[],"pad":")" + std::string(2u << 20, 'x') + "\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteWire::decodeDay(c.text).has_value(), c.reads);
    }
}

} // namespace
} // namespace tavrick
