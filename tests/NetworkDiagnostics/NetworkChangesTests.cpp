/*
 * Checks the NetworkChanges watcher in three ways: by the descriptors it holds across start and
 * stop, by the netlink messages that isRelevant lets through, and by the callbacks that real
 * changes cause. The last part runs in a network namespace of its own, where the ip tool makes a
 * change and the event loop is turned until the callback has run. Counting works because the queue
 * is read out before the next change is made. Those tests are skipped where the namespace or the
 * veth pairs cannot be made.
 */
#include "NetworkDiagnostics/NetworkChanges.h"
#include "NetworkDiagnostics/NetworkState.h"

#include "EventLoopWait.h"
#include "NetworkNamespace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tavrick {
namespace {

// The kernel queues every message of a change before the command that made
// it has ended: once its notification has come, a few turns of the event
// loop read whatever else is already there. Bounded by a count of turns, not
// by time, so a loaded machine only makes it slower.
void readWhatIsQueued() { test::turnEventLoop(20); }

// Waits for the notifications of one change, then reads what else was
// queued with it to see that no other one follows.
int settle(const int& count, int before) {
    // The result of the wait is not looked at: without a notification the function returns 0,
    // which the callers' expectations reject.
    test::waitUntil([&] { return count > before; });
    readWhatIsQueued();
    return count - before;
}

// The iteration's own descriptor is counted too, but in each call alike, so differences between
// two calls are still exact.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(NetworkChanges, StartsOnceStopsSafelyAndRestarts) {
    // Taken before the watcher exists, so the equal count after stop covers whatever construction
    // opened as well as what start opened.
    const std::size_t before = openDescriptors();
    NetworkChanges changes([] {});
    EXPECT_FALSE(changes.isStarted());
    changes.stop(); // before start: nothing happens
    EXPECT_FALSE(changes.isStarted());
    changes.start();
    ASSERT_TRUE(changes.isStarted());
    const std::size_t started = openDescriptors();
    EXPECT_GT(started, before);
    changes.start(); // a second start opens nothing more
    EXPECT_TRUE(changes.isStarted());
    EXPECT_EQ(openDescriptors(), started);
    changes.stop();
    EXPECT_FALSE(changes.isStarted());
    EXPECT_EQ(openDescriptors(), before);
    changes.stop();
    changes.start();
    EXPECT_TRUE(changes.isStarted());
    EXPECT_EQ(openDescriptors(), started);
}

// Lays the payload out as the kernel does, the rtmsg header first and attributes after it. The
// table has two places, the 8-bit header field and the optional 32-bit RTA_TABLE, and they are set
// separately because a number such as 1000 fits only the second.
NetlinkMessage routeMessage(std::uint16_t type, std::uint8_t table, std::optional<std::uint32_t> tableAttribute) {
    rtmsg header{};
    header.rtm_family = AF_INET;
    header.rtm_table = table;
    NetlinkMessage message;
    message.type = type;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    message.payload.assign(raw, raw + sizeof header);
    if (tableAttribute) appendNetlinkAttribute(message.payload, RTA_TABLE, *tableAttribute);
    return message;
}

// The two variants differ just in the IFLA_WIRELESS attribute, so a different verdict on them can
// come from nothing else.
NetlinkMessage linkMessage(bool wireless) {
    ifinfomsg header{};
    header.ifi_index = 3;
    NetlinkMessage message;
    message.type = RTM_NEWLINK;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    message.payload.assign(raw, raw + sizeof header);
    appendNetlinkAttribute(message.payload, IFLA_IFNAME, std::string_view("wlan0"));
    if (wireless) appendNetlinkAttribute(message.payload, IFLA_WIRELESS, std::vector<std::uint8_t>{8, 0, 0x19, 0x8b});
    return message;
}

// Routes count for the main table, whether or not the attribute repeats it, but not for the local
// table or for table 1000. A link message that carries wireless data is ignored, as is a neighbour
// message. An address message counts by its type even with an empty payload, while a route message
// too short for its header does not.
TEST(NetworkChanges, WhichMessagesCount) {
    EXPECT_TRUE(NetworkChanges::isRelevant(routeMessage(RTM_NEWROUTE, RT_TABLE_MAIN, std::nullopt)));
    EXPECT_TRUE(NetworkChanges::isRelevant(routeMessage(RTM_DELROUTE, RT_TABLE_MAIN, RT_TABLE_MAIN)));
    EXPECT_FALSE(NetworkChanges::isRelevant(routeMessage(RTM_NEWROUTE, RT_TABLE_LOCAL, std::nullopt)));
    EXPECT_FALSE(NetworkChanges::isRelevant(routeMessage(RTM_NEWROUTE, RT_TABLE_COMPAT, 1000)));
    EXPECT_TRUE(NetworkChanges::isRelevant(linkMessage(false)));
    EXPECT_FALSE(NetworkChanges::isRelevant(linkMessage(true)));
    NetlinkMessage address;
    address.type = RTM_NEWADDR;
    EXPECT_TRUE(NetworkChanges::isRelevant(address));
    NetlinkMessage neighbour;
    neighbour.type = RTM_NEWNEIGH;
    EXPECT_FALSE(NetworkChanges::isRelevant(neighbour));
    NetlinkMessage shortRoute;
    shortRoute.type = RTM_NEWROUTE;
    EXPECT_FALSE(NetworkChanges::isRelevant(shortRoute));
}

