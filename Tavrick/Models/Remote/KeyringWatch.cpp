/*
 * Turns several D-Bus signals about the Secret Service into the single signal `changed`, which
 * carries no detail. Whoever hears it has to try the keyring again to learn whether it can be
 * read. The subscriptions are made in `attach`, either from the constructor that takes a bus or
 * later.
 */
#include "Models/Remote/KeyringWatch.h"

#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

namespace tavrick {

namespace {

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString lockedProperty = QStringLiteral("Locked");

} // namespace

KeyringWatch::KeyringWatch(QObject* parent) : QObject(parent), bus_(QString()) {}

KeyringWatch::KeyringWatch(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(QString()) {
    attach(std::move(bus));
}

void KeyringWatch::attach(QDBusConnection bus) {
    // The first connected bus stays for good, so no signal is subscribed to twice. A bus that is
    // not connected leaves the way open for another call.
    if (bus_.isConnected()) return;
    bus_ = std::move(bus);
    if (!bus_.isConnected()) return;
    // The slots are named as text: if their signatures change in the header, these strings must
    // change too, or the connection fails only at run time.
    bus_.connect(secrets, QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                 QStringLiteral("CollectionChanged"), this, SLOT(collectionChanged(QDBusObjectPath)));
    bus_.connect(secrets, QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                 QStringLiteral("CollectionCreated"), this, SLOT(collectionChanged(QDBusObjectPath)));
    // Any object path: each collection announces its own properties.
    bus_.connect(secrets, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    service_ = new QDBusServiceWatcher(secrets, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(service_, &QDBusServiceWatcher::serviceRegistered, this, &KeyringWatch::changed);
}

KeyringWatch::~KeyringWatch() = default;

void KeyringWatch::collectionChanged(const QDBusObjectPath&) { emit changed(); }

void KeyringWatch::propertiesChanged(const QString& interface, const QVariantMap& values,
                                     const QStringList& invalidated) {
    if (interface != collectionInterface) return;
    // The announcement may carry the new value or only name the property as invalidated, and
    // either counts. The value is not looked at, so locking emits `changed` as well.
    if (values.contains(lockedProperty) || invalidated.contains(lockedProperty)) emit changed();
}

} // namespace tavrick
