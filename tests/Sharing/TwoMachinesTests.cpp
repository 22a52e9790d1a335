// One machine shares itself, another watches it by address with its code,
// both in this process over loopback: the watcher's monitor of that machine
// fills, its look-back returns the sharer's history, and a sharer that stops
// is reported lost after two minutes and back once it shares again, on a
// notification server of the test's own.

#include "History/HistoryArchive.h"
#include "History/HistorySlice.h"
#include "SharingFakes.h"

#include "Alerts/FakeNotificationServer.h"
#include "App/Alerts/AlertKind.h"
#include "App/Notifications/DesktopNotifications.h"
#include "App/Notifications/NotificationPoster.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/RemoteLimits.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using Status = WatchedMacLink::Status;

// The watching side, with its notices shown by a notification server of
// the test's own on a session bus of its own.
struct WatchingMachine {
    test::TempDir folder;
    SettingsStore settings{folder.path() / "Tavrick.conf"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5000.0, Date::fromUnix(1765000000));
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    test::SessionBus bus;
    std::unique_ptr<test::FakeNotificationServer> server;
    std::unique_ptr<DesktopNotifications> desktop;
    std::unique_ptr<NotificationPoster> poster;
    std::unique_ptr<WatchedMacs> list;

    bool ready() const { return bus.ready() && server && server->isServing(); }

    WatchingMachine() {
        if (bus.ready()) {
            server = std::make_unique<test::FakeNotificationServer>(bus.address(), "server", QStringList{"body"});
            desktop = std::make_unique<DesktopNotifications>(QDBusConnection::connectToBus(bus.address(), "watcher"));
        }
        settings.setBoolean(enabledKey(AlertKind::remoteOffline), true);
        poster = std::make_unique<NotificationPoster>(settings, desktop.get(), clock);
        WatchedMacs::Environment environment;
        environment.settings = &settings;
        environment.keychain = keychain;
        environment.link.delays = delays;
        environment.link.clock = clock;
        environment.link.makeClient = test::patientClient;
        environment.link.notices = RemoteNotices::posting(*poster);
        environment.computerName = [] { return std::string("Watcher"); };
        list = std::make_unique<WatchedMacs>(std::move(environment));
        list->start();
    }
};

TEST(TwoMachines, AWatcherFollowsASharerLooksBackAndIsToldWhenItGoesAndComesBack) {
    test::SharingRig sharer;
    sharer.machine.applyMinutes(30);
    const std::uint16_t port = sharer.share();
    ASSERT_NE(port, 0);
    // It comes back on the same port.
    sharer.port = port;

    WatchingMachine watcher;
    if (!watcher.ready()) GTEST_SKIP() << "no session bus for the notification server";
    ASSERT_TRUE(watcher.list->add(WatchedMac::typed("127.0.0.1:" + std::to_string(port)), "abcd-efgh-jkmn"));
    ASSERT_EQ(watcher.list->watched().size(), 1u);
    WatchedMacLink* link = watcher.list->watched().front().get();
    ASSERT_TRUE(test::waitUntil([&] { return link->isLive(); }));
    EXPECT_EQ(link->monitor().facts()->chip, std::optional<std::string>("Test Chip"));
    EXPECT_EQ(link->name(), "Sharer");
    EXPECT_EQ(WatchedMac::decodeList(*watcher.settings.data(WatchedMacs::settingsKey))->at(0).name, "Sharer");
    EXPECT_EQ(sharer.sharing->watchers().size(), 1u);
    // The day arrives beside the live readings.
    ASSERT_TRUE(test::waitUntil([&] { return !link->monitor().history().minutes().empty(); }));

    // Every new reading follows.
    sharer.machine.clock->advance(2);
    const Date fresh = sharer.machine.clock->now();
    sharer.machine.monitor->apply(test::sampleReading(fresh));
    ASSERT_TRUE(test::waitUntil([&] { return link->lastHeard() == fresh; }));

    // A view of the watched machine asks for every sensor: the sharer reads them.
    link->monitor().require(SampleParts::sensors | SampleParts::allSensors, false, QUuid::createUuid());
    ASSERT_TRUE(test::waitUntil([&] {
        return sharer.machine.monitor->demandedParts() == (SampleParts::sensors | SampleParts::allSensors);
    }));

    // The last hour, as the sharer's archive holds it.
    std::optional<std::optional<HistorySlice>> looked;
    const Date end = sharer.machine.clock->now();
    link->lookBack(end.adding(-3600), end, 60, "Pacific/Auckland",
                   [&](std::optional<HistorySlice> slice) { looked = std::move(slice); });
    ASSERT_TRUE(test::waitUntil([&] { return looked.has_value(); }));
    ASSERT_TRUE(looked->has_value());
    const HistorySlice direct = RemoteWire::bounded(
        sharer.machine.monitor->archive()->slice(end.adding(-3600), end, 60, "Pacific/Auckland"));
    EXPECT_FALSE(direct.values.empty());
    EXPECT_EQ((*looked)->values, direct.values);

    // Days as the watcher's window has them: cut in the zone it asked in,
    // not in either program's system zone.
    for (const char* zone : {"Pacific/Auckland", "Asia/Kathmandu"}) {
        looked.reset();
        link->lookBack(end.adding(-3 * 86400), end, 86400, zone,
                       [&](std::optional<HistorySlice> slice) { looked = std::move(slice); });
        ASSERT_TRUE(test::waitUntil([&] { return looked.has_value(); }));
        ASSERT_TRUE(looked->has_value()) << zone;
        const HistorySlice days =
            RemoteWire::bounded(sharer.machine.monitor->archive()->slice(end.adding(-3 * 86400), end, 86400, zone));
        ASSERT_FALSE(days.values.empty()) << zone;
        EXPECT_EQ((*looked)->values, days.values) << zone;
    }

    // The sharer stops: offline at once, lost after two minutes.
    sharer.sharing->setSharing(false);
    ASSERT_TRUE(test::waitUntil([&] { return link->status().kind == Status::Kind::offline; }));
    EXPECT_EQ(link->status(), Status::offline("It closed the connection."));
    watcher.delays->advance(119);
    test::settle(3);
    EXPECT_TRUE(watcher.server->calls.empty());
    watcher.delays->advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return watcher.server->calls.size() == 1; }));
    EXPECT_EQ(watcher.server->calls[0].summary, "Sharer stopped answering");
    EXPECT_TRUE(watcher.server->calls[0].body.startsWith("Tavrick last heard from it at "));
    EXPECT_TRUE(link->toldLost());

    // It shares again; the next retry finds it.
    ASSERT_EQ(sharer.share(), port);
    bool back = false;
    for (int round = 0; round < 10 && !back; ++round) {
        watcher.delays->advance(120);
        back = test::waitUntil([&] { return link->isLive(); });
    }
    ASSERT_TRUE(back);
    ASSERT_TRUE(test::waitUntil([&] { return watcher.server->calls.size() == 2; }));
    EXPECT_EQ(watcher.server->calls[1].summary, "Sharer is back");
    // The back notice takes the lost one's place.
    EXPECT_EQ(watcher.server->calls[1].replacesId, 1u);
}

} // namespace
} // namespace tavrick
