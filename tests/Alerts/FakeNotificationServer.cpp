/*
 * Gives the notification tests a private message bus and a notification server to talk to.
 * SessionBus writes a configuration, starts dbus-daemon with it and waits for the printed address;
 * FakeNotificationServer then connects to that address and takes the service name. Its mode
 * decides how incoming calls are answered, and the send methods play the server's signals back to
 * the client. The bus has to be ready before a server is created on it.
 */
#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tavrick::test {

namespace {
// Also serves as the interface name of the signals below.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

SessionBus::SessionBus() {
    socket_ = dir_.path() / "bus";
    address_ = "unix:path=" + socket_.string();
    // Leaving early keeps daemon_ at -1, so ready() is false and the destructor has nothing to
    // stop.
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) return;
    // No service folders: a notification daemon installed on the machine
    // must not be started in place of the test's own server.
    const auto config = dir_.path() / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>"
                          << address_
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    const std::string configArgument = "--config-file=" + config.string();
    // The daemon prints its address once it listens: wait for that line
    // rather than for the socket file, which exists a moment earlier.
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the daemon. The copy made as descriptor 3 does not
    // carry the flag, so that one reaches it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const char* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork", "--nopidfile", "--print-address=3",
                          nullptr};
    const int spawned =
        ::posix_spawn(&daemon_, "/usr/bin/dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed next. While it stayed open, the read below would see no end
    // of file if the daemon died without printing.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        // A failed spawn leaves the process number unspecified, so it is reset before the
        // destructor can look at it.
        daemon_ = -1;
        ::close(pipeFds[0]);
        return;
    }
    std::string printed;
    // One read may bring just part of the line, so pieces are collected until a newline arrives,
    // in at most 64 reads. Each wait is limited to 30 seconds; a timeout, an error or end of file
    // leaves listening_ false.
    for (int reads = 0; reads < 64 && printed.find('\n') == std::string::npos; ++reads) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 30'000) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    listening_ = printed.find('\n') != std::string::npos;
}

SessionBus::~SessionBus() {
    // The check matters: kill() with -1 would signal every process the user may signal. Waiting
    // afterwards reaps the daemon before dir_, which holds its socket, is destroyed.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
}

bool SessionBus::ready() const { return daemon_ > 0 && listening_; }

FakeNotificationServer::FakeNotificationServer(const QString& address, const QString& connectionName,
                                               QStringList capabilities)
    : connectionName_(connectionName), connection_(QDBusConnection::connectToBus(address, connectionName)),
      capabilities_(std::move(capabilities)) {
    // The object is registered before the name is taken, so a client that sees the name can
    // already call it.
    serving_ = connection_.isConnected() &&
               connection_.registerObject(objectPath, this, QDBusConnection::ExportAllSlots) &&
               connection_.registerService(service);
}

FakeNotificationServer::~FakeNotificationServer() { vanish(); }

void FakeNotificationServer::vanish() {
    // Makes a second call harmless, as when a test calls vanish() and the destructor follows.
    if (!serving_) return;
    connection_.unregisterService(service);
    connection_.unregisterObject(objectPath);
    // A connection stays open while a QDBusConnection object still refers to it, so the member is
    // swapped for an unconnected one before disconnecting.
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName_);
    serving_ = false;
}

QStringList FakeNotificationServer::GetCapabilities() {
    // Counted before the mode is looked at, so failed and unanswered questions are included.
    ++capabilityQuestions;
    if (mode == Mode::fail) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("broken"));
        return {};
    }
    if (mode == Mode::silent) {
        // Marking the reply as delayed stops Qt from sending the returned value. Nothing is sent
        // later either, so the caller waits until its own timeout.
        setDelayedReply(true);
        return {};
    }
    return capabilities_;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int timeout) {
    calls.push_back(NotifyCall{appName, replacesId, icon, summary, body, actions, hints, timeout});
    if (mode == Mode::fail) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("broken"));
        return 0;
    }
    if (mode == Mode::silent) {
        setDelayedReply(true);
        return 0;
    }
    // A call replacing 7 gets 7 back and uses up no number. Fresh numbers start at 1, because 0
    // means that nothing is replaced.
    return replacesId != 0 ? replacesId : nextId_++;
}

void FakeNotificationServer::sendActionInvoked(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, service, QStringLiteral("ActionInvoked"));
    signal << id << action;
    sendSignal(signal);
}

void FakeNotificationServer::sendClosed(uint id, uint reason) {
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, service, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    sendSignal(signal);
}

void FakeNotificationServer::sendSignal(QDBusMessage signal) {
    // After vanish() the signal is dropped silently.
    if (serving_) connection_.send(signal);
}

} // namespace tavrick::test
