#include "Remote/WatcherVisitLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrick {
namespace {

// A watcher's connect (+) or leave (-) from an address, a connection let go
// before it was ready (x), one turned away (r), a change of demand (d), or
// the clock moving on (> seconds), or the summaries due being written (!).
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
        {"connections let go, turned away and changes of demand are counted, never written one by one",
         {{'x', a}, {'r', a}, {'r', a}, {'d', b}, {'d', b}, {'!', ""}, {'>', "", 59}, {'!', ""}, {'>', "", 1}, {'!', ""}},
         {"Watchers from 192.168.1.20: 0 connected and 0 left, 1 let go, 2 turned away since the last line about "
          "them",
          "Watchers from fe80::1: 0 connected and 0 left, 2 changes of what they ask for since the last line about "
          "them"}},
        {"a quiet address's first watcher is written at once, with what was counted before it",
         {{'r', a}, {'r', a}, {'+', a}, {'r', a}, {'>', "", 60}, {'!', ""}},
         {"Watchers from 192.168.1.20: 1 connected and 0 left, 2 turned away since the last line about them",
          "Watchers from 192.168.1.20: 0 connected and 0 left, 1 turned away since the last line about them"}},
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
            case 'x':
                log.letGo(step.address);
                break;
            case 'r':
                log.refused(step.address);
                break;
            case 'd':
                log.demanded(step.address);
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

// Peers from many addresses, or from ever new ones (an IPv6 host may take
// any address of its /64, and a LAN many more): the journal gets a handful
// of lines a minute however many there are, and the rest is summed up in
// one line, so nothing is lost and nothing floods.
TEST(WatcherVisitLog, AHandfulOfLinesAMinuteForAllAddresses) {
    struct Case {
        const char* name;
        int addresses;
    };
    const Case cases[] = {
        {"a few addresses past the handful", WatcherVisitLog::linesPerMinute + 4},
        {"more addresses than are counted one by one", int(WatcherVisitLog::keptAtMost) * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        std::vector<std::string> lines;
        WatcherVisitLog log(clock, [&](const std::string& line) { lines.push_back(line); });
        // Minutes of every address connecting and being turned away.
        constexpr int minutes = 10;
        std::int64_t id = 0;
        std::int64_t refusals = 0;
        for (int minute = 0; minute < minutes; ++minute) {
            for (int i = 0; i < c.addresses; ++i) {
                const std::string address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
                log.connected(++id, address);
                log.refused(address);
                ++refusals;
            }
            clock->advance(30);
            log.flush();
            clock->advance(30);
            log.flush();
        }
        log.flush(true);
        // A handful and one about others each minute, after a first handful
        // at once, and the last one when it ends.
        EXPECT_LE(lines.size(), std::size_t((minutes + 1) * (WatcherVisitLog::linesPerMinute + 1) + 1));
        // Every refusal is told, in a line of its address or in one about others.
        std::int64_t told = 0;
        for (const auto& line : lines) {
            const auto at = line.find(" turned away");
            if (at == std::string::npos) continue;
            const auto start = line.rfind(' ', at - 1) + 1;
            told += std::stoll(line.substr(start, at - start));
        }
        EXPECT_EQ(told, refusals);
    }
}

} // namespace
} // namespace tavrick
