// The boot-time delays the services wait on: a call runs once, from the
// event loop, and never after its handle is gone.

#include "SharingFakes.h"

#include "Models/Remote/DelayScheduler.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(BootDelays, ACallRunsOnceAndACancelledOneNever) {
    BootDelayScheduler delays;
    int ran = 0;
    int cancelled = 0;
    std::unique_ptr<DelayScheduler::Pending> kept;
    // The call destroys its own handle, as a retry does.
    kept = delays.after(0.01, [&] {
        ++ran;
        kept.reset();
    });
    auto dropped = delays.after(0.01, [&] { ++cancelled; });
    dropped.reset();
    auto late = delays.after(1e9, [&] { ++cancelled; });
    ASSERT_TRUE(test::waitUntil([&] { return ran == 1; }));
    test::settle(3);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(kept, nullptr);
}

} // namespace
} // namespace tavrick
