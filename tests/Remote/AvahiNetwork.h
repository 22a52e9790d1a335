/*
 * Builds a two-sided network before a test and takes it down afterwards. SetUp skips when a
 * requirement is missing, then makes the namespaces and the link and has startDaemons bring up a
 * bus and, on top of it, an avahi-daemon for each side. Tests launch tools with inSide and wait on
 * their output with waitForNetwork, whose event loop is also what fills each Child's buffers. The
 * bus address kept for a side ties its daemon and tools together, so it has to be set before
 * environment() is called for that side.
 */
#pragma once

// A small network for discovery for real: two network namespaces joined by a
// veth pair (10.77.0.1 and 10.77.0.2), each with its own avahi-daemon on a
// private system bus. Tools run inside one side's namespace, talking to that
// side's daemon; a test process reaches a daemon through its bus alone.
// Needs root (namespaces, daemons); the fixture skips otherwise.

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavrick::test {

inline QString toolProgram(const char* name) {
    return QCoreApplication::applicationDirPath() + "/tools/" + name;
}

// Searches these directories alone, not PATH, which may lack the sbin ones. Empty when nothing is
// found, which SetUp turns into a skip.
inline QString findSystemProgram(const char* name) {
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

// False on a failed start, a crash, a non-zero exit or more than 20 seconds. The exit status is
// tested first because the exit code means nothing after a crash.
inline bool runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs the event loop until the condition holds, in at most `rounds` rounds
// (each lets events in for up to 50 ms, then yields 10 ms to the children).
// Daemons that probe and rename on a busy machine take a while, so the
// rounds are many: at least a minute when nothing arrives.
inline bool waitForNetwork(const std::function<bool()>& condition, int rounds = 6000) {
    for (int i = 0; i < rounds; ++i) {
        if (condition()) return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QThread::msleep(10);
    }
    // One last look, since the final round may have brought what was awaited.
    return condition();
}

// A long-running child whose output is collected as it comes.
struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray out, err;

    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
        process->setProcessEnvironment(environment);
        // The lambdas hold this Child's address, so a Child has to stay where it was built; that
        // is why children_ stores pointers.
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput,
                         [this] { out += process->readAllStandardOutput(); });
        QObject::connect(process.get(), &QProcess::readyReadStandardError,
                         [this] { err += process->readAllStandardError(); });
        process->start(program, arguments);
    }
    // Also true before start() and after a program that could not be started.
    bool finished() const { return process->state() == QProcess::NotRunning; }
    void stop() {
        if (process->state() == QProcess::NotRunning) return;
        process->kill();
        process->waitForFinished(5000);
    }
    // Runs while out and err still exist, so output arriving during the wait has somewhere to go.
    ~Child() { stop(); }
};

