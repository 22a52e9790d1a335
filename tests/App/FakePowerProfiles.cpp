/*
 * Announces power-profile changes on a private bus: choose() stores the new profile, then
 * announceProfile() sends it in a PropertiesChanged signal.
 */
#include "App/FakePowerProfiles.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tavrick::test {

void announceProfile(const QDBusConnection& bus, const QString& path, const QString& interface,
                     const QString& profile) {
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << QVariantMap{{QStringLiteral("ActiveProfile"), profile}} << QStringList();
    QDBusConnection(bus).send(signal);
}

void FakePowerProfiles::choose(const QDBusConnection& bus, const QString& profile) {
    // Stored before the signal goes out, so a listener that reads the property back gets the new
    // value.
    profile_ = profile;
    announceProfile(bus, path, name, profile);
}

} // namespace tavrick::test
