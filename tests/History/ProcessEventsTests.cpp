/*
 * Feeds successive process tables to one ProcessEvents object and checks the start and end events
 * that come back. The object keeps the table of the last call, so the order of calls matters: the
 * first call sets the baseline and the second is compared with it by pid. Tests therefore build a
 * new object for each scenario. The later tests cover which rows are left out, how repeated pids
 * behave, and when many events are folded into one per name.
 */
#include "History/Culprits/ProcessEvents.h"

#include "Readings/Processes/ProcessesReading.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

// Optional columns default to absent, so a test spells out just those it depends on. A row without
// a start time leads to an event dated with the sample.
ProcessUsage row(std::int32_t pid, std::string name, std::optional<std::string> path = std::nullopt,
                 std::optional<std::int32_t> responsible = std::nullopt, std::optional<Date> started = std::nullopt) {
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = std::move(name);
    usage.path = std::move(path);
    usage.responsiblePID = responsible;
    usage.started = started;
    return usage;
}

// Baselines are taken at 0, which leaves room for a start time such as 990 between the two
// samples.
const Date sample{1000};
constexpr std::int32_t own = 50;

TEST(ProcessEvents, FirstCallOnlyPrimes) {
    ProcessEvents events;
    // Both pids are new to the object here, yet nothing is reported; otherwise everything already
    // running would look freshly started.
    EXPECT_TRUE(events.changes({row(1, "a"), row(2, "b")}, sample, {}, own).empty());
    EXPECT_TRUE(events.previous().has_value());
    EXPECT_TRUE(events.changes({row(1, "a"), row(2, "b")}, sample, {}, own).empty());
}

// Pid 4 changes its name and pid 9 stays, so neither gives an event. Starts come first, then ends.
TEST(ProcessEvents, StartsAndEndsOnePerProcessByPid) {
    ProcessEvents events;
    events.changes({row(9, "old"), row(3, "gone", "/bin/gone"), row(4, "stays")}, Date{0}, {}, own);
    // Pid 30 is listed before pid 7 but must come out after it, which shows the sort by pid. Its
    // own start time, 990, becomes the date of its event.
    auto changes = events.changes({row(4, "renamed"), row(30, "later", "/bin/later", std::nullopt, Date{990}),
                                   row(7, "new"), row(9, "old")},
                                  sample, {}, own);
    EXPECT_EQ(changes, (std::vector<HistoryEvent>{
                           HistoryEvent(sample, Kind::processStarted, "new", std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, 7),
                           HistoryEvent(Date{990}, Kind::processStarted, "later", "/bin/later", std::nullopt,
                                        std::nullopt, std::nullopt, 30),
                           HistoryEvent(sample, Kind::processEnded, "gone", "/bin/gone", std::nullopt, std::nullopt,
                                        std::nullopt, 3),
                       }));
}

// Pids 10 and 11 vanish and 12 appears, all three listed as apps. Pid 50 is the own process, and
// 60 is left out because 50 is responsible for it.
TEST(ProcessEvents, AppsOwnProcessAndItsChildrenAreLeftOut) {
    ProcessEvents events;
    events.changes({row(10, "app"), row(11, "quits")}, Date{0}, {10, 11}, own);
    auto changes = events.changes({row(own, "self"), row(60, "helper", std::nullopt, own), row(12, "app2")}, sample,
                                  {10, 11, 12}, own);
    EXPECT_TRUE(changes.empty());
}

// The pid alone decides whether a process is still there, so a different name under pid 5 gives
// neither an end nor a start.
TEST(ProcessEvents, AReusedPidGivesNoEvent) {
    ProcessEvents events;
    events.changes({row(5, "first")}, Date{0}, {}, own);
    EXPECT_TRUE(events.changes({row(5, "second")}, sample, {}, own).empty());
}

TEST(ProcessEvents, LaterRowOfTheSamePidReplacesItsStartTime) {
    ProcessEvents events;
    // An empty table still counts as the baseline, so pid 5 is reported as started by the next
    // call.
    events.changes({}, Date{0}, {}, own);
    // The second row for pid 5 has no start time, and that absence also replaces the 1 of the
    // first row, so the event falls back to the sample date.
    auto changes = events.changes({row(5, "a", std::nullopt, std::nullopt, Date{1}), row(5, "b")}, sample, {}, own);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].subject, "b");
    EXPECT_EQ(changes[0].date, sample);
}

