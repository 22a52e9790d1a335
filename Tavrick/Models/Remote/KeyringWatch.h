#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QDBusObjectPath;
class QDBusServiceWatcher;

namespace tavrick {

// Tells when the keyring may have become readable: the Secret Service
// announces that one of its collections changed (locked or unlocked), a
// collection's Locked property changes, or the service comes onto the bus.
// Links whose pairing code the keyring would not give try again then.
class KeyringWatch final : public QObject {
    Q_OBJECT
public:
    // Listens nowhere: `changed` comes only when emitted by hand.
    explicit KeyringWatch(QObject* parent = nullptr);
    // Listens on `bus` (the session bus in the application).
    explicit KeyringWatch(QDBusConnection bus, QObject* parent = nullptr);
    ~KeyringWatch() override;

    // Listens on `bus` from now on, when it had none: the session bus may
    // answer long after the program started.
    void attach(QDBusConnection bus);

signals:
    void changed();

private slots:
    void collectionChanged(const QDBusObjectPath& collection);
    void propertiesChanged(const QString& interface, const QVariantMap& values, const QStringList& invalidated);

private:
    QDBusConnection bus_;
    QDBusServiceWatcher* service_ = nullptr;
};

} // namespace tavrick
