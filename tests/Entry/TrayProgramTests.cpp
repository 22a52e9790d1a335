#include "App/FakeLogind.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Dashboard/WeeklySummaryNotifier.h"
#include "History/HistoryArchive.h"
#include "MenuBar/MenuBarConfiguration.h"

#include "../History/SyntheticHistory.h"

#include "SessionBus.h"
#include "TestSupport.h"
#include "TrayTestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

namespace tavrick {
namespace {

using test::waitFor;

// The application itself, started on the test's private bus with folders of
// its own, as a desktop session would start it.
class RunningTavrick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
        client = bus.connect(QStringLiteral("client"));
        watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher")));
        ASSERT_TRUE(watcher->ready());
        runtime = dir.mkdir("run");
        ::chmod(runtime.c_str(), 0700);
        settings = std::make_unique<SettingsStore>(dir.mkdir("config/Tavrick") / "Tavrick.conf");
        // A tick every second.
        settings->setNumber(SettingsKeys::updateInterval, 1);
    }

    void TearDown() override {
        for (QProcess* process : {&second, &program}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(60'000)) process->kill();
            process->waitForFinished();
        }
        watcher.reset();
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Nothing of the machine's own system bus either.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir.path() / "config").string()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.mkdir("data").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    // The settings the test stored are on disk first: the store writes them
    // on a thread of its own, some time after they are set.
    void start(QProcess& process, const QStringList& arguments = {}) {
        settings->flush();
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TAVRICK_APP_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    QStringList ids() const {
        QStringList ids;
        for (const QString& service : watcher->items())
            ids << test::itemProperty(client, service, QStringLiteral("Id")).toString();
        return ids;
    }

    test::TempDir dir;
    std::filesystem::path runtime;
    test::SessionBus bus;
    QDBusConnection client{QString()};
    std::unique_ptr<test::FakeStatusWatcher> watcher;
    std::unique_ptr<SettingsStore> settings;
    QProcess program;
    QProcess second;
};

const QStringList defaultBarFromTheRight = {
    QStringLiteral("app.oskerval.Tavrick.power"), QStringLiteral("app.oskerval.Tavrick.network"),
    QStringLiteral("app.oskerval.Tavrick.memory"), QStringLiteral("app.oskerval.Tavrick.cpu")};

TEST_F(RunningTavrick, ShowsOneItemPerBarModuleRedrawnAsReadingsArriveAndStaysOneInstance) {
    start(program);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 4; })) << watcher->items().join(' ').toStdString();
    // Registered from the end of the layout's order: hosts draw the last first.
    EXPECT_EQ(ids(), defaultBarFromTheRight);
    QStringList titles;
    for (const QString& service : watcher->items())
        titles << test::itemProperty(client, service, QStringLiteral("Title")).toString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Tavrick Power"), QStringLiteral("Tavrick Network"),
                                   QStringLiteral("Tavrick Memory"), QStringLiteral("Tavrick CPU")}));

    // The CPU graph moves with every reading.
    const QString cpu = watcher->items().back();
    const StatusIconPixmaps first = test::itemPixmaps(client, cpu);
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first[1].width, 22);
    EXPECT_EQ(first[1].height, 22);
    EXPECT_TRUE(waitFor([&] { return test::itemPixmaps(client, cpu) != first; }));
    EXPECT_EQ(test::itemToolTip(client, cpu).title, QStringLiteral("CPU"));

    // A second launch hands its URL to this one and exits at once.
    start(second, {QStringLiteral("tavrick://dashboard/processes")});
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(watcher->registrations().size(), 4);

    // SIGTERM quits cleanly.
    program.terminate();
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return watcher->items().isEmpty(); }));
}

TEST_F(RunningTavrick, IconOnlyShowsOneItemWithTheProductIcon) {
    settings->setBoolean(SettingsKeys::menuBarIconOnly, true);
    start(program);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("app.oskerval.Tavrick")});
    const QString service = watcher->items().front();
    EXPECT_EQ(test::itemProperty(client, service, QStringLiteral("Title")).toString(), QStringLiteral("Tavrick"));
    EXPECT_EQ(test::itemToolTip(client, service).title, QStringLiteral("Tavrick"));
    EXPECT_EQ(test::itemPixmaps(client, service).size(), 5);
    // It stays alone while readings arrive.
    waitFor([] { return false; }, 30);
    EXPECT_EQ(watcher->registrations().size(), 1);
}

TEST_F(RunningTavrick, AnUnreadableLayoutGivesTheDefaultBarAndARestartedWatcherGetsItAgain) {
    settings->setData(MenuBarConfiguration::settingsKey, "{\"order\":[\"cpu\",\"fans\"],\"inBar\":[],"
                                                         "\"inMenu\":[],\"styles\":[]}");
    start(program);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 4; }));
    EXPECT_EQ(ids(), defaultBarFromTheRight);

    watcher.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    // The watcher's name is free before a new one comes: the bus tells the
    // program that it left, then that another came, however late the
    // program reads its messages.
    ASSERT_TRUE(waitFor([&] {
        return !client.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }));
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher2")));
    ASSERT_TRUE(watcher->ready());
    EXPECT_TRUE(waitFor([&] { return watcher->items().size() == 4; }));
    EXPECT_EQ(ids(), defaultBarFromTheRight);
}

