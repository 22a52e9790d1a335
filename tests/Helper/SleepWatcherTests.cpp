/*
 * Checks that the helper's watcher delays a sleep until the fans have been given back. A fake
 * logind on a private bus announces sleep and waking and records the locks taken. The watcher
 * under test hands out a completion callback, which the fixture keeps so that each test can choose
 * when to call it, before or after the wake.
 */
#include "SleepWatcher.h"

#include "App/FakeLogind.h"
#include "EventLoopWait.h"
#include "Readings/PrivateBus.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tavrick {
namespace {

// logind on a private bus, and the helper's watcher of it, whose fans are
// given back when the test says so.
struct HelperSleepTest : ::testing::Test {
    test::PrivateBus bus;
    std::optional<QDBusConnection> service;
    test::FakeLogind logind;
    std::function<void()> fansBack;
    int sleeps = 0, wakes = 0;

    void SetUp() override {
        if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
        // The object is registered before the name, so a client that finds the name also finds the
        // object behind it.
        service = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("logind"));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.login1")));
    }
    void TearDown() override {
        // Qt closes a named connection only once no QDBusConnection refers to it, so the member
        // goes first. The name must be free again, or the next test would get this connection
        // instead of one to its own bus.
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    }
    // Counts the announcement and keeps the callback without calling it, so the sleep stays held
    // up until the test calls fansBack.
    SleepWatcher::WillSleep willSleep() {
        return [this](std::function<void()> done) {
            ++sleeps;
            fansBack = std::move(done);
        };
    }
};

TEST_F(HelperSleepTest, TheLockIsLetGoOnlyOnceTheFansAreBackAndTakenAgainOnWaking) {
    SleepWatcher watcher(bus.address(), willSleep(), [&] { ++wakes; });
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::waitUntil([&] { return watcher.holdsInhibitor(); }));
    EXPECT_EQ(logind.modes, std::vector<QString>{"sleep/delay"});

    test::FakeLogind::announce(*service, true);
    ASSERT_TRUE(test::waitUntil([&] { return sleeps == 1; }));
    // The fans are still being given back: the sleep waits.
    EXPECT_TRUE(watcher.holdsInhibitor());
    EXPECT_FALSE(logind.released());
    fansBack();
    // The release reaches the fake over the bus, so it has to be waited for.
    EXPECT_TRUE(test::waitUntil([&] { return logind.released(); }));
    EXPECT_FALSE(watcher.holdsInhibitor());

    test::FakeLogind::announce(*service, false);
    ASSERT_TRUE(test::waitUntil([&] { return wakes == 1 && watcher.holdsInhibitor(); }));
    // One lock was taken at the start and one after the wake.
    EXPECT_EQ(logind.inhibits(), 2u);
    EXPECT_FALSE(logind.released());
}

// The fans came back only after the machine woke (a sleep that was called
// off): the lock taken for the next sleep stays.
TEST_F(HelperSleepTest, FansBackAfterTheWakeKeepTheNextSleepsLock) {
    SleepWatcher watcher(bus.address(), willSleep(), [&] { ++wakes; });
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::waitUntil([&] { return watcher.holdsInhibitor(); }));

    test::FakeLogind::announce(*service, true);
    ASSERT_TRUE(test::waitUntil([&] { return sleeps == 1; }));
    // Taken out of the fixture and called only after the wake has been handled.
    auto late = std::move(fansBack);
    test::FakeLogind::announce(*service, false);
    ASSERT_TRUE(test::waitUntil([&] { return wakes == 1; }));
    late();
    EXPECT_TRUE(watcher.holdsInhibitor());
    // Still the lock from the start: it was never let go, so the wake had no need to take another.
    EXPECT_EQ(logind.inhibits(), 1u);
    EXPECT_FALSE(logind.released());
}

// An address that cannot be reached makes start return false, and no lock is held.
TEST_F(HelperSleepTest, WithoutABusNothingIsWatched) {
    SleepWatcher watcher("unix:path=/nonexistent/bus", willSleep(), [&] { ++wakes; });
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.holdsInhibitor());
}

} // namespace
} // namespace tavrick