TEST(NetworkChangesNamespace, EachChangeIsOneNotification) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    TAVRICK_ADD_VETH(ns, "tw0", "tw1", "198.51.100.5/24");
    ASSERT_TRUE(ns.waitUntilUp({"tv0", "tv1", "tw0", "tw1"})) << ns.reason();

    int count = 0;
    NetworkState seen;
    // Reading the state inside the callback proves more than the count does: the change must
    // already be in effect when the notification arrives.
    NetworkChanges changes([&] {
        ++count;
        seen = NetworkState::read();
    });
    changes.start();
    ASSERT_TRUE(changes.isStarted());
    // The veth pairs were made before the start, so nothing may be reported yet. The exact counts
    // below build on this 0.
    readWhatIsQueued();
    EXPECT_EQ(count, 0);

    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0"})) << ns.reason();
    EXPECT_EQ(settle(count, 0), 1);
    EXPECT_EQ(seen, (NetworkState{"tv0", "tv0", "192.0.2.10", "192.0.2.1", std::nullopt}));

    // Interface, gateway and source address all change here, yet the callback may run just once
    // more, from 1 to 2.
    ASSERT_TRUE(ns.ip({"route", "replace", "default", "via", "198.51.100.1", "dev", "tw0"})) << ns.reason();
    EXPECT_EQ(settle(count, 1), 1);
    EXPECT_EQ(seen, (NetworkState{"tw0", "tw0", "198.51.100.5", "198.51.100.1", std::nullopt}));

    ASSERT_TRUE(ns.ip({"route", "del", "default"})) << ns.reason();
    EXPECT_EQ(settle(count, 2), 1);
    EXPECT_EQ(seen, NetworkState());

    // An address and a link going down are announced as well.
    ASSERT_TRUE(ns.ip({"address", "add", "203.0.113.9/24", "dev", "tv0"})) << ns.reason();
    // An added address brings routes with it, and a link that goes down takes its routes away, so
    // one command may cause several callbacks. That is why the check is for at least one and the
    // count is read afresh below.
    EXPECT_GE(settle(count, 3), 1);
    int before = count;
    ASSERT_TRUE(ns.ip({"link", "set", "tw0", "down"})) << ns.reason();
    EXPECT_GE(settle(count, before), 1);

    // Nothing after stop.
    changes.stop();
    before = count;
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0"})) << ns.reason();
    readWhatIsQueued();
    EXPECT_EQ(count, before);
}

TEST(NetworkChangesNamespace, CallbackMayStopOrDestroyTheWatcher) {
    TAVRICK_ENTER_NETWORK_NAMESPACE(ns);
    TAVRICK_ADD_VETH(ns, "tv0", "tv1", "192.0.2.10/24");
    ASSERT_TRUE(ns.waitUntilUp({"tv0", "tv1"})) << ns.reason();

    int stops = 0;
    // Set after construction but before start, so the callback never meets the null pointer.
    NetworkChanges* stopping = nullptr;
    NetworkChanges stopper([&] {
        ++stops;
        stopping->stop();
    });
    stopping = &stopper;

    int destroys = 0;
    // Declared before it is filled so that the callback can capture its own owner. The reset
    // destroys the watcher while its callback is still running, so the counter is raised first and
    // nothing follows the reset.
    std::unique_ptr<NetworkChanges> destroyed;
    destroyed = std::make_unique<NetworkChanges>([&] {
        ++destroys;
        destroyed.reset();
    });

    stopper.start();
    destroyed->start();
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0"})) << ns.reason();
    ASSERT_TRUE(test::waitUntil([&] { return stops > 0 && destroys > 0; }));
    // Both callbacks have run by now. This second change would raise a counter to 2 if a stopped
    // or destroyed watcher still got notifications.
    ASSERT_TRUE(ns.ip({"route", "del", "default"})) << ns.reason();
    readWhatIsQueued();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(stopper.isStarted());
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(destroyed, nullptr);

    // A stopped watcher starts again.
    stopper.start();
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tv0"})) << ns.reason();
    ASSERT_TRUE(test::waitUntil([&] { return stops > 1; }));
    EXPECT_EQ(stops, 2);
}

} // namespace
} // namespace tavrick