using test::FakeLogind;

TEST_F(RunningTavrick, HoldsOneSleepLockAndSavesTheHistoryBeforeLettingItGo) {
    QDBusConnection service = bus.connect(QStringLiteral("logind"));
    FakeLogind logind;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    start(program);
    // Running: the items are on the bus and readings have redrawn the CPU graph.
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 4; }));
    const QString cpu = watcher->items().back();
    const StatusIconPixmaps first = test::itemPixmaps(client, cpu);
    ASSERT_TRUE(waitFor([&] { return test::itemPixmaps(client, cpu) != first; }));
    ASSERT_TRUE(waitFor([&] { return !logind.modes.empty(); }));
    // Every part that saves or notes sleep shares one lock.
    EXPECT_EQ(logind.modes, std::vector<QString>{QStringLiteral("sleep/delay")});
    ASSERT_FALSE(logind.released(0));

    // The launch, recorded as the program started, is on disk once the lock
    // goes: written by the save before sleep, or already by the start's own
    // save when the archive's writer came to that only after the launch.
    const std::filesystem::path archive = dir.path() / "data" / "Tavrick" / "History";
    FakeLogind::announce(service, true);
    ASSERT_TRUE(waitFor([&] { return logind.released(0); }));
    EXPECT_GT(test::headBytes(archive), 0u) << "the history is saved before the machine may sleep";

    // Awake again: one new lock, held.
    FakeLogind::announce(service, false);
    ASSERT_TRUE(waitFor([&] { return logind.inhibits() == 2; }));
    waitFor([] { return false; }, 10);
    EXPECT_EQ(logind.inhibits(), 2u);
    EXPECT_FALSE(logind.released(1));
}

// Quitting while weeks of history are being summed up: the This Week page's
// and the weekly notice's, both read on the pool from the archive that the
// monitor owns, which goes before the program waits for the pool.
TEST_F(RunningTavrick, QuitsCleanlyWhileWeeksOfHistoryAreSummedUp) {
    const Date now = Date::now();
    {
        HistoryArchive archive(dir.path() / "data" / "Tavrick" / "History");
        std::int64_t count = 0;
        for (Date minute = Monitor::minuteStart(now.adding(-15 * 86400.0)); minute < now; minute = minute.adding(60)) {
            const auto seconds = static_cast<std::int64_t>(minute.unixSeconds());
            archive.record(synthetic::values(seconds), minute);
            archive.record(synthetic::culprits(seconds), synthetic::paths());
            if (++count % 4000 == 0) archive.flush();
        }
        ASSERT_TRUE(archive.flush());
        archive.compact(now);
    }
    settings->setBoolean(WeeklySummaryNotifier::enabledKey, true);
    // The weekly notice is due at once: from Monday 09:00 in the program's
    // zone, which is UTC unless it is Monday morning there (2001 began on a
    // Monday).
    const Date monday{std::floor(now.sinceReferenceDate / 604800) * 604800};
    QProcessEnvironment zone = environment();
    zone.insert(QStringLiteral("TZ"), now < monday.adding(WeeklySummaryNotifier::dueAfter + 600)
                                          ? QStringLiteral("Etc/GMT+12")
                                          : QStringLiteral("UTC"));
    settings->flush();
    program.setProcessEnvironment(zone);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TAVRICK_APP_PROGRAM), {QStringLiteral("--show-dashboard"), QStringLiteral("week")});
    ASSERT_TRUE(program.waitForStarted());
    // Up: its status items are on the bus, and the weeks are being read.
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 4; }));
    program.terminate();
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// systemd's manager as far as the helper's state goes: counts the questions.
class FakeSystemd : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
public:
    int asked = 0;

public slots:
    QString GetUnitFileState(const QString&) {
        ++asked;
        return QStringLiteral("disabled");
    }
};

// Quitting with the settings window open: the window goes first, then the
// monitor, the services and the settings it edits, and the program ends
// cleanly. The window is seen to be on screen when its helper section asks
// systemd for the helper's state; ticks a minute apart keep the monitor's
// own question (every tenth tick) out of the way.
TEST_F(RunningTavrick, QuitsCleanlyWithTheSettingsWindowOpen) {
    settings->setNumber(SettingsKeys::updateInterval, 60);
    QDBusConnection service = bus.connect(QStringLiteral("systemd"));
    FakeSystemd systemd;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/systemd1"), &systemd,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.systemd1")));

    start(program);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 4; }));
    EXPECT_EQ(systemd.asked, 0);
    // "Settings…" of an item's context menu, as a panel sends the click.
    QDBusMessage event = QDBusMessage::createMethodCall(watcher->items().front(), QStringLiteral("/MenuBar"),
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    event << 1 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    const QDBusMessage reply = test::callTurningTheLoop(client, event, 60'000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] { return systemd.asked > 0; }));

    program.terminate();
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace tavrick

#include "TrayProgramTests.moc"
