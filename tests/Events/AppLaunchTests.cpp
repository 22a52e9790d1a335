#include "App/Events/AppLaunchWatcher.h"
#include "App/Events/EventRecorder.h"

#include "SessionBus.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {
namespace {

const QString managerPath = QStringLiteral("/org/freedesktop/systemd1");

// The user's service manager as far as the recorder uses it: it takes
// subscriptions and announces units; each unit object tells its control group.
class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
public:
    int subscriptions = 0;
public slots:
    void Subscribe() { ++subscriptions; }
};

class FakeScope : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Scope")
    Q_PROPERTY(QString ControlGroup READ controlGroup)
public:
    explicit FakeScope(QString group) : group_(std::move(group)) {}
    QString controlGroup() const { return group_; }

private:
    QString group_;
};

// An object that takes every call and never answers.
class Silent : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        ++calls;
        held.push_back(message);
        return true;
    }
    // The bus calls a virtual object on its own thread.
    std::atomic<int> calls = 0;
    std::vector<QDBusMessage> held;
};

// A machine with a user manager's control-group tree: Firefox running
// before the recorder starts, a terminal launched afterwards.
struct Machine {
    test::TempDir dir;
    std::string manager;

    Machine() {
        const std::string uid = std::to_string(::getuid());
        manager = "/user.slice/user-" + uid + ".slice/user@" + uid + ".service";
        dir.write("/proc/self/cgroup", "0::" + manager + "/app.slice/app-gnome-tavrick-1.scope\n");
        dir.write("/sys/fs/cgroup" + manager + "/app.slice/app-gnome-firefox-777.scope/cgroup.procs", "790\n777\n");
        dir.write("/sys/fs/cgroup" + manager + "/session.slice/dbus.service/cgroup.procs", "12\n");
        dir.write("/data/applications/firefox.desktop", "[Desktop Entry]\nName=Firefox\nExec=/usr/lib/firefox/firefox %u\n");
        dir.write("/data/applications/org.gnome.Console.desktop",
                  "[Desktop Entry]\nName=Console\nName[de]=Konsole\nExec=kgx\nIcon=org.gnome.Console\n");
        dir.write("/data/applications/org.example.NoName.desktop", "[Desktop Entry]\nExec=noname\n");
    }
    std::string group(const std::string& unit) const { return manager + "/app.slice/" + unit; }
    // The terminal's scope, as the launcher makes it.
    void launchConsole() const {
        dir.write("/sys/fs/cgroup" + manager + "/app.slice/app-gnome-org.gnome.Console-4321.scope/cgroup.procs",
                  "4400\n4321\n");
        dir.mkdir("/proc/4321");
        std::filesystem::create_symlink("/usr/bin/kgx", dir.path() / "proc/4321/exe");
    }
};

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Recorded {
    std::vector<HistoryEvent> events;
    std::vector<HistoryEvent> of(HistoryEvent::Kind kind) const {
        std::vector<HistoryEvent> found;
        for (const auto& event : events)
            if (event.kind == kind) found.push_back(event);
        return found;
    }
};

void announce(QDBusConnection& bus, const char* member, const QString& unit) {
    QDBusMessage signal = QDBusMessage::createSignal(managerPath, QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                     QString::fromLatin1(member));
    signal << unit << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/unit/u") +
                                                          QString::number(qHash(unit))));
    bus.send(signal);
}

QString unitPath(const QString& unit) {
    return QStringLiteral("/org/freedesktop/systemd1/unit/u") + QString::number(qHash(unit));
}

ProcessUsage process(std::int32_t pid, const char* name) {
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = name;
    return usage;
}

