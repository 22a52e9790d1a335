#pragma once

// The project's hostile watcher (remote-watch --hostile, see
// tests/tools/HostileWatcher.h) in a process of its own, so that what it
// costs is not counted against the sharer under test, with the running
// counts it prints ("handshake", "closed", "let go", "silent", "stalled",
// "asked").

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>

namespace tavrick::test {

class HostileWatcherProcess {
public:
    // Against the sharer on `host` (loopback unless given).
    HostileWatcherProcess(std::uint16_t port, const std::string& code, const QString& mode, QStringList extra = {},
                          const QString& host = QStringLiteral("127.0.0.1")) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString endpoint = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2");
        QStringList arguments{endpoint.arg(host).arg(port), QString::fromStdString(code), QStringLiteral("--hostile"),
                              mode};
        arguments += extra;
        // Bounded, so that one left behind by a test program that crashed
        // stops by itself (past the longest a test may run).
        if (!extra.contains(QStringLiteral("--seconds"))) arguments += {QStringLiteral("--seconds"), QStringLiteral("600")};
        process_.start(QCoreApplication::applicationDirPath() + "/tools/remote-watch", arguments);
    }
    ~HostileWatcherProcess() { stop(); }
    HostileWatcherProcess(const HostileWatcherProcess&) = delete;
    HostileWatcherProcess& operator=(const HostileWatcherProcess&) = delete;

    bool started() { return process_.waitForStarted(); }

    // The last count printed of a kind of event, 0 before the first.
    int count(const std::string& what) {
        read();
        auto it = counts_.find(what);
        return it == counts_.end() ? 0 : it->second;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
        read();
    }

private:
    void read() {
        while (process_.canReadLine()) {
            const std::string line = process_.readLine().trimmed().toStdString();
            const auto space = line.rfind(' ');
            if (space != std::string::npos) counts_[line.substr(0, space)] = std::atoi(line.c_str() + space + 1);
        }
    }

    QProcess process_;
    std::map<std::string, int> counts_;
};

} // namespace tavrick::test
