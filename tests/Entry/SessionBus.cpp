#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace tavrick::test {

// Any failure returns early with the address unset, so a test can ask whether the bus is ready and
// skip.
SessionBus::SessionBus() {
    constexpr const char* daemonPath = "/usr/bin/dbus-daemon";
    if (!std::filesystem::exists(daemonPath)) return;
    const std::string listen = "--address=unix:path=" + (dir_.path() / "bus").string();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon is told to print its address to descriptor 3. The pipe is made close-on-exec, and
    // the copy placed on 3 is the end it writes to.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                          listen.c_str(), "--print-address=3", nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, daemonPath, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return;
    }
    daemon_ = pid;
    // The daemon prints its address once it listens.
    std::string printed;
    // The address may come in pieces, so reading goes on until a newline, for at most 64 reads of
    // up to 256 bytes.
    for (int reads = 0; reads < 64 && printed.find('\n') == std::string::npos; ++reads) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 30'000) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        // Zero means the daemon closed its end, for example by exiting. This is seen because the
        // parent's own write end is closed above.
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    const auto end = printed.find('\n');
    if (end == std::string::npos) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
        // Already ended and reaped, so the destructor must not signal this process id again.
        daemon_ = -1;
        return;
    }
    address_ = QString::fromStdString(printed.substr(0, end));
}

SessionBus::~SessionBus() {
    // The connections are closed while the daemon still runs.
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        // A signal may interrupt the wait; trying again keeps the daemon from being left as a
        // zombie.
        while (::waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {}
    }
}

QDBusConnection SessionBus::connect(const QString& name) {
    connections_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

FakeStatusWatcher::FakeStatusWatcher(QDBusConnection connection) : connection_(std::move(connection)) {
    names_ = new QDBusServiceWatcher(this);
    names_->setConnection(connection_);
    names_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(names_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
        // Names that are not listed are ignored, so an item's removal is announced once.
        if (items_.removeAll(service) > 0) emit StatusNotifierItemUnregistered(service);
    });
    // The object goes up before the name, so whoever sees the name appear finds the object there.
    // Both must succeed.
    ready_ = connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties) &&
             connection_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

FakeStatusWatcher::~FakeStatusWatcher() {
    connection_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void FakeStatusWatcher::RegisterStatusNotifierItem(const QString& service) {
    // A path alone names an object of the caller.
    const QString item = service.startsWith(QLatin1Char('/')) ? message().service() : service;
    // An item that registers twice is listed and announced once.
    if (items_.contains(item)) return;
    items_ << item;
    registrations_ << item;
    // Watched so that an item whose owner leaves the bus is removed without asking.
    names_->addWatchedService(item);
    emit StatusNotifierItemRegistered(item);
}

void FakeStatusWatcher::RegisterStatusNotifierHost(const QString& service) { (void)service; }

// A blocking call would hang until its timeout if the service answering it lived in this same
// thread. On a timeout the reply returned is an error message.
QDBusMessage callTurningTheLoop(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs) {
    // The watcher learns of an answer that came before it was made, and says
    // so on the loop.
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, timeoutMs));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // If the answer is already in, the loop is not entered.
    if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.reply();
}

// The condition is asked several times a round, so it must bear being repeated.
bool waitFor(const std::function<bool()>& done, int rounds) {
    for (int round = 0; round < rounds && !done(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!done()) QThread::msleep(50);
    }
    // Asked once more, so a condition met in the last round still counts.
    return done();
}

} // namespace tavrick::test
