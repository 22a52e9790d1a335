#include "RefusalLog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// One refusal at a moment, by a user (or one whose user could not be read),
// of a kind; the line the log must show for it, if any.
struct Step {
    double at;
    std::optional<uid_t> uid;
    const char* kind;
    const char* line;
    std::optional<std::string> logged;
};

TEST(RefusalLogTest, AUserAndKindIsLoggedOnceAMinuteWithWhatWasLeftOut) {
    const Step steps[] = {
        {0, 1000, "connection", "a", "a"},
        // The same user and kind within the minute: left out.
        {1, 1000, "connection", "b", std::nullopt},
        {59.5, 1000, "connection", "c", std::nullopt},
        // Another kind of the same user, another user, and a peer of no
        // known user each have their own minute.
        {2, 1000, "request", "d", "d"},
        {3, 1001, "connection", "e", "e"},
        {4, std::nullopt, "connection", "f", "f"},
        {5, std::nullopt, "connection", "g", std::nullopt},
        // A minute after the first: logged, with the count of those left out.
        {60, 1000, "connection", "h", "h (2 more like it since the last one logged)"},
        {61, 1000, "connection", "i", std::nullopt},
        // Nothing left out since the last one: no count.
        {200, 1001, "connection", "j", "j"},
    };
    auto clock = std::make_shared<ManualClock>(0);
    auto log = std::make_shared<RecordingHelperLog>();
    RefusalLog refusals(log, clock);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        clock->setMonotonic(step.at);
        const std::size_t before = log->lines.size();
        refusals.refused(step.uid, step.kind, step.line);
        if (step.logged) {
            ASSERT_EQ(log->lines.size(), before + 1);
            EXPECT_EQ(log->lines.back(), (RecordingHelperLog::Line{true, *step.logged}));
        } else {
            EXPECT_EQ(log->lines.size(), before);
        }
    }
}

// Many users at once (uids a local user cannot make up, but a long-running
// helper meets): the ones whose minute passed are let go, and every user
// still gets its first line.
TEST(RefusalLogTest, ManyUsersEachGetTheirFirstLine) {
    auto clock = std::make_shared<ManualClock>(0);
    auto log = std::make_shared<RecordingHelperLog>();
    RefusalLog refusals(log, clock);
    for (uid_t uid = 0; uid < 1000; ++uid) {
        clock->setMonotonic(uid);
        refusals.refused(uid, "connection", "refused " + std::to_string(uid));
    }
    EXPECT_EQ(log->lines.size(), 1000u);
    // Within its minute still: left out.
    refusals.refused(999, "connection", "again");
    EXPECT_EQ(log->lines.size(), 1000u);
}

} // namespace
} // namespace tavrick
