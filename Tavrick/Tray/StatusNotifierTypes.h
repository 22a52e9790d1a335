#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace tavrick {

// The D-Bus value types of a StatusNotifierItem and of the menu it exports
// (com.canonical.dbusmenu), with their wire signatures.

// (iiay): one picture, ARGB32 in network byte order.
struct StatusIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    // Any image, converted; nothing for a null image.
    static StatusIconPixmap fromImage(const QImage& image);
    // Back to an image (for the fallback tray and for tests).
    QImage toImage() const;
    bool operator==(const StatusIconPixmap&) const = default;
};
using StatusIconPixmaps = QList<StatusIconPixmap>;

// (sa(iiay)ss): icon name, pictures, title, description.
struct StatusToolTip {
    QString iconName;
    StatusIconPixmaps pixmaps;
    QString title;
    QString description;
    bool operator==(const StatusToolTip&) const = default;
};

// (ia{sv}av): a menu item, its properties and its children (each a variant
// holding an item).
struct MenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

// (ia{sv}): an item's properties.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (ias): the names of the properties an item lost.
struct MenuItemRemovedProperties {
    int id = 0;
    QStringList names;
};
using MenuItemRemovedPropertiesList = QList<MenuItemRemovedProperties>;

// (isvu): one event of a group.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

// Registers the types with Qt's D-Bus layer; idempotent.
void registerStatusNotifierTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemRemovedProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemRemovedProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

} // namespace tavrick

Q_DECLARE_METATYPE(tavrick::StatusIconPixmap)
Q_DECLARE_METATYPE(tavrick::StatusToolTip)
Q_DECLARE_METATYPE(tavrick::MenuLayoutItem)
Q_DECLARE_METATYPE(tavrick::MenuItemProperties)
Q_DECLARE_METATYPE(tavrick::MenuItemRemovedProperties)
Q_DECLARE_METATYPE(tavrick::MenuEvent)
