#include "ConnectionBudget.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// One connection at a moment, of a user, and whether its process may be
// looked at.
struct Take {
    double at;
    uid_t uid;
    bool taken;
};

TEST(ConnectionBudgetTest, EachUserHasABurstThenARate) {
    ConnectionBudget budget(3, 2);
    const Take takes[] = {
        // Three at once, the fourth turned away.
        {0, 1000, true},
        {0, 1000, true},
        {0, 1000, true},
        {0, 1000, false},
        // Another user is not held up by the first.
        {0, 1001, true},
        // Half a second gives one back; no more.
        {0.5, 1000, true},
        {0.5, 1000, false},
        // A clock that went back gives nothing.
        {0.2, 1000, false},
        // A long rest fills the bucket to its burst, not beyond.
        {100, 1000, true},
        {100, 1000, true},
        {100, 1000, true},
        {100, 1000, false},
    };
    for (const auto& take : takes) {
        SCOPED_TRACE(testing::Message() << "uid " << take.uid << " at " << take.at);
        EXPECT_EQ(budget.take(take.uid, take.at), take.taken);
    }
}

// More users at once than it follows: each still gets its burst, and the
// one spending its budget now is still held to it.
TEST(ConnectionBudgetTest, ManyUsersEachGetTheirBurst) {
    ConnectionBudget budget(2, 1);
    const uid_t last = 10000 + ConnectionBudget::usersKept * 2;
    for (uid_t uid = 10000; uid <= last; ++uid) ASSERT_TRUE(budget.take(uid, 0.5)) << uid;
    EXPECT_TRUE(budget.take(last, 0.5));
    EXPECT_FALSE(budget.take(last, 0.5));
}

} // namespace
} // namespace tavrick