class AvahiNetwork : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "Discovery needs root for network namespaces and daemons.";
        ip_ = findSystemProgram("ip");
        dbus_ = findSystemProgram("dbus-daemon");
        avahi_ = findSystemProgram("avahi-daemon");
        if (ip_.isEmpty() || dbus_.isEmpty() || avahi_.isEmpty())
            GTEST_SKIP() << "Discovery needs ip, dbus-daemon and avahi-daemon (scripts/setup installs them).";
        if (!QFile::exists(toolProgram("remote-share")) || !QFile::exists(toolProgram("remote-watch")))
            GTEST_SKIP() << "Build the remote-share and remote-watch tools first.";
        const QString tag = QString::number(::getpid());
        for (int side = 0; side < 2; ++side) {
            // With pid 1234 the sides get namespaces tvka1234 and tvkb1234 and links tva1234 and
            // tvb1234. The pid keeps test processes running at once apart, and 15 characters is
            // the longest interface name Linux takes.
            namespaces_[side] = QString("tvk%1%2").arg(side ? 'b' : 'a').arg(tag);
            links_[side] = QString("tv%1%2").arg(side ? 'b' : 'a').arg(tag).left(15);
        }
        if (!runProgram(ip_, {"netns", "add", namespaces_[0]}) || !runProgram(ip_, {"netns", "add", namespaces_[1]}))
            GTEST_SKIP() << "Network namespaces are not available here.";
        // From here on a failed assertion still leads to TearDown, which deletes the namespaces
        // only when this is set.
        made_ = true;
        ASSERT_TRUE(runProgram(ip_, {"link", "add", links_[0], "type", "veth", "peer", "name", links_[1]}));
        for (int side = 0; side < 2; ++side) {
            const QString ns = namespaces_[side];
            // The move comes before the address and "up", because an interface loses both when it
            // changes namespace.
            ASSERT_TRUE(runProgram(ip_, {"link", "set", links_[side], "netns", ns}));
            ASSERT_TRUE(runProgram(ip_, {"netns", "exec", ns, "ip", "addr", "add",
                                         side ? "10.77.0.2/24" : "10.77.0.1/24", "dev", links_[side]}));
            ASSERT_TRUE(runProgram(ip_, {"netns", "exec", ns, "ip", "link", "set", links_[side], "up"}));
            ASSERT_TRUE(runProgram(ip_, {"netns", "exec", ns, "ip", "link", "set", "lo", "up"}));
            startDaemons(side);
        }
        // Waited for only once both sides are started, so the two daemons get ready side by side.
        for (int side = 0; side < 2; ++side)
            ASSERT_TRUE(waitForNetwork([&] { return avahiDaemons_[side].err.contains("Server startup complete"); }))
                << avahiDaemons_[side].err.toStdString();
    }

    void TearDown() override {
        // Tools go first, while their daemons and namespaces are still there. This ends every
        // reference inSide returned.
        children_.clear();
        for (auto& daemon : avahiDaemons_) daemon.process->kill();
        for (auto& daemon : busDaemons_) daemon.process->kill();
        if (made_)
            for (const auto& ns : namespaces_) runProgram(ip_, {"netns", "del", ns});
    }

    void startDaemons(int side) {
        const QString dir = QString::fromStdString(folder_.path().string());
        const QString socket = dir + QString("/bus%1").arg(side);
        const QString busConfig = dir + QString("/bus%1.conf").arg(side);
        QFile bus(busConfig);
        ASSERT_TRUE(bus.open(QIODevice::WriteOnly));
        bus.write(QString(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/>
<allow send_type="method_call"/><allow send_type="signal"/><allow send_type="method_return"/><allow send_type="error"/>
<allow receive_type="method_call"/><allow receive_type="signal"/><allow receive_type="method_return"/><allow receive_type="error"/>
</policy></busconfig>)")
                      .arg(socket)
                      .toUtf8());
        bus.close();
        busAddress_[side] = "unix:path=" + socket;
        // Without forking, the bus stays the process that QProcess started, so kill() reaches it.
        // It runs outside both namespaces; its socket is a file path, which network namespaces do
        // not separate.
        busDaemons_[side].start(dbus_, {"--config-file=" + busConfig, "--nofork", "--nopidfile"},
                                QProcessEnvironment::systemEnvironment());
        // The avahi-daemon connects to the bus as it starts, so the socket has to exist first.
        ASSERT_TRUE(waitForNetwork([&] { return QFile::exists(socket); }));

        const QString avahiConfig = dir + QString("/avahi%1.conf").arg(side);
        QFile avahi(avahiConfig);
        ASSERT_TRUE(avahi.open(QIODevice::WriteOnly));
        // Side 0 becomes tavrick-test-0 and speaks on its own veth end only, over IPv4.
        avahi.write(QString("[server]\nhost-name=tavrick-test-%1\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=%2\n"
                            "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                            "publish-workstation=no\n")
                        .arg(side)
                        .arg(links_[side])
                        .toUtf8());
        // Closing flushes the buffered text, so the daemon reads a whole file.
        avahi.close();
        // A mount namespace of its own gives each daemon its own pid file.
        avahiDaemons_[side].start(ip_,
                                  {"netns", "exec", namespaces_[side], "unshare", "-m", "sh", "-c",
                                   "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && exec " +
                                       avahi_ + " --no-drop-root --no-chroot --no-rlimits -f " + avahiConfig},
                                  environment(side));
    }

    QProcessEnvironment environment(int side) const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress_[side]);
        // Turns on the logging categories under this prefix.
        environment.insert("QT_LOGGING_RULES", "app.oskerval.Tavrick.*=true");
        return environment;
    }

    // A tool run inside one side's namespace, talking to that side's daemon.
    Child& inSide(int side, const char* name, QStringList arguments) {
        children_.push_back(std::make_unique<Child>());
        arguments.prepend(toolProgram(name));
        arguments = QStringList{"netns", "exec", namespaces_[side]} + arguments;
        children_.back()->start(ip_, arguments, environment(side));
        return *children_.back();
    }

    // Declared before the daemons and so destroyed after them, once their destructors have stopped
    // them.
    TempDir folder_;
    QString ip_, dbus_, avahi_;
    QString namespaces_[2], links_[2], busAddress_[2];
    Child busDaemons_[2], avahiDaemons_[2];
    std::vector<std::unique_ptr<Child>> children_;
    bool made_ = false;
};

} // namespace tavrick::test
