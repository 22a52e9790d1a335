#include "Remote/WatcherVisitLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrick {
namespace {

// A watcher's connect (+) or leave (-) from an address, or the clock moving
// on (> seconds), or the summaries due being written (!).
struct Step {
    char what;
    std::string address;
    double seconds = 0;
};

struct VisitCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
};

TEST(WatcherVisitLog, AtMostOneLineAMinuteForEachAddress) {
    const std::string a = "192.168.1.20";
    const std::string b = "fe80::1";
    const VisitCase cases[] = {
        {"a quiet watcher's coming and going are written as they happen",
         {{'+', a}, {'>', "", 300}, {'-', a}},
         {"Watcher 1 connected from 192.168.1.20", "Watcher 2 left (192.168.1.20)"}},
        {"a loop of visits is one line, then one summary once the minute is over",
         {{'+', a},
          {'-', a},
          {'+', a},
          {'-', a},
          {'+', a},
          {'!', ""},
          {'>', "", 59},
          {'!', ""},
          {'>', "", 1},
          {'!', ""}},
         {"Watcher 1 connected from 192.168.1.20",
          "Watchers from 192.168.1.20: 2 connected and 2 left since the last line about them"}},
        {"one visit counted within the minute is written as itself",
         {{'+', a}, {'-', a}, {'>', "", 60}, {'!', ""}},
         {"Watcher 1 connected from 192.168.1.20", "Watcher 2 left (192.168.1.20)"}},
        {"a visit after the minute carries what was counted",
         {{'+', a}, {'-', a}, {'+', a}, {'>', "", 61}, {'-', a}},
         {"Watcher 1 connected from 192.168.1.20",
          "Watchers from 192.168.1.20: 1 connected and 2 left since the last line about them"}},
        {"each address has its own minute",
         {{'+', a}, {'+', b}, {'+', a}, {'+', b}, {'>', "", 60}, {'!', ""}},
         {"Watcher 1 connected from 192.168.1.20", "Watcher 2 connected from fe80::1",
          "Watcher 3 connected from 192.168.1.20", "Watcher 4 connected from fe80::1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        std::vector<std::string> lines;
        WatcherVisitLog log(clock, [&](const std::string& line) { lines.push_back(line); });
        std::int64_t id = 0;
        for (const Step& step : c.steps) {
            switch (step.what) {
            case '+':
                log.connected(++id, step.address);
                break;
            case '-':
                log.left(++id, step.address);
                break;
            case '>':
                clock->advance(step.seconds);
                break;
            case '!':
                log.flush();
                break;
            }
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(WatcherVisitLog, TellsWhenTheNextSummaryIsDueAndWritesAllWhenAsked) {
    auto clock = std::make_shared<ManualClock>(1000.0);
    std::vector<std::string> lines;
    WatcherVisitLog log(clock, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(log.flush(), std::nullopt);
    log.connected(1, "10.0.0.2");
    EXPECT_EQ(log.flush(), std::nullopt);
    clock->advance(20);
    log.left(1, "10.0.0.2");
    EXPECT_EQ(log.flush(), std::optional<double>(1060.0));
    EXPECT_EQ(lines.size(), 1u);
    // Stopping writes what is counted, whenever it is.
    log.flush(true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Watcher 1 left (10.0.0.2)");
    EXPECT_EQ(log.flush(), std::nullopt);
}

} // namespace
} // namespace tavrick
