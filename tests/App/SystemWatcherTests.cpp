#include "App/System/MountWatcher.h"
#include "EventLoopWait.h"
#include "App/FakeLogind.h"
#include "App/FakePowerProfiles.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "App/System/PowerProfileWatcher.h"
#include "Support/QuitSignals.h"
#include "App/System/SleepWatcher.h"
#include "History/HistoryArchive.h"
#include "History/TimeZoneWatcher.h"
#include "History/GregorianCalendar.h"
#include "ModuleViews/Power/BatteryDetailsModel.h"
#include "Readings/SystemSampler.h"

#include "MonitorFakes.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileSystemWatcher>
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char** environ;

namespace tavrick {
namespace {


TEST(MountWatcher, SeesAMountAndAnUnmount) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    test::TempDir dir;
    MountWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    int changes = 0;
    QObject::connect(&watcher, &MountWatcher::changed, [&] { ++changes; });
    if (::mount("tavrick-test", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    EXPECT_TRUE(test::waitUntil([&] { return changes >= 1; }));
    const int afterMount = changes;
    ::umount(dir.path().c_str());
    EXPECT_TRUE(test::waitUntil([&] { return changes > afterMount; }));
}

TEST(MountWatcher, AMissingTableWatchesNothing) {
    MountWatcher watcher("/nonexistent/mountinfo");
    EXPECT_FALSE(watcher.isWatching());
}

TEST(QuitSignals, DeliverTerminationAsAnEvent) {
    {
        QuitSignals quit;
        std::vector<int> received;
        QObject::connect(&quit, &QuitSignals::received, [&](int number) { received.push_back(number); });
        // To this thread alone: another thread, not blocking it, would end the tests.
        ::pthread_kill(::pthread_self(), SIGTERM);
        ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0], SIGTERM);
    }
    // Gone, it leaves the mask as it found it: a child started now (a test's
    // dbus-daemon) could otherwise never be ended by SIGTERM.
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
    EXPECT_FALSE(sigismember(&mask, SIGINT));
}

using test::FakeLogind;

class PrivateBus {
public:
    PrivateBus() {
        socket_ = dir_.path() / "bus";
        address_ = "unix:path=" + socket_.string();
        const std::string addressArgument = "--address=" + address_;
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", addressArgument.c_str(), nullptr};
        if (!std::filesystem::exists("/usr/bin/dbus-daemon")) return;
        if (::posix_spawn(&daemon_, "/usr/bin/dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            daemon_ = -1;
            return;
        }
        // However long the daemon takes to start on a loaded machine.
        for (int i = 0; i < 6000 && !std::filesystem::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PrivateBus() {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
    }
    bool ready() const { return daemon_ > 0 && std::filesystem::exists(socket_); }
    QString address() const { return QString::fromStdString(address_); }

private:
    test::TempDir dir_;
    std::filesystem::path socket_;
    std::string address_;
    pid_t daemon_ = -1;
};

// The desktop's power profile, from a power-profiles daemon of our own on a
// private bus: heard when the daemon comes, followed as the user picks
// another, forgotten when it goes, heard again under the daemon's older
// name; a stranger's word on the bus is not the daemon's. A laptop whose
// firmware profile reads "balanced" is in its low-power mode by the
// desktop's choice, as its battery details say.
TEST(PowerProfileWatcher, FollowsTheDesktopsProfileFromItsServiceAlone) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("profiles-client"));
    PowerProfileWatcher watcher(client);
    std::vector<std::optional<std::string>> heard;
    QObject::connect(&watcher, &PowerProfileWatcher::changed, [&] { heard.push_back(watcher.profile()); });
    EXPECT_FALSE(watcher.profile());

    QDBusConnection daemon = QDBusConnection::connectToBus(bus.address(), QStringLiteral("profiles-daemon"));
    test::FakePowerProfiles profiles(QStringLiteral("power-saver"));
    ASSERT_TRUE(daemon.registerObject(test::FakePowerProfiles::path, &profiles, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(daemon.registerService(test::FakePowerProfiles::name));
    ASSERT_TRUE(test::waitUntil([&] { return watcher.profile() == "power-saver"; }));

    SystemSampler::Sources sources;
    sources.desktopPowerProfile = watcher.reader();
    SystemSampler laptop(FileSystemRoot(test::fixturePath("laptop")), std::make_shared<ManualClock>(), sources);
    const auto details = [&laptop] {
        SystemReading reading = laptop.read(SampleParts::battery);
        return BatteryDetailsModel::make(reading, false, false);
    };
    ASSERT_FALSE(details().rows.empty());
    EXPECT_EQ(details().rows.back().value, QStringLiteral("Low Power"));

    // Someone else on the bus says "performance"; its word has gone through
    // the bus before the daemon's own.
    QDBusConnection stranger = QDBusConnection::connectToBus(bus.address(), QStringLiteral("profiles-stranger"));
    test::announceProfile(stranger, test::FakePowerProfiles::path, test::FakePowerProfiles::name,
                          QStringLiteral("performance"));
    stranger.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    profiles.choose(daemon, QStringLiteral("balanced"));
    ASSERT_TRUE(test::waitUntil([&] { return watcher.profile() == "balanced"; }));
    EXPECT_NE(details().rows.back().value, QStringLiteral("Low Power"));

    // The daemon goes: the firmware's "balanced" speaks again.
    daemon.unregisterObject(test::FakePowerProfiles::path);
    daemon.unregisterService(test::FakePowerProfiles::name);
    ASSERT_TRUE(test::waitUntil([&] { return !watcher.profile(); }));

    // A daemon under the older name.
    test::FakeLegacyPowerProfiles legacy(QStringLiteral("power-saver"));
    ASSERT_TRUE(
        daemon.registerObject(test::FakeLegacyPowerProfiles::path, &legacy, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(daemon.registerService(test::FakeLegacyPowerProfiles::name));
    ASSERT_TRUE(test::waitUntil([&] { return watcher.profile() == "power-saver"; }));
    EXPECT_EQ(details().rows.back().value, QStringLiteral("Low Power"));
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"power-saver", "balanced", std::nullopt, "power-saver"}));

    QDBusConnection::disconnectFromBus(QStringLiteral("profiles-stranger"));
    QDBusConnection::disconnectFromBus(QStringLiteral("profiles-daemon"));
    QDBusConnection::disconnectFromBus(QStringLiteral("profiles-client"));
}

TEST(SleepWatcher, HoldsADelayLockUntilTheSaveBeforeSleepAndTakesItAgainOnWaking) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind"));
    ASSERT_TRUE(service.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
    SleepWatcher watcher(client);
    ASSERT_TRUE(test::waitUntil([&] { return watcher.holdsInhibitor(); }));
    EXPECT_EQ(logind.inhibits(), 1u);
    EXPECT_EQ(logind.modes.back(), "sleep/delay");
    EXPECT_FALSE(logind.released());

    bool releasedDuringSave = true;
    int saves = 0, wakes = 0;
    QObject::connect(&watcher, &SleepWatcher::willSleep, [&] {
        ++saves;
        releasedDuringSave = logind.released();
    });
    QObject::connect(&watcher, &SleepWatcher::didWake, [&] { ++wakes; });

    FakeLogind::announce(service, true);
    ASSERT_TRUE(test::waitUntil([&] { return saves == 1; }));
    EXPECT_FALSE(releasedDuringSave) << "the lock is held while the history is saved";
    EXPECT_TRUE(test::waitUntil([&] { return logind.released(); }));
    EXPECT_FALSE(watcher.holdsInhibitor());

    FakeLogind::announce(service, false);
    ASSERT_TRUE(test::waitUntil([&] { return wakes == 1 && watcher.holdsInhibitor(); }));
    EXPECT_EQ(logind.inhibits(), 2u);

    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
}

// A save finished by another thread: the handler returns at once with a
// hold, and the lock stays until that thread drops it.
TEST(SleepWatcher, AHoldTakenBeforeSleepKeepsTheLockUntilItIsDroppedOnAnyThread) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind-hold"));
    ASSERT_TRUE(service.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client-hold"));
    SleepWatcher::Hold kept;
    {
        SleepWatcher watcher(client);
        ASSERT_TRUE(test::waitUntil([&] { return watcher.holdsInhibitor(); }));
        QObject::connect(&watcher, &SleepWatcher::willSleep, [&] { kept = watcher.holdSleep(); });

        FakeLogind::announce(service, true);
        ASSERT_TRUE(test::waitUntil([&] { return kept != nullptr; }));
        // The watcher's own hold for the handlers is let go with queued calls.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(watcher.holdsInhibitor());
        EXPECT_FALSE(logind.released());

        std::thread([held = std::exchange(kept, nullptr)]() mutable { held.reset(); }).join();
        EXPECT_TRUE(test::waitUntil([&] { return logind.released(); }));
        EXPECT_FALSE(watcher.holdsInhibitor());

        // A hold dropped after waking keeps the new lock.
        FakeLogind::announce(service, false);
        ASSERT_TRUE(test::waitUntil([&] { return watcher.holdsInhibitor(); }));
        watcher.holdSleep().reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(watcher.holdsInhibitor());
        // One dropped after the watcher went reaches nothing.
        kept = watcher.holdSleep();
    }
    kept = nullptr;
    QDBusConnection::disconnectFromBus(QStringLiteral("client-hold"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-hold"));
}

TEST(SleepWatcher, TheLiveMonitorSavesThroughTheSharedWatcherBeforeTheLockGoes) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind-shared"));
    ASSERT_TRUE(service.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client-shared"));
    {
        SleepWatcher watcher(client);
        ASSERT_TRUE(test::waitUntil([&] { return watcher.holdsInhibitor(); }));

        test::TempDir dir;
        SettingsStore settings(dir.path() / "Tavrick.conf");
        AppSettings::registerDefaults(settings);
        test::MonitorRig rig;
        Monitor::Environment environment = rig.environment(&settings, dir.path() / "data");
        environment.watchSystem = true;
        environment.services.wakes = &watcher;
        Monitor monitor(true, std::move(environment));
        monitor.start();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // The start's own save is written (the archive's writer takes its
        // jobs in turn), so that it cannot take what follows.
        std::atomic<bool> started = false;
        monitor.archive()->flushLater([&started](bool) { started = true; });
        ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
        // Something for the save to write.
        monitor.record(HistoryEvent(rig.clock->now(), HistoryEvent::Kind::tavrickStarted));
        const std::filesystem::path archive = dir.path() / "data" / "History";
        const std::uintmax_t before = test::headBytes(archive);

        // Connected after the monitor: runs once the monitor's handler has
        // returned, which it does before the save is written.
        std::optional<bool> heldAtSleep;
        QObject::connect(&watcher, &SleepWatcher::willSleep, [&] { heldAtSleep = !logind.released(); });
        FakeLogind::announce(service, true);
        ASSERT_TRUE(test::waitUntil([&] { return heldAtSleep.has_value(); }));
        EXPECT_TRUE(*heldAtSleep);
        // The lock goes only once the save's hold is dropped, after its flush.
        ASSERT_TRUE(test::waitUntil([&] { return logind.released(); }));
        EXPECT_GT(test::headBytes(archive), before) << "the head is written while the machine waits";
        // The monitor asked for no lock of its own.
        EXPECT_EQ(logind.inhibits(), 1u);
        monitor.stop();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("client-shared"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-shared"));
}

TEST(SleepWatcher, WithoutLogindNothingHappens) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely"));
    SleepWatcher watcher(client);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(watcher.holdsInhibitor());
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

// The program's time zone for one test, put back after it.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) : previous_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~ZoneScope() { icu::TimeZone::adoptDefault(previous_); }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    icu::TimeZone* previous_;
};

// Points /etc/localtime of a fixture tree at a zone, replacing the link in
// one rename as timedated does.
void linkLocaltime(const test::TempDir& root, const std::string& target) {
    root.mkdir("/etc");
    const std::filesystem::path link = root.path() / "etc" / "localtime";
    const std::filesystem::path next = root.path() / "etc" / ".#localtime";
    std::filesystem::create_symlink(target, next);
    std::filesystem::rename(next, link);
}

TEST(TimeZoneWatcher, ReadsTheSystemsZoneFromEtc) {
    struct Case {
        const char* name;
        const char* link;
        const char* timezoneFile;
        std::optional<std::string> zone;
    };
    const Case cases[] = {
        {"absolute link", "/usr/share/zoneinfo/Europe/Berlin", nullptr, "Europe/Berlin"},
        {"relative link to the posix zones", "../usr/share/zoneinfo/posix/America/New_York", nullptr,
         "America/New_York"},
        {"link to no known zone, then /etc/timezone", "/usr/share/zoneinfo/Mars/Olympus", "Asia/Tokyo\n",
         "Asia/Tokyo"},
        {"only /etc/timezone", nullptr, "Australia/Adelaide\n", "Australia/Adelaide"},
        {"a zone no one knows", nullptr, "Mars/Olympus\n", std::nullopt},
        {"nothing", nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        test::TempDir root;
        root.mkdir("/etc");
        if (c.link) linkLocaltime(root, c.link);
        if (c.timezoneFile) root.write("/etc/timezone", c.timezoneFile);
        const TimeZoneWatcher watcher(FileSystemRoot(root.path()), QDBusConnection(QString()), std::nullopt);
        EXPECT_EQ(watcher.systemZone(), c.zone) << c.name;
    }
}

// /etc changes for many reasons; only a new /etc/localtime (or
// /etc/timezone) is worth reading the zone again.
TEST(TimeZoneWatcher, ReadsTheZoneAgainOnlyWhenItsEntriesInEtcChange) {
    ZoneScope started("UTC");
    test::TempDir root;
    linkLocaltime(root, "/usr/share/zoneinfo/Europe/Berlin");
    root.write("/etc/hosts", "127.0.0.1 localhost\n");
    TimeZoneWatcher watcher(FileSystemRoot(root.path()), QDBusConnection(QString()), std::nullopt);
    std::vector<std::string> followed;
    QObject::connect(&watcher, &TimeZoneWatcher::changed,
                     [&] { followed.push_back(GregorianCalendar::currentTimeZone()); });
    watcher.start();
    ASSERT_EQ(followed, std::vector<std::string>{"Europe/Berlin"});
    const int atStart = watcher.reads();

    // A watch of the test's own on the same folder tells when the news of
    // each change has come in.
    QFileSystemWatcher seen;
    seen.addPath(QString::fromStdString((root.path() / "etc").string()));
    int news = 0;
    QObject::connect(&seen, &QFileSystemWatcher::directoryChanged, [&] { ++news; });

    // Other files written, replaced and made: the zone is not read again.
    root.write("/etc/hosts", "127.0.0.1 localhost here\n");
    std::filesystem::rename(root.path() / "etc" / "hosts", root.path() / "etc" / "hosts.old");
    root.write("/etc/resolv.conf", "nameserver 127.0.0.53\n");
    ASSERT_TRUE(test::waitUntil([&] { return news >= 1; }));
    test::turnEventLoop(20);
    EXPECT_EQ(watcher.reads(), atStart);

    // The link replaced: read again and followed, once.
    linkLocaltime(root, "/usr/share/zoneinfo/Asia/Tokyo");
    ASSERT_TRUE(test::waitUntil([&] { return followed.size() == 2; }));
    EXPECT_EQ(followed.back(), "Asia/Tokyo");
    test::turnEventLoop(20);
    EXPECT_EQ(watcher.reads(), atStart + 1);

    // /etc/timezone written in place, with the link gone, is read too.
    std::filesystem::remove(root.path() / "etc" / "localtime");
    ASSERT_TRUE(test::waitUntil([&] { return watcher.reads() == atStart + 2; }));
    root.write("/etc/timezone", "America/Sao_Paulo\n");
    ASSERT_TRUE(test::waitUntil([&] { return followed.size() == 3; }));
    EXPECT_EQ(followed.back(), "America/Sao_Paulo");
}

// timedated of our own tells of a new zone as the real one does once it
// has replaced /etc/localtime.
void announceZone(const QDBusConnection& from, const QVariantMap& changed, const QStringList& invalidated = {}) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/timedate1"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.timedate1") << changed << invalidated;
    from.send(signal);
}

TEST(TimeZoneWatcher, FollowsTimedatedAndTheLinkInEtcAndTellsOfEachChangeOnce) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    ZoneScope started("UTC");
    QDBusConnection timedated = QDBusConnection::connectToBus(bus.address(), QStringLiteral("timedated"));
    ASSERT_TRUE(timedated.registerService(QStringLiteral("org.freedesktop.timedate1")));
    QDBusConnection impostor = QDBusConnection::connectToBus(bus.address(), QStringLiteral("impostor"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("zone-client"));
    test::TempDir root;
    linkLocaltime(root, "../usr/share/zoneinfo/Europe/Berlin");
    {
        TimeZoneWatcher watcher(FileSystemRoot(root.path()), client, std::nullopt);
        std::vector<std::string> followed;
        QObject::connect(&watcher, &TimeZoneWatcher::changed,
                         [&] { followed.push_back(GregorianCalendar::currentTimeZone()); });

        // At the start, the zone the system has now.
        watcher.start();
        EXPECT_EQ(followed, std::vector<std::string>{"Europe/Berlin"});

        // timedated's word. Its own word again, a name that is no zone, a
        // change of something else and the same news from another sender
        // change nothing; the next zone it names is followed.
        const auto zone = [](const char* name) { return QVariantMap{{QStringLiteral("Timezone"), QString::fromLatin1(name)}}; };
        announceZone(timedated, zone("Asia/Tokyo"));
        ASSERT_TRUE(test::waitUntil([&] { return followed.size() == 2; }));
        EXPECT_EQ(followed.back(), "Asia/Tokyo");
        announceZone(timedated, zone("Asia/Tokyo"));
        announceZone(timedated, zone("../../etc/passwd"));
        announceZone(timedated, {{QStringLiteral("NTP"), true}});
        announceZone(impostor, zone("Europe/Paris"));
        announceZone(timedated, zone("America/Sao_Paulo"));
        ASSERT_TRUE(test::waitUntil([&] { return followed.size() >= 3; }));

        // Told only that the zone changed, or not told at all (set by hand):
        // the link replaced in /etc says which.
        linkLocaltime(root, "/usr/share/zoneinfo/Pacific/Auckland");
        announceZone(timedated, {}, {QStringLiteral("Timezone")});
        ASSERT_TRUE(test::waitUntil([&] { return followed.size() >= 4; }));
        linkLocaltime(root, "/usr/share/zoneinfo/Europe/Lisbon");
        ASSERT_TRUE(test::waitUntil([&] { return followed.size() >= 5; }));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(followed, (std::vector<std::string>{"Europe/Berlin", "Asia/Tokyo", "America/Sao_Paulo",
                                                      "Pacific/Auckland", "Europe/Lisbon"}));
    }
    {
        // TZ set for the program: its zone stays whatever the system does.
        ZoneScope pinned("Europe/Madrid");
        TimeZoneWatcher watcher(FileSystemRoot(root.path()), client, std::string("Europe/Madrid"));
        int changes = 0;
        QObject::connect(&watcher, &TimeZoneWatcher::changed, [&] { ++changes; });
        watcher.start();
        announceZone(timedated, {{QStringLiteral("Timezone"), QStringLiteral("Asia/Tokyo")}});
        linkLocaltime(root, "/usr/share/zoneinfo/Asia/Tokyo");
        EXPECT_FALSE(watcher.refresh());
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(GregorianCalendar::currentTimeZone(), "Europe/Madrid");
    }
    for (const char* name : {"timedated", "impostor", "zone-client"}) QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace tavrick
