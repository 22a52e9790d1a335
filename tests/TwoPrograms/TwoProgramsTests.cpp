// Two copies of the application on one machine, as two desktop sessions
// would run them: each with folders of its own and a session bus of its own
// with a keyring daemon on it. One shares this machine with the code in its
// keyring; the other watches it by address with that code in its keyring.
// What they do is read from outside only: the sharer's log lines (which go
// to standard error when it is a terminal, so it gets one), the watcher's
// saved list, the watchers' card of the widget snapshot it publishes, and
// its notices on a notification server of the test's own.

#include "Alerts/FakeNotificationServer.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "App/Widgets/WidgetRegistry.h"
#include "History/HistoryArchive.h"
#include "History/Metric.h"
#include "History/WidgetSnapshot.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/SecretServiceKeychain.h"
#include "Models/Remote/WatchedMac.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/ComputerName.h"
#include "Remote/PairingCode.h"
#include "Remote/RemoteWire.h"
#include "Remote/RemoteMessage.h"
#include "Support/Json.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include "../History/SyntheticHistory.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {
namespace {

using StringMap = QMap<QString, QString>;

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// Waits are long: two sanitized programs, their daemons and the link's
// back-off on a loaded machine.
bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
    return test::waitUntil(done, std::chrono::seconds{seconds});
}

// One desktop session: a bus, a keyring daemon on it holding an unlocked
// login keyring, and folders for one copy of the application.
class Session {
public:
    explicit Session(QString name) : name_(std::move(name)) {
        runtime_ = dir_.mkdir("run");
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        dir_.mkdir("config/Tavrick");
        dir_.mkdir("data");
    }

