/*
 * Reads a tray item's properties over D-Bus and decodes the two structured ones. The pixmap and
 * tooltip readers both fetch through itemProperty, then stream the value out of its QDBusArgument.
 */
#pragma once

#include "QStringPrinting.h"
#include "SessionBus.h"

#include "Tray/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <ostream>

namespace tavrick::test {

// A property of a tray item, read over the bus as a host does.
inline QVariant itemProperty(const QDBusConnection& bus, const QString& service, const QString& name,
                             const QString& interface = QStringLiteral("org.kde.StatusNotifierItem"),
                             const QString& path = QStringLiteral("/StatusNotifierItem")) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = callTurningTheLoop(bus, get);
    // An error reply, or one without arguments, gives an invalid QVariant, which the two readers
    // below turn into a default-constructed result.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get answers with a D-Bus variant, so the value is unwrapped from the argument first and from
    // the QDBusVariant second.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

inline StatusIconPixmaps itemPixmaps(const QDBusConnection& bus, const QString& service) {
    StatusIconPixmaps pixmaps;
    const QVariant value = itemProperty(bus, service, QStringLiteral("IconPixmap"));
    // Qt leaves an array of structures inside a variant marshalled, so it is demarshalled here.
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> pixmaps;
    return pixmaps;
}

inline StatusToolTip itemToolTip(const QDBusConnection& bus, const QString& service) {
    StatusToolTip toolTip;
    const QVariant value = itemProperty(bus, service, QStringLiteral("ToolTip"));
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> toolTip;
    return toolTip;
}

} // namespace tavrick::test
