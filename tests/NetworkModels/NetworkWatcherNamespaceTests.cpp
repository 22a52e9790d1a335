// The watcher over the real kernel: routes, ICMP and change notifications in
// a network namespace of the test's own (root only; skipped otherwise).

#include "Models/Network/NetworkWatcher.h"

#include "../NetworkDiagnostics/NetworkNamespace.h"
#include "App/Settings/SettingsStore.h"
#include "NetworkModelFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

TEST(NetworkWatcherNamespace, SeesTheRouterLosesItAndGetsItBackAndReportsARouteChangeOnce) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    // The router's address sits on the far end of the pair.
    ASSERT_TRUE(ns.ip({"address", "add", "192.0.2.1/24", "dev", "tv1"})) << ns.reason();
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0"})) << ns.reason();
    ASSERT_TRUE(ns.waitUntilUp({"tv0", "tv1"}));

    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    auto clock = std::make_shared<ManualClock>();
    test::ManualTimers timers;
    std::vector<Monitor::Ping> routerPings;
    std::vector<HistoryEvent> events;
    int lostNotices = 0;
    int backNotices = 0;

    NetworkWatcher::Environment environment;
    environment.clock = clock;
    environment.settings = &settings; // internet checks off: the router decides
    environment.makeTimer = timers.factory();
    environment.recordPings = [&](Monitor::Ping router, Monitor::Ping, Date) { routerPings.push_back(router); };
    environment.record = [&](const HistoryEvent& event) { events.push_back(event); };
    environment.notices.internetLost = [&](Date, bool) { ++lostNotices; };
    environment.notices.internetBack = [&](double) { ++backNotices; };
    NetworkWatcher watcher(std::move(environment));

    auto probeOnce = [&] {
        const std::int64_t before = watcher.probes();
        if (before > 0) {
            clock->advance(NetworkWatcher::probePeriod);
            EXPECT_EQ(timers.fire(NetworkWatcher::probePeriod), 1u);
        }
        // A miss waits out the ping's one-second time-out.
        return test::pumpUntil([&] { return watcher.probes() > before; });
    };

    watcher.start();
    ASSERT_TRUE(probeOnce());
    ASSERT_EQ(watcher.state()->router, "192.0.2.1");
    ASSERT_TRUE(routerPings.at(0).pinged);
    ASSERT_TRUE(routerPings.at(0).latency) << "the router did not answer";

    ASSERT_TRUE(ns.ip({"address", "del", "192.0.2.1/24", "dev", "tv1"})) << ns.reason();
    for (int i = 0; i < NetworkWatcher::outageMisses; ++i) ASSERT_TRUE(probeOnce());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::internetLost);
    EXPECT_EQ(events[0].subject, "router");
    EXPECT_EQ(lostNotices, 1);

    ASSERT_TRUE(ns.ip({"address", "add", "192.0.2.1/24", "dev", "tv1"})) << ns.reason();
    // The neighbour entry of the lost router is resolved again on the next send.
    for (int i = 0; i < 5 && events.size() < 2; ++i) ASSERT_TRUE(probeOnce());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, Kind::internetBack);
    EXPECT_GE(*events[1].value, 30.0);
    EXPECT_EQ(backNotices, 1);

    // The address changes above settled into the same state: nothing recorded.
    ASSERT_TRUE(test::pumpUntil([&] { return !timers.armed(NetworkWatcher::settleDelay).empty(); }));
    timers.fire(NetworkWatcher::settleDelay);
    ASSERT_EQ(events.size(), 2u);

    // A new primary route: a burst of notifications, one settled change.
    TAVRICK_ADD_VETH(ns, "tw0", "tw1", "198.51.100.10/24");
    // The links come up on the kernel's time: up before the route changes,
    // so that their notices are of this burst, not one after it.
    ASSERT_TRUE(ns.waitUntilUp({"tw0", "tw1"})) << ns.reason();
    ASSERT_TRUE(ns.ip({"route", "replace", "default", "via", "198.51.100.1", "dev", "tw0"})) << ns.reason();
    ASSERT_TRUE(test::pumpUntil([&] { return !timers.armed(NetworkWatcher::settleDelay).empty(); }));
    test::pumpUntil([] { return false; }, 20);
    EXPECT_EQ(timers.armed(NetworkWatcher::settleDelay).size(), 1u);
    EXPECT_EQ(timers.fire(NetworkWatcher::settleDelay), 1u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, Kind::networkChanged);
    EXPECT_EQ(events[2].detail, "198.51.100.10");
    EXPECT_EQ(watcher.state()->router, "198.51.100.1");
    EXPECT_EQ(timers.fire(NetworkWatcher::settleDelay), 0u);
}

} // namespace
} // namespace tavrick
