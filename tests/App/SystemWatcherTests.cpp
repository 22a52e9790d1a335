#include "App/System/MountWatcher.h"
#include "EventLoopWait.h"
#include "App/FakeLogind.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "App/System/QuitSignals.h"
#include "App/System/SleepWatcher.h"

#include "MonitorFakes.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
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
        // Something for the save to write.
        monitor.record(HistoryEvent(rig.clock->now(), HistoryEvent::Kind::tavrickStarted));
        const std::filesystem::path archive = dir.path() / "data" / "History";
        const std::uintmax_t before = test::headBytes(archive);

        // Connected after the monitor: runs once the monitor's handler has returned.
        std::optional<std::uintmax_t> atSleep;
        bool heldAtSleep = false;
        QObject::connect(&watcher, &SleepWatcher::willSleep, [&] {
            atSleep = test::headBytes(archive);
            heldAtSleep = !logind.released();
        });
        FakeLogind::announce(service, true);
        ASSERT_TRUE(test::waitUntil([&] { return atSleep.has_value(); }));
        EXPECT_GT(*atSleep, before) << "the head is written while the machine waits";
        EXPECT_TRUE(heldAtSleep);
        EXPECT_TRUE(test::waitUntil([&] { return logind.released(); }));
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

} // namespace
} // namespace tavrick