// Up to 20 events of a kind are listed singly, and 21 are folded. Starts and ends are counted
// apart: with 3 starts and 30 ends, just the ends fold. The count runs over all names, so 15 + 6
// starts fold into two events.
TEST(ProcessEvents, BurstsFoldByNameAtTheLimit) {
    struct Case {
        int starts;
        int otherStarts; // of a second name
        int ends;
        std::size_t startEvents;
        std::size_t endEvents;
        bool startsFolded;
        bool endsFolded;
    };
    const std::vector<Case> cases = {
        {20, 0, 0, 20, 0, false, false},
        {15, 6, 0, 2, 0, true, false},
        {3, 0, 30, 3, 1, false, true},
        {0, 0, 20, 0, 20, false, false},
        {0, 0, 21, 0, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.starts) + "+" + std::to_string(c.otherStarts) + " starts, " +
                     std::to_string(c.ends) + " ends");
        std::vector<ProcessUsage> before;
        for (int i = 0; i < c.ends; ++i) before.push_back(row(5000 + i, "worker"));
        std::vector<ProcessUsage> after;
        // Descending pids so the order of the events shows the sort.
        for (int i = c.starts; i > 0; --i) after.push_back(row(1000 + i, "cc1plus", "/usr/lib/cc1plus"));
        for (int i = 0; i < c.otherStarts; ++i) after.push_back(row(2000 + i, "as"));
        ProcessEvents events;
        events.changes(before, Date{0}, {}, own);
        auto changes = events.changes(after, sample, {}, own);
        // Has to stop the test on a mismatch, because the loops below index into the list by these
        // counts.
        ASSERT_EQ(changes.size(), c.startEvents + c.endEvents);
        for (std::size_t i = 0; i < c.startEvents; ++i) {
            const auto& event = changes[i];
            EXPECT_EQ(event.kind, Kind::processStarted);
            EXPECT_EQ(event.date, sample);
            if (c.startsFolded) {
                EXPECT_FALSE(event.pid);
                EXPECT_FALSE(event.detail);
                ASSERT_TRUE(event.count);
            } else {
                EXPECT_FALSE(event.count);
                ASSERT_TRUE(event.pid);
                // The rows were added from the highest pid down to 1001, so finding 1001 at index
                // 0 proves the ascending order.
                EXPECT_EQ(*event.pid, 1001 + static_cast<int>(i));
                EXPECT_EQ(event.detail, "/usr/lib/cc1plus");
            }
        }
        if (c.startsFolded) {
            // One event per name in name order: "as" before "cc1plus".
            EXPECT_EQ(changes[0].subject, "as");
            EXPECT_EQ(changes[0].count, c.otherStarts);
            EXPECT_EQ(changes[1].subject, "cc1plus");
            EXPECT_EQ(changes[1].count, c.starts);
        }
        for (std::size_t i = c.startEvents; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].kind, Kind::processEnded);
            if (c.endsFolded) {
                EXPECT_EQ(changes[i].count, c.ends);
                EXPECT_FALSE(changes[i].pid);
            } else {
                // Ends follow the starts in the list, so the index is shifted by the number of
                // start events before it is matched with pids from 5000 up.
                EXPECT_EQ(changes[i].pid, 5000 + static_cast<int>(i - c.startEvents));
            }
        }
    }
}

// The 22 starts pass the limit of 20 and fold. Grouping by raw bytes would give two events of 11
// instead of one of 22.
TEST(ProcessEvents, FoldedNamesMeetWhenCanonicallyEqual) {
    ProcessEvents events;
    events.changes({}, Date{0}, {}, own);
    std::vector<ProcessUsage> after;
    // "é" as one scalar and as "e" with a combining accent: one name.
    for (int i = 0; i < 11; ++i) after.push_back(row(100 + i, "caf\xC3\xA9"));
    for (int i = 0; i < 11; ++i) after.push_back(row(200 + i, "cafe\xCC\x81"));
    auto changes = events.changes(after, sample, {}, own);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].count, 22);
}

} // namespace
} // namespace tavrick