TEST(AppLaunches, AreRecordedWithTheDesktopEntrysNameAndLeftOutOfProcessEvents) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    Machine machine;
    // The desktop entries are found where the environment says.
    ScopedVariable home("XDG_DATA_HOME", (machine.dir.path() / "empty").string());
    ScopedVariable dirs("XDG_DATA_DIRS", (machine.dir.path() / "data").string());

    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("systemd"));
    ASSERT_TRUE(service.isConnected());
    FakeManager manager;
    ASSERT_TRUE(service.registerObject(managerPath, &manager, QDBusConnection::ExportAllSlots));
    const QString console = QStringLiteral("app-gnome-org.gnome.Console-4321.scope");
    FakeScope consoleScope(QString::fromStdString(machine.group(console.toStdString())));
    ASSERT_TRUE(service.registerObject(unitPath(console), &consoleScope, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.systemd1")));

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recorder"));
    AppLaunchWatcher watcher(client, {{}, "de_DE", FileSystemRoot(machine.dir.path()), 5000});
    auto clock = std::make_shared<ManualClock>();
    EventRecorder::Environment environment;
    environment.clock = clock;
    environment.apps = &watcher;
    environment.threaded = false;
    environment.readLog = [](Date, Date) { return std::optional<std::vector<PowerEvent>>(std::vector<PowerEvent>{}); };
    EventRecorder recorder(environment);
    Recorded recorded;
    recorder.setSink([&](const HistoryEvent& event) { recorded.events.push_back(event); });
    int subscribed = 0;
    QObject::connect(&watcher, &AppLaunchWatcher::subscribed, [&] { ++subscribed; });

    recorder.start();
    // The app running before the start is known, not announced.
    ASSERT_TRUE(test::waitUntil([&] { return watcher.isSeeded(); }));
    EXPECT_EQ(recorder.apps(), (std::set<std::int32_t>{777}));
    ASSERT_TRUE(test::waitUntil([&] { return subscribed == 1; }));
    EXPECT_EQ(manager.subscriptions, 1);
    EXPECT_TRUE(recorded.of(HistoryEvent::Kind::appLaunched).empty());

    recorder.recordProcesses({process(50, "sshd")}, clock->now());
    clock->advance(30);
    machine.launchConsole();
    announce(service, "UnitNew", QStringLiteral("dbus-broker.service"));
    announce(service, "UnitNew", console);
    ASSERT_TRUE(test::waitUntil([&] { return recorded.of(HistoryEvent::Kind::appLaunched).size() == 1; }));
    const HistoryEvent launched = recorded.of(HistoryEvent::Kind::appLaunched)[0];
    EXPECT_EQ(launched.subject, "Konsole");
    EXPECT_EQ(launched.detail, "/usr/bin/kgx");
    EXPECT_EQ(launched.pid, 4321);
    EXPECT_EQ(launched.date, clock->now());
    EXPECT_TRUE(recorder.apps().count(4321));

    // The app's process is an app, not a process that started.
    clock->advance(30);
    recorder.recordProcesses({process(50, "sshd"), process(4321, "kgx"), process(60, "make")}, clock->now());
    const auto started = recorded.of(HistoryEvent::Kind::processStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].subject, "make");

    announce(service, "UnitRemoved", console);
    ASSERT_TRUE(test::waitUntil([&] { return recorded.of(HistoryEvent::Kind::appQuit).size() == 1; }));
    const HistoryEvent quit = recorded.of(HistoryEvent::Kind::appQuit)[0];
    EXPECT_EQ(quit.subject, "Konsole");
    EXPECT_EQ(quit.pid, 4321);
    EXPECT_FALSE(recorder.apps().count(4321));
    // A second removal, and one of a unit never seen, tell nothing.
    announce(service, "UnitRemoved", console);
    announce(service, "UnitRemoved", QStringLiteral("app-gnome-never-5.scope"));
    test::turnEventLoop(20);
    EXPECT_EQ(recorded.of(HistoryEvent::Kind::appQuit).size(), 1u);

    QDBusConnection::disconnectFromBus(QStringLiteral("recorder"));
    QDBusConnection::disconnectFromBus(QStringLiteral("systemd"));
}

