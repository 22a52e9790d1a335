#pragma once

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <string>

class QDBusServiceWatcher;

namespace tavrick::test {

// A session bus of the test's own: dbus-daemon --session listening on a
// socket in a temporary folder. Skip the test when ready() is false.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ready() const { return daemon_ > 0; }
    const QString& address() const { return address_; }
    // A connection of the test's own to the bus, closed with the bus.
    QDBusConnection connect(const QString& name);

private:
    TempDir dir_;
    QString address_;
    QStringList connections_;
    pid_t daemon_ = -1;
};

// A minimal org.kde.StatusNotifierWatcher: keeps the registered items in the
// order they came, drops an item when its name leaves the bus.
class FakeStatusWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // Serves on `connection` and takes the watcher's name.
    explicit FakeStatusWatcher(QDBusConnection connection);
    ~FakeStatusWatcher() override;

    bool ready() const { return ready_; }
    // The service names of the items, in the order they registered.
    QStringList items() const { return items_; }
    // Every registration ever made, in order (also those gone since).
    QStringList registrations() const { return registrations_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection connection_;
    QDBusServiceWatcher* names_ = nullptr;
    QStringList items_;
    QStringList registrations_;
    bool ready_ = false;
};

// Sends `message` on `bus` and turns the event loop until its answer (or
// the error for no answer within `timeoutMs`) has come, so that objects of
// this process can answer it. QDBus::BlockWithGui does the same, but sets up
// what wakes its loop only once the call has gone: an answer quicker than
// that is missed, and its loop then waits for ever.
QDBusMessage callTurningTheLoop(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs = 10'000);

// Runs the event loop until `done` says so, in at most `rounds` rounds of
// up to 100 ms each; answers `done()`.
bool waitFor(const std::function<bool()>& done, int rounds = 600);

} // namespace tavrick::test
