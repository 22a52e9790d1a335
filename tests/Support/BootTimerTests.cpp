/*
 * Runs timer coroutines on the Qt event loop and checks what they return: true when the delay ran
 * out, false when the wait was cancelled or the timer was never started.
 */
#include "Support/BootTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using namespace std::chrono_literals;

// Runs a coroutine to its end on the event loop, with a safety limit.
template <typename T>
std::optional<T> runLoop(QCoro::Task<T> task, std::chrono::milliseconds limit = 60s) {
    std::optional<T> result;
    bool done = false;
    task.then([&](T value) {
        result = value;
        done = true;
    });
    QTimer guard;
    guard.setSingleShot(true);
    // If the limit passes first, the result stays empty and the caller's ASSERT_TRUE(fired) fails
    // instead of the test hanging.
    guard.start(limit);
    while (!done && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return result;
}

TEST(BootTimer, SleepEndsAfterTheDelay) {
    auto fired = runLoop(sleepFor(20ms));
    ASSERT_TRUE(fired);
    EXPECT_TRUE(*fired);
}

TEST(BootTimer, CancelWakesTheWaiter) {
    BootTimer timer;
    ASSERT_TRUE(timer.isValid());
    timer.start(10s);
    // The cancel comes from the event loop while wait() is pending, long before the ten seconds
    // are up.
    QTimer::singleShot(10, [&] { timer.cancel(); });
    auto fired = runLoop(timer.wait());
    ASSERT_TRUE(fired);
    EXPECT_FALSE(*fired);
    EXPECT_FALSE(timer.isActive());
}

TEST(BootTimer, WaitOnAnIdleTimerReturnsAtOnce) {
    BootTimer timer;
    auto fired = runLoop(timer.wait());
    ASSERT_TRUE(fired);
    EXPECT_FALSE(*fired);
}

} // namespace
} // namespace tavrick
