/*
 * Runs a private session bus and, when asked, a keyring daemon on it, with the keyring's home and
 * data kept in a folder of the session's own. The constructor registers the D-Bus types, starts
 * the bus and opens a named connection; startKeyring() builds on that bus, and the helpers that
 * look up, lock and unlock talk to the keyring through the same connection. A start that fails
 * leaves its reason in why_. The destructor ends the keyring first, then the bus.
 */
#include "PrivateKeyring.h"

#include "Models/Remote/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QMap>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace tavrick::test {
namespace {

using StringMap = QMap<QString, QString>;

// A secret as the Secret Service passes it: (session, parameters, value,
// content type).
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format of a secret, a structure of object path, two byte
// arrays and a string, so it must stay the same here and in the reader below.
QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace tavrick::test

// Has to stand outside the namespaces and before the first QVariant::fromValue or registration of
// the type, so the namespace is closed and reopened around it.
Q_DECLARE_METATYPE(tavrick::test::PlainSecret)

namespace tavrick::test {
namespace {

constexpr const char* secrets = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";

} // namespace

PrivateSession& PrivateSession::shared() {
    static PrivateSession session;
    return session;
}

// Can be called before every test: a running keyring gives true at once, and failed_ makes a
// failed start final, so later tests don't sit through the same wait again.
bool PrivateSession::startKeyring() {
    if (failed_ || !hasBus()) return false;
    if (hasKeyring()) return true;
    const QString program = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (program.isEmpty()) {
        why_ = "gnome-keyring-daemon is not installed";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    environment.insert("HOME", QString::fromStdString(folder_.path().string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((folder_.path() / "data").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
    keyring_.setProcessEnvironment(environment);
    // With --unlock the daemon takes the keyring's password from its standard input, which is
    // written below.
    keyring_.start(program, {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring_.waitForStarted(20000)) {
        why_ = "gnome-keyring-daemon did not start";
        failed_ = true;
        return false;
    }
    keyring_.write("test password");
    keyring_.waitForBytesWritten(20000);
    // The end of input ends the password. No newline is sent, as it could count as part of the
    // password that unlockDefault() must repeat exactly.
    keyring_.closeWriteChannel();
    QDBusConnection bus = connection();
    // Owning the bus name is not enough: the default alias may still lead to "/", which means no
    // collection. The sleeps alone make this wait at least 400 x 25 ms = 10 seconds before it
    // gives up.
    for (int round = 0; round < 400; ++round) {
        if (bus.interface()->isServiceRegistered(secrets) && defaultCollection().path() != "/") return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(25);
    }
    why_ = "the keyring daemon never offered a default keyring: " + keyring_.readAllStandardError().toStdString();
    failed_ = true;
    return false;
}

// Opens nothing: it finds by name the connection the constructor made, so both names must match.
QDBusConnection PrivateSession::connection() const { return QDBusConnection(QStringLiteral("keychain-tests")); }

// Gives "/" both when the call fails and when no collection has the alias.
QDBusObjectPath PrivateSession::defaultCollection() const {
    QDBusInterface service(secrets, servicePath, serviceInterface, connection());
    QDBusReply<QDBusObjectPath> reply = service.call("ReadAlias", QString("default"));
    return reply.isValid() ? reply.value() : QDBusObjectPath("/");
}

// Without an account, the items of every account under the service match. A failed call also gives
// an empty list.
QList<QDBusObjectPath> PrivateSession::items(const std::string& service,
                                             const std::optional<std::string>& account) const {
    QDBusInterface secretService(secrets, servicePath, serviceInterface, connection());
    StringMap attributes{{"service", QString::fromStdString(service)},
                         {"xdg:schema", SecretServiceKeychain::schemaName}};
    if (account) attributes.insert("account", QString::fromStdString(*account));
    QDBusMessage reply = secretService.call("SearchItems", QVariant::fromValue(attributes));
    QList<QDBusObjectPath> found;
    if (reply.type() != QDBusMessage::ReplyMessage) return found;
    // SearchItems answers with two lists, unlocked and locked items; both are joined, so an item
    // is found whatever the keyring's state.
    for (const QVariant& part : reply.arguments())
        found += qdbus_cast<QList<QDBusObjectPath>>(part.value<QDBusArgument>());
    return found;
}

QString PrivateSession::label(const QDBusObjectPath& item) const {
    QDBusInterface properties(secrets, item.path(), "org.freedesktop.DBus.Properties", connection());
    QDBusReply<QDBusVariant> reply = properties.call("Get", QString("org.freedesktop.Secret.Item"), QString("Label"));
    return reply.isValid() ? reply.value().variant().toString() : QString();
}

// Unlocks without a prompt by handing over the password the daemon was started with. The secret
// has to name an open session, so a plain one is opened first; its path is the second value of the
// reply, after the negotiation output.
bool PrivateSession::unlockDefault() const {
    QDBusInterface service(secrets, servicePath, serviceInterface, connection());
    QDBusMessage opened = service.call("OpenSession", QString("plain"), QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
    const auto session = opened.arguments()[1].value<QDBusObjectPath>();
    QDBusInterface internal(secrets, servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                            connection());
    QDBusMessage reply = internal.call("UnlockWithMasterPassword", QVariant::fromValue(defaultCollection()),
                                       QVariant::fromValue(PlainSecret{session, {}, "test password", "text/plain"}));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// A stopped process keeps its name on the bus, so calls to it wait unanswered instead of failing
// at once.
void PrivateSession::pauseKeyring(bool paused) const {
    // Never the process group that a pid of 0 would name.
    if (!hasKeyring() || keyring_.processId() <= 0) return;
    ::kill(static_cast<pid_t>(keyring_.processId()), paused ? SIGSTOP : SIGCONT);
}

bool PrivateSession::lockDefault() const {
    QDBusInterface service(secrets, servicePath, serviceInterface, connection());
    QDBusMessage reply = service.call("Lock", QVariant::fromValue(QList<QDBusObjectPath>{defaultCollection()}));
    return reply.type() == QDBusMessage::ReplyMessage;
}

PrivateSession::PrivateSession() {
    qDBusRegisterMetaType<StringMap>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    qDBusRegisterMetaType<PlainSecret>();
    runtime_ = folder_.path() / "runtime";
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    const QString program = QStandardPaths::findExecutable("dbus-daemon");
    if (program.isEmpty()) {
        why_ = "dbus-daemon is not installed";
        return;
    }
    // No service folders: nothing is started on demand (no prompter).
    const auto config = folder_.path() / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << runtime_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    // With --nofork the bus stays this QProcess's own child, so the destructor can end it. The
    // address has to be read from its output because unix:dir lets the daemon choose the socket's
    // name.
    bus_.start(program, {"--config-file=" + QString::fromStdString(config.string()), "--nofork", "--print-address=1"});
    if (!bus_.waitForStarted(20000)) {
        why_ = "dbus-daemon did not start";
        return;
    }
    // Waits for a whole line, so that half an address is never taken; at most 400 x 50 ms = 20
    // seconds.
    for (int round = 0; round < 400 && !bus_.canReadLine(); ++round) bus_.waitForReadyRead(50);
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    if (address_.isEmpty()) {
        why_ = "dbus-daemon gave no address";
        return;
    }
    // glib and Qt both read the session bus from here.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    // The returned object can be dropped, since Qt keeps the connection under its name for
    // connection().
    QDBusConnection::connectToBus(address_, QStringLiteral("keychain-tests"));
}

PrivateSession::~PrivateSession() {
    // A keyring paused by a test that failed midway must still hear the end.
    pauseKeyring(false);
    for (QProcess* process : {&keyring_, &bus_}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        // The second wait lets a killed process be collected before its QProcess is destroyed.
        if (!process->waitForFinished(5000)) process->kill();
        process->waitForFinished(5000);
    }
}

} // namespace tavrick::test
