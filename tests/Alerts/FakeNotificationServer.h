#pragma once

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrick::test {

// A session bus of the test's own (dbus-daemon on a socket in a temporary
// folder). Skip the test when ready() is false.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ready() const;
    QString address() const { return QString::fromStdString(address_); }

private:
    TempDir dir_;
    std::filesystem::path socket_;
    std::string address_;
    pid_t daemon_ = -1;
    bool listening_ = false;
};

// What the fake server was asked to show.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// org.freedesktop.Notifications of our own: records every Notify call and
// answers with fresh numbers (or the replaced one), fails, or never answers.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Mode { answer, fail, silent };

    // Connects to the bus under `connectionName` and owns the server's name.
    FakeNotificationServer(const QString& address, const QString& connectionName, QStringList capabilities);
    ~FakeNotificationServer() override;

    bool isServing() const { return serving_; }
    // Drops the name and the connection, as a server that quits.
    void vanish();

    void sendActionInvoked(uint id, const QString& action);
    void sendClosed(uint id, uint reason);

    Mode mode = Mode::answer;
    std::vector<NotifyCall> calls;
    int capabilityQuestions = 0;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);

private:
    void sendSignal(QDBusMessage signal);

    QString connectionName_;
    QDBusConnection connection_;
    QStringList capabilities_;
    bool serving_ = false;
    uint nextId_ = 1;
};

} // namespace tavrick::test
