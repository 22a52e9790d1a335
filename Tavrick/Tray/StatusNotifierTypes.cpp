/*
 * Converts pictures between QImage and the tray's wire format, and writes and reads the tray and
 * menu structures as D-Bus arguments. Each pair of stream operators must handle the same fields in
 * the same order, since that order is the wire signature. Qt finds the operators through
 * registerStatusNotifierTypes, which has to run before a value of these types crosses the bus.
 * Menu items nest: their operators call themselves again for each child, through a variant.
 */
#include "Tray/StatusNotifierTypes.h"

#include <QDBusMetaType>
#include <QtEndian>

#include <cstring>

namespace tavrick {

// QImage keeps an ARGB32 pixel as a 32-bit number in the machine's own byte order, while the wire
// wants the bytes as A, R, G, B. Writing each number big-endian gives that on any machine:
// 0x80FF0000 becomes 80 FF 00 00.
StatusIconPixmap StatusIconPixmap::fromImage(const QImage& image) {
    if (image.isNull()) return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusIconPixmap pixmap;
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    // The cast comes first so that the whole product is computed in qsizetype and not in int. A 22
    // by 22 picture takes 22 * 22 * 4 = 1936 bytes, in rows of 88.
    pixmap.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    // A row at a time: the byte swap of a whole row is vectorised, where a
    // pixel at a time was most of the cost of a picture sent every tick.
    const qsizetype rowBytes = static_cast<qsizetype>(argb.width()) * 4;
    // Source rows are found through constScanLine because an image's rows may be padded; the rows
    // written here are packed without gaps.
    for (int y = 0; y < argb.height(); ++y)
        qToBigEndian<quint32>(argb.constScanLine(y), argb.width(), pixmap.bytes.data() + y * rowBytes);
    return pixmap;
}

QImage StatusIconPixmap::toImage() const {
    // The sizes may come from the bus, so they must match the byte count exactly before anything
    // is copied: 2 by 2 needs 16 bytes, and 15 give a null image. Otherwise the loop below could
    // read past the end of the bytes.
    if (width <= 0 || height <= 0 || bytes.size() != static_cast<qsizetype>(width) * height * 4) return {};
    QImage image(width, height, QImage::Format_ARGB32);
    const qsizetype rowBytes = static_cast<qsizetype>(width) * 4;
    for (int y = 0; y < height; ++y) qFromBigEndian<quint32>(bytes.constData() + y * rowBytes, width, image.scanLine(y));
    return image;
}

void registerStatusNotifierTypes() {
    // The initialiser of a function's static runs once, even with several threads calling, so
    // later calls cost next to nothing.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusIconPixmap>();
        qDBusRegisterMetaType<StatusIconPixmaps>();
        qDBusRegisterMetaType<StatusToolTip>();
        qDBusRegisterMetaType<MenuLayoutItem>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuItemRemovedProperties>();
        qDBusRegisterMetaType<MenuItemRemovedPropertiesList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        // The adaptor's slots name the lists by their aliases: without these
        // names the bus cannot match EventGroup (the panel's click) to its slot.
        qRegisterMetaType<MenuEventList>("tavrick::MenuEventList");
        qRegisterMetaType<MenuItemPropertiesList>("tavrick::MenuItemPropertiesList");
        qRegisterMetaType<MenuItemRemovedPropertiesList>("tavrick::MenuItemRemovedPropertiesList");
        return true;
    }();
    (void)registered;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

// A D-Bus signature cannot refer to itself, so children cannot be written as plain structures
// inside their parent. Each goes into a variant, and marshalling that variant comes back to this
// operator through the registered type, down to the items without children.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is given up front so that an item without children still writes a properly
    // typed empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayoutItem& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // Children are appended below, so an item that is reused for reading must first lose its old
    // ones.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Qt leaves a structure inside a received variant undecoded, as a QDBusArgument, so the
        // child is read from that by a recursive call.
        const QDBusArgument inner = child.variant().value<QDBusArgument>();
        MenuLayoutItem childItem;
        inner >> childItem;
        item.children.append(childItem);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemRemovedProperties& item) {
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemRemovedProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace tavrick
