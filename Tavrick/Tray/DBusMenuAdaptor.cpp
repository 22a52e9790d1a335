/*
 * Answers a tray host's menu calls from the entries of a TrayMenu. Id 0 stands for the root, and
 * any other id is looked up among the entries. The layout and property calls all take their values
 * from one function, so they agree with each other, and a click ends in the menu's own trigger.
 */
#include "Tray/DBusMenuAdaptor.h"

#include "Tray/TrayMenu.h"

namespace tavrick {

namespace {
// The layout never changes: one revision for the item's life.
constexpr uint layoutRevision = 1;
} // namespace

DBusMenuAdaptor::DBusMenuAdaptor(const TrayMenu& menu, QObject* parent) : QDBusAbstractAdaptor(parent), menu_(menu) {
    registerStatusNotifierTypes();
}

// An unknown id gives an empty map. A name the item doesn't hold is left out of the answer: asking
// an entry for "label" and "icon-name" returns the label alone.
QVariantMap DBusMenuAdaptor::properties(int id, const QStringList& names) const {
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const TrayMenuEntry* entry = menu_.entry(id)) {
        all.insert(QStringLiteral("label"), entry->label);
        all.insert(QStringLiteral("enabled"), true);
        all.insert(QStringLiteral("visible"), true);
    }
    if (names.isEmpty()) return all;
    QVariantMap asked;
    for (const QString& name : names)
        if (all.contains(name)) asked.insert(name, all.value(name));
    return asked;
}

MenuLayoutItem DBusMenuAdaptor::layout(int parentId, int depth, const QStringList& names) const {
    MenuLayoutItem item;
    item.id = parentId;
    item.properties = properties(parentId, names);
    // Only the root has children; a depth of 0 asks for none of them.
    if (parentId == 0 && depth != 0) {
        // Each entry is asked for with depth 0 and its own id, so the recursion stops after one
        // level. A depth of -1 or 1 at the root gives the same tree.
        for (const TrayMenuEntry& entry : menu_.entries) item.children.append(layout(entry.id, 0, names));
    }
    return item;
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                tavrick::MenuLayoutItem& result) {
    result = layout(parentId, recursionDepth, propertyNames);
    return layoutRevision;
}

MenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    MenuItemPropertiesList result;
    for (int id : ids) {
        // The root passes although it is no entry. Unknown ids are dropped, so the result can be
        // shorter than the list asked for.
        if (id != 0 && !menu_.entry(id)) continue;
        result.append({id, properties(id, propertyNames)});
    }
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    return QDBusVariant(properties(id, {}).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
    (void)data;
    (void)timestamp;
    // Other events, such as "hovered" or "opened", do nothing.
    if (eventId == QLatin1String("clicked")) menu_.trigger(id);
}

QList<int> DBusMenuAdaptor::EventGroup(const tavrick::MenuEventList& events) {
    QList<int> idErrors;
    for (const MenuEvent& event : events) {
        // Known ids are handled in the order given, and an unknown one doesn't stop the rest: with
        // entries 1 to 3, events for 1, 9 and 2 trigger 1 and 2 and return 9.
        if (event.id != 0 && !menu_.entry(event.id))
            idErrors.append(event.id);
        else
            Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return idErrors;
}

bool DBusMenuAdaptor::AboutToShow(int id) {
    (void)id;
    // False tells the host that its layout is still current and needn't be fetched again.
    return false;
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    for (int id : ids)
        if (id != 0 && !menu_.entry(id)) idErrors.append(id);
    // No id needs an update; the unknown ones go back through idErrors.
    return {};
}

} // namespace tavrick
