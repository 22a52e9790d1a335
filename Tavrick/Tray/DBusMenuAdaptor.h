/*
 * Declares the D-Bus face of a tray menu. QtDBus offers the adaptor's public slots, signals and
 * properties on the object that is its parent, so their names and signatures are what a host sees.
 * The adaptor keeps no menu state of its own and reads the entries afresh for each call.
 */
#pragma once

#include "Tray/StatusNotifierTypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QList>
#include <QStringList>

namespace tavrick {

struct TrayMenu;

// Exports a TrayMenu as com.canonical.dbusmenu: one level of plain entries
// under the root, which never change while the item lives.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    DBusMenuAdaptor(const TrayMenu& menu, QObject* parent);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The layout below `parentId` with the asked properties (all when none).
    MenuLayoutItem layout(int parentId, int depth, const QStringList& names) const;

public slots:
    // The returned revision is the first value of the reply and the non-const reference the
    // second. Types are written with their namespace because moc records them as spelled, and
    // QtDBus finds them by that name.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, tavrick::MenuLayoutItem& layout);
    tavrick::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const tavrick::MenuEventList& events);
    bool AboutToShow(int id);
    // Replies with two lists, the ids needing an update first and then the unknown ids.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const tavrick::MenuItemPropertiesList& updated,
                                const tavrick::MenuItemRemovedPropertiesList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    QVariantMap properties(int id, const QStringList& names) const;

    // Held by reference, so the menu must outlive the adaptor.
    const TrayMenu& menu_;
};

} // namespace tavrick