TEST(AppLaunches, OddUnitsAndEntriesGiveASensibleName) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    Machine machine;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("systemd-odd"));
    FakeManager manager;
    ASSERT_TRUE(service.registerObject(managerPath, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.systemd1")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recorder-odd"));
    AppLaunchWatcher watcher(client, {{(machine.dir.path() / "data/applications").string()}, "en_US",
                                      FileSystemRoot(machine.dir.path()), 5000});
    std::vector<RunningApp> launched;
    QObject::connect(&watcher, &AppLaunchWatcher::launched, [&](const RunningApp& app) { launched.push_back(app); });
    int subscribed = 0;
    QObject::connect(&watcher, &AppLaunchWatcher::subscribed, [&] { ++subscribed; });
    watcher.start();
    ASSERT_TRUE(test::waitUntil([&] { return subscribed == 1; }));

    // No unit object answers: the pid comes from the scope's name. An entry
    // without a name, no entry at all, an escaped dash.
    struct Case {
        const char* unit;
        const char* name;
        std::int32_t pid;
    };
    const Case cases[] = {
        {"app-gnome-org.example.NoName-501.scope", "NoName", 501},
        {"app-gnome-org.example.Missing-502.scope", "Missing", 502},
        {"app-gnome-odd\\x2dthing-503.scope", "odd-thing", 503},
        {"app-gnome-\\x3cb\\x3eBold\\x3c\\x2fb\\x3e-504.scope", "", 0},
    };
    for (const Case& c : cases) announce(service, "UnitNew", QString::fromLatin1(c.unit));
    // A service without a pid in its name and no answer is no app to record.
    announce(service, "UnitNew", QStringLiteral("app-org.example.Service@x.service"));
    ASSERT_TRUE(test::waitUntil([&] { return launched.size() >= 3; }));
    test::turnEventLoop(30);
    ASSERT_EQ(launched.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(launched[i].name, cases[i].name);
        EXPECT_EQ(launched[i].pid, cases[i].pid);
    }
    // The unit with a "/" in its escaped id names no file and is not recorded.
    QDBusConnection::disconnectFromBus(QStringLiteral("recorder-odd"));
    QDBusConnection::disconnectFromBus(QStringLiteral("systemd-odd"));
}

