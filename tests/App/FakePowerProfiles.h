#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tavrick::test {

// Says on `bus` that the ActiveProfile of `interface` at `path` is now
// `profile`, as the power-profiles daemon does (or as anyone on the bus
// could pretend to).
void announceProfile(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& profile);

// The power-profiles daemon of our own, for a private bus, under its current
// name. Register it with ExportAllProperties at `path`.
class FakePowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    static inline const QString name = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
    static inline const QString path = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");

    explicit FakePowerProfiles(QString profile) : profile_(std::move(profile)) {}
    QString activeProfile() const { return profile_; }
    // The user picks another profile: the property changes and the daemon says so.
    void choose(const QDBusConnection& bus, const QString& profile);

private:
    QString profile_;
};

// The same daemon under the name it had before.
class FakeLegacyPowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    static inline const QString name = QStringLiteral("net.hadess.PowerProfiles");
    static inline const QString path = QStringLiteral("/net/hadess/PowerProfiles");

    explicit FakeLegacyPowerProfiles(QString profile) : profile_(std::move(profile)) {}
    QString activeProfile() const { return profile_; }

private:
    QString profile_;
};

} // namespace tavrick::test