    ~Session() {
        stop();
        if (connected_) QDBusConnection::disconnectFromBus(name_);
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.terminate();
            if (!keyring_.waitForFinished(30'000)) keyring_.kill();
            keyring_.waitForFinished();
        }
    }

    // Empty when the session is ready; else why it cannot be had here.
    std::string open() {
        if (!bus_.ready()) return "dbus-daemon is not installed or does not start";
        const QString program = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (program.isEmpty()) return "gnome-keyring-daemon is not installed";
        connection_ = QDBusConnection::connectToBus(bus_.address(), name_);
        connected_ = true;
        if (!connection_.isConnected()) return "the test's bus does not answer";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        environment.insert("HOME", QString::fromStdString(dir_.mkdir("keyring-home").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(dir_.mkdir("keyring-data").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        keyring_.setProcessEnvironment(environment);
        keyring_.start(program, {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring_.waitForStarted(30'000)) return "gnome-keyring-daemon does not start";
        // The login keyring's password, on its standard input.
        keyring_.write("test password");
        keyring_.waitForBytesWritten(30'000);
        keyring_.closeWriteChannel();
        if (!waitUntil([&] { return defaultCollection().path() != "/"; }))
            return "the keyring daemon offers no default keyring: " + keyring_.readAllStandardError().toStdString();
        return {};
    }

    // Stores a pairing code as the application's keychain does (same
    // schema, attributes and label), through the Secret Service's own calls.
    bool storeCode(const std::string& account, const std::string& code) {
        QDBusMessage open =
            QDBusMessage::createMethodCall(secrets, secretsPath, "org.freedesktop.Secret.Service", "OpenSession");
        open << QString("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = connection_.call(open, QDBus::Block, 30'000);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return false;
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();

        QVariantMap properties;
        properties["org.freedesktop.Secret.Item.Label"] = QString(PairingCodes::label);
        properties["org.freedesktop.Secret.Item.Attributes"] =
            QVariant::fromValue(StringMap{{"xdg:schema", SecretServiceKeychain::schemaName},
                                          {"service", PairingCodes::service},
                                          {"account", QString::fromStdString(account)}});
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << QByteArray::fromStdString(code) << QString("text/plain");
        secret.endStructure();
        QDBusMessage create = QDBusMessage::createMethodCall(secrets, defaultCollection().path(),
                                                             "org.freedesktop.Secret.Collection", "CreateItem");
        create << properties << QVariant::fromValue(secret) << true;
        const QDBusMessage created = connection_.call(create, QDBus::Block, 30'000);
        return created.type() == QDBusMessage::ReplyMessage;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        // Nothing of the machine's own system bus either.
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_.path() / "config").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome().string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    // The application of this session, its standard error on a terminal of
    // the test's own so that its log lines come there.
    bool start() {
        log_.clear();
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        terminal_ = master;
        reader_ = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
        QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] { readLog(); });
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(environment());
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        program_->start(QStringLiteral(TAVRICK_APP_PROGRAM), {});
        const bool started = program_->waitForStarted(30'000);
        ::close(slave);
        return started;
    }

    // Quits the application as a session that ends: SIGTERM.
    void stop() {
        if (program_ && program_->state() != QProcess::NotRunning) {
            program_->terminate();
            if (!program_->waitForFinished(60'000)) program_->kill();
            program_->waitForFinished();
        }
        readLog();
        reader_.reset();
        if (terminal_ >= 0) ::close(terminal_);
        terminal_ = -1;
    }

    bool running() const { return program_ && program_->state() == QProcess::Running; }
    const QByteArray& log() {
        readLog();
        return log_;
    }
    std::string logText() { return log().toStdString(); }

    SettingsStore settings() const { return SettingsStore(dir_.path() / "config/Tavrick/Tavrick.conf"); }
    std::filesystem::path dataHome() const { return dir_.path() / "data"; }
    std::filesystem::path widgetFolder() const { return dataHome() / std::string(WidgetSnapshot::appGroup); }
    QString busAddress() const { return bus_.address(); }

private:
    QDBusObjectPath defaultCollection() const {
        QDBusMessage read =
            QDBusMessage::createMethodCall(secrets, secretsPath, "org.freedesktop.Secret.Service", "ReadAlias");
        read << QString("default");
        const QDBusMessage reply = connection_.call(read, QDBus::Block, 5'000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QDBusObjectPath("/");
        return reply.arguments().front().value<QDBusObjectPath>();
    }

    void readLog() {
        if (terminal_ < 0) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
            if (n <= 0) break;
            log_.append(buffer, n);
        }
    }

    QString name_;
    test::TempDir dir_;
    std::filesystem::path runtime_;
    test::SessionBus bus_;
    QDBusConnection connection_{QString()};
    bool connected_ = false;
    QProcess keyring_;
    std::unique_ptr<QProcess> program_;
    int terminal_ = -1;
    std::unique_ptr<QSocketNotifier> reader_;
    QByteArray log_;
};

// The port in the sharer's "Sharing on port N" line, or 0.
int sharingPort(const QByteArray& log) {
    const QByteArray marker = "Sharing on port ";
    const qsizetype at = log.lastIndexOf(marker);
    if (at < 0) return 0;
    qsizetype end = at + marker.size();
    while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) ++end;
    return log.mid(at + marker.size(), end - at - marker.size()).toInt();
}

// Whether the sharer's log says a watcher on this machine finished its
// handshake (an attempt that did not finish takes a number too).
bool tookWatcher(const QByteArray& log) {
    static const QRegularExpression line(QStringLiteral("Watcher [0-9]+ connected from 127\\.0\\.0\\.1"));
    return line.match(QString::fromUtf8(log)).hasMatch();
}

// The watched machine's card in the watcher's widget snapshot.
std::optional<WidgetSnapshot::OtherMac> watchedCard(const Session& watcher) {
    const auto snapshot = WidgetSnapshot::load(watcher.widgetFolder());
    if (!snapshot || snapshot->others.size() != 1) return std::nullopt;
    return snapshot->others.front();
}

class TwoPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        qDBusRegisterMetaType<StringMap>();
        for (Session* session : {&sharer, &watcher})
            if (const std::string why = session->open(); !why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<test::FakeNotificationServer>(watcher.busAddress(), "notices", QStringList{"body"});
        ASSERT_TRUE(server->isServing());
    }

    void TearDown() override {
        if (remoteWatch.state() != QProcess::NotRunning) {
            remoteWatch.kill();
            remoteWatch.waitForFinished();
        }
        watcher.stop();
        sharer.stop();
        server.reset();
    }

    // The answer of the sharer to a look-back of the last hour, asked by the
    // watching tool as the watcher's link asks it.
    std::optional<HistorySlice> lookBackLastHour(int port, const std::string& code) {
        remoteWatch.setProcessChannelMode(QProcess::SeparateChannels);
        remoteWatch.start(QStringLiteral(TAVRICK_REMOTE_WATCH),
                          {QString("127.0.0.1:%1").arg(port), QString::fromStdString(code), "--history", "3600",
                           "--seconds", "150", "--timeout", "120"});
        if (!remoteWatch.waitForStarted(30'000)) return std::nullopt;
        QByteArray out;
        std::optional<HistorySlice> slice;
        bool answered = false;
        waitUntil(
            [&] {
                out += remoteWatch.readAllStandardOutput();
                qsizetype newline;
                while ((newline = out.indexOf('\n')) >= 0) {
                    const std::string line = out.left(newline).toStdString();
                    out.remove(0, newline + 1);
                    try {
                        const Json printed = json::parse(line);
                        // A day the tool received is printed as the counts it kept.
                        if (printed.is_object() && printed.contains("day")) continue;
                        const RemoteMessage message = RemoteMessage::fromJson(printed);
                        if (const auto* history = message.as<RemoteMessage::History>()) {
                            answered = true;
                            slice = history->slice;
                        }
                    } catch (const std::exception& error) {
                        ADD_FAILURE() << "remote-watch printed " << line << ": " << error.what();
                    }
                }
                return answered || remoteWatch.state() == QProcess::NotRunning;
            },
            150);
        remoteWatch.kill();
        remoteWatch.waitForFinished();
        remoteWatchStates = remoteWatch.readAllStandardError().toStdString();
        return slice;
    }

    Session sharer{"sharer-session"};
    Session watcher{"watcher-session"};
    std::unique_ptr<test::FakeNotificationServer> server;
    QProcess remoteWatch;
    std::string remoteWatchStates;
};

TEST_F(TwoPrograms, AWatcherFollowsASharerThatLooksBackAndSeesItGoAndComeBack) {
    const std::string code = PairingCode::generate();
    const std::string name = RemoteWire::computerName();

    // The sharer: sharing on, its code in its keyring, a tick every second,
    // and history in its archive from 40 to 10 minutes ago.
    ASSERT_TRUE(sharer.storeCode(PairingCodes::thisMachineAccount, code));
    {
        SettingsStore settings = sharer.settings();
        settings.setBoolean("remote.sharing", true);
        settings.setNumber(SettingsKeys::updateInterval, 1);
    }
    const std::int64_t firstMinute = (static_cast<std::int64_t>(Date::now().unixSeconds()) / 60 - 40) * 60;
    {
        HistoryArchive archive(sharer.dataHome() / "Tavrick/History");
        for (int minute = 0; minute < 30; ++minute) {
            const std::int64_t at = firstMinute + minute * 60;
            ASSERT_TRUE(archive.record(synthetic::values(at), Date::fromUnix(static_cast<double>(at))));
        }
        ASSERT_TRUE(archive.flush());
    }
    ASSERT_TRUE(sharer.start());
    ASSERT_TRUE(waitUntil([&] { return sharingPort(sharer.log()) != 0; }, 120)) << sharer.logText();
    const int port = sharingPort(sharer.log());
    // Coming back on the same port needs the sharing port itself: a sharer
    // that found it taken (another sharer on this machine) listens on a
    // port of the system's choosing, which a restart does not keep.
    if (port != RemoteWire::port) GTEST_SKIP() << "port " << RemoteWire::port << " is taken on this machine";

    // The watcher: the sharer's address in its list, that code in its
    // keyring under the record's id, and a widget that shows watched
    // machines placed on the desktop.
    const WatchedMac record = WatchedMac::typed("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(watcher.storeCode(record.id, code));
    {
        SettingsStore settings = watcher.settings();
        settings.setData(WatchedMacs::settingsKey, WatchedMac::encodeList({record}));
        settings.setNumber(SettingsKeys::updateInterval, 1);
    }
    ASSERT_TRUE(WidgetRegistry::add(watcher.widgetFolder(), {"others", "otherMacs", std::nullopt}));
    ASSERT_TRUE(watcher.start());

    // Within seconds the sharer takes the watcher and its hello renames the
    // watcher's record after the sharing machine.
    // (A handshake may outlast the link's 20 s on a loaded machine; the next try follows 5 s later.)
    ASSERT_TRUE(waitUntil([&] { return tookWatcher(sharer.log()); }, 120)) << sharer.logText() << watcher.logText();
    ASSERT_TRUE(waitUntil([&] {
        const auto list = WatchedMac::decodeList(watcher.settings().data(WatchedMacs::settingsKey).value_or(""));
        return list && list->size() == 1 && list->front().name == name;
    }));
    const auto saved = WatchedMac::decodeList(*watcher.settings().data(WatchedMacs::settingsKey));
    EXPECT_EQ(saved->front().id, record.id);
    EXPECT_EQ(saved->front().address, record.address);

    // The watcher's monitor of that machine holds its readings: the card it
    // publishes (once a minute, so the wait is longer) shows them.
    const Date watchingSince = Date::now();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto card = watchedCard(watcher);
            return card && card->isConnected && card->cpu && card->memory;
        },
        150))
        << watcher.logText();
    auto card = watchedCard(watcher);
    EXPECT_EQ(card->id, record.id);
    EXPECT_EQ(card->name, name);
    ASSERT_TRUE(card->lastHeard);
    EXPECT_LT(std::fabs(card->lastHeard->secondsSince(watchingSince)), 300);

    // The last hour, asked with the same code: the sharer's archive answers.
    const auto slice = lookBackLastHour(port, code);
    ASSERT_TRUE(slice) << remoteWatchStates << sharer.logText();
    ASSERT_TRUE(slice->values.count(Metric::cpuUser()));
    const auto& cpu = slice->values.at(Metric::cpuUser());
    int matched = 0;
    for (int minute = 0; minute < 30; ++minute) {
        const std::int64_t at = firstMinute + minute * 60;
        const double expected = synthetic::values(at).at(Metric::cpuUser()).mean;
        for (const HistoryPoint& point : cpu)
            // Each bucket holds one stored minute, dated half a step after its start.
            if (const double start = point.date.unixSeconds() - 30; start <= at && at < start + 60) {
                EXPECT_NEAR(point.value, expected, 1e-3) << at;
                ++matched;
            }
    }
    EXPECT_EQ(matched, 30);

    // The sharer quits: the watcher's card turns offline.
    sharer.stop();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto card = watchedCard(watcher);
            return card && !card->isConnected;
        },
        150))
        << watcher.logText();
    const Date stopped = Date::now();

    // It comes back on the same port; the watcher's next try finds it (the
    // tries back off: 5, 10, 20, 40, 80 s after the loss). The port lies in
    // the system's range for outgoing connections: while the sharer was
    // away, one of another program's (the rest of the suite's) may hold it,
    // and the sharer then rightly listens elsewhere. Such a hold passes, so
    // the sharer is started again until it has its port back.
    int restarts = 0;
    for (;;) {
        ASSERT_TRUE(sharer.start());
        ASSERT_TRUE(waitUntil([&] { return sharingPort(sharer.log()) != 0; }, 120)) << sharer.logText();
        if (sharingPort(sharer.log()) == port) break;
        ASSERT_LT(++restarts, 20) << "port " << port << " stayed taken\n" << sharer.logText();
        sharer.stop();
    }
    ASSERT_TRUE(waitUntil([&] { return tookWatcher(sharer.log()); }, 240)) << sharer.logText() << watcher.logText();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto card = watchedCard(watcher);
            return card && card->isConnected && card->lastHeard && *card->lastHeard > stopped;
        },
        150))
        << watcher.logText();

    // Away for less than two minutes, it was never reported lost; away
    // longer (a slow machine), the lost notice came and then the back one.
    // (The watcher may post other notices about this machine meanwhile.)
    const QString lost = QString::fromStdString(name) + " stopped answering";
    const QString back = QString::fromStdString(name) + " is back";
    const auto aboutTheLink = [&] {
        QStringList summaries;
        for (const test::NotifyCall& call : server->calls)
            if (call.summary == lost || call.summary == back) summaries << call.summary;
        return summaries;
    };
    if (!aboutTheLink().isEmpty()) {
        ASSERT_TRUE(waitUntil([&] { return aboutTheLink().size() >= 2; }));
        EXPECT_EQ(aboutTheLink(), (QStringList{lost, back}));
    }
    EXPECT_TRUE(watcher.running());
    EXPECT_TRUE(sharer.running());
}

} // namespace
} // namespace tavrick