TEST(AppLaunches, AManagerThatNeverAnswersOrVanishesLeavesTheRecorderRunning) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    Machine machine;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("systemd-silent"));
    Silent silent;
    ASSERT_TRUE(service.registerVirtualObject(managerPath, &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.systemd1")));

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recorder-silent"));
    AppLaunchWatcher watcher(client, {{(machine.dir.path() / "data/applications").string()}, "en_US",
                                      FileSystemRoot(machine.dir.path()), 200});
    auto clock = std::make_shared<ManualClock>();
    EventRecorder::Environment environment;
    environment.clock = clock;
    environment.apps = &watcher;
    environment.threaded = false;
    environment.version = "1.0";
    environment.readLog = [](Date, Date) { return std::optional<std::vector<PowerEvent>>(); };
    EventRecorder recorder(environment);
    Recorded recorded;
    recorder.setSink([&](const HistoryEvent& event) { recorded.events.push_back(event); });
    recorder.start();
    ASSERT_EQ(recorded.of(HistoryEvent::Kind::tavrickStarted).size(), 1u);

    // The subscription is never answered; the control group neither: after
    // the deadline the launch is told with the pid of the scope's name.
    ASSERT_TRUE(test::waitUntil([&] { return silent.calls >= 1; }));
    announce(service, "UnitNew", QStringLiteral("app-gnome-firefox-900.scope"));
    ASSERT_TRUE(test::waitUntil([&] { return recorded.of(HistoryEvent::Kind::appLaunched).size() == 1; }));
    EXPECT_EQ(recorded.of(HistoryEvent::Kind::appLaunched)[0].subject, "Firefox");
    EXPECT_EQ(recorded.of(HistoryEvent::Kind::appLaunched)[0].pid, 900);
    // The question about the control group was asked: it reaches the silent
    // manager through the bus, however late, even after the deadline.
    EXPECT_TRUE(test::waitUntil([&] { return silent.calls >= 2; }));

    // The bus goes away: the recorder keeps recording what it is handed.
    bus.stop();
    test::turnEventLoop(20);
    recorder.recordQuit();
    EXPECT_EQ(recorded.of(HistoryEvent::Kind::tavrickQuit).size(), 1u);
    QDBusConnection::disconnectFromBus(QStringLiteral("recorder-silent"));
    QDBusConnection::disconnectFromBus(QStringLiteral("systemd-silent"));
}

// The files an app is found in are read away from the event loop: a
// control group whose process list cannot be read yet (a pipe nobody writes)
// holds up that app alone, and the loop turns meanwhile.
TEST(AppLaunches, AnAppsFilesAreReadWhileTheEventLoopTurns) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    Machine machine;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("systemd-slow"));
    FakeManager manager;
    ASSERT_TRUE(service.registerObject(managerPath, &manager, QDBusConnection::ExportAllSlots));
    const QString console = QStringLiteral("app-gnome-org.gnome.Console-4321.scope");
    FakeScope consoleScope(QString::fromStdString(machine.group(console.toStdString())));
    ASSERT_TRUE(service.registerObject(unitPath(console), &consoleScope, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.systemd1")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recorder-slow"));
    AppLaunchWatcher watcher(
        client,
        {{(machine.dir.path() / "data/applications").string()}, "en_US", FileSystemRoot(machine.dir.path()), 5000});
    std::vector<RunningApp> launched;
    QObject::connect(&watcher, &AppLaunchWatcher::launched, [&](const RunningApp& app) { launched.push_back(app); });
    int subscribed = 0;
    QObject::connect(&watcher, &AppLaunchWatcher::subscribed, [&] { ++subscribed; });
    watcher.start();
    ASSERT_TRUE(test::waitUntil([&] { return subscribed == 1 && watcher.isSeeded(); }));
    const std::filesystem::path procs =
        machine.dir.path() / ("sys/fs/cgroup" + machine.group(console.toStdString())) / "cgroup.procs";
    std::filesystem::create_directories(procs.parent_path());
    ASSERT_EQ(::mkfifo(procs.c_str(), 0600), 0);
    // A test that fails midway lets the reader go before the watcher waits for it.
    struct Unblock {
        std::filesystem::path pipe;
        int writer = -1;
        ~Unblock() {
            if (writer < 0) writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
    } unblock{procs};

    announce(service, "UnitNew", console);
    // The watcher asks this thread's fake manager about the unit, then opens
    // the pipe and waits on it: a writer that does not wait can open it
    // only once the reader has (a waiting one would stop the loop the
    // watcher's questions are answered on).
    ASSERT_TRUE(test::waitUntil([&] {
        unblock.writer = ::open(procs.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return unblock.writer >= 0;
    }));
    // The loop keeps turning: a timer fires while the pipe is unread.
    int fired = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++fired; });
    ticking.start(1);
    ASSERT_TRUE(test::waitUntil([&] { return fired >= 5; }));
    EXPECT_TRUE(launched.empty());

    // The process list comes: the launch is told.
    const std::string list = "4400\n4321\n";
    ASSERT_EQ(::write(unblock.writer, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    ::close(unblock.writer);
    unblock.writer = -1;
    ASSERT_TRUE(test::waitUntil([&] { return launched.size() == 1; }));
    EXPECT_EQ(launched[0].pid, 4321);
    QDBusConnection::disconnectFromBus(QStringLiteral("recorder-slow"));
    QDBusConnection::disconnectFromBus(QStringLiteral("systemd-slow"));
}

} // namespace
} // namespace tavrick

#include "AppLaunchTests.moc"
