/*
 * Records the accessibility events Qt sends while a recorder lives, and walks accessible elements
 * to describe them as text or find pictures without a name. Qt calls a plain function for each
 * update, so the events go into one list for the whole process, which the recorder's methods read
 * and clear. Recorders therefore must not overlap: creating or destroying one empties the list,
 * and destroying one also removes the handler. The tree walks use neither the list nor a recorder.
 */
#include "AccessibilityRecorder.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace tavrick::test {

namespace {

std::vector<AccessibilityRecorder::Announcement>& recorded() {
    static std::vector<AccessibilityRecorder::Announcement> list;
    return list;
}

void record(QAccessibleEvent* event) {
    // A view's item told by the view itself (a table's cell): the view and
    // the item's index among its children.
    AccessibilityRecorder::Announcement seen;
    // The event is only borrowed for this call, so what the tests need is copied out of it.
    seen.type = event->type();
    seen.object = event->object();
    seen.item = event->object() ? event->child() : -1;
    if (!event->object()) {
        // A row: an element without an object of its own, under its widget's.
        QAccessibleInterface* element = event->accessibleInterface();
        // Without an element either, the entry keeps just its type, with a null object and item
        // -1.
        if (element) {
            seen.role = element->role();
            seen.name = element->text(QAccessible::Name);
        }
        QAccessibleInterface* parent = element ? element->parent() : nullptr;
        if (parent) {
            // The row is stored under its parent's object with its index there: a list's third row
            // gets item 2.
            seen.object = parent->object();
            seen.item = parent->indexOfChild(element);
        }
    }
    recorded().push_back(seen);
}

// Null before the application has a platform integration, or when that offers no accessibility;
// both callers check for it.
QPlatformAccessibility* platformAccessibility() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

} // namespace

AccessibilityRecorder::AccessibilityRecorder() {
    recorded().clear();
    // Installed before accessibility is turned on, so that events sent during activation are
    // recorded too.
    QAccessible::installUpdateHandler(&record);
    // What an assistive technology's arrival does: the platform's
    // accessibility turns on. QAccessible::setActive() only tells observers.
    if (QPlatformAccessibility* accessibility = platformAccessibility()) accessibility->setActive(true);
}

AccessibilityRecorder::~AccessibilityRecorder() {
    if (QPlatformAccessibility* accessibility = platformAccessibility()) accessibility->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    recorded().clear();
}

const std::vector<AccessibilityRecorder::Announcement>& AccessibilityRecorder::announcements() const {
    // A reference to the live list: later events and clear() change it, so copy it to compare
    // before and after.
    return recorded();
}

// Entries with an item index are left out. With one event for a table itself and two for its
// cells, this gives 1 and countWithItems() gives 3.
int AccessibilityRecorder::count(QAccessible::Event type, const QObject* object) const {
    int count = 0;
    for (const Announcement& seen : recorded())
        if (seen.type == type && seen.item < 0 && seen.object == object) ++count;
    return count;
}

int AccessibilityRecorder::countWithItems(QAccessible::Event type, const QObject* object) const {
    int count = 0;
    for (const Announcement& seen : recorded())
        if (seen.type == type && seen.object == object) ++count;
    return count;
}

void AccessibilityRecorder::clear() {
    recorded().clear();
}

QAccessibleInterface* elementOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString readAloud(QAccessibleInterface* element, int depth) {
    // Ends the recursion for a child that has no interface: it adds no line.
    if (!element) return {};
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    QString line = QString(depth * 2, QLatin1Char(' ')) + QLatin1String(roles.valueToKey(element->role())) +
                   QStringLiteral(": ") + element->text(QAccessible::Name);
    const QString description = element->text(QAccessible::Description);
    if (!description.isEmpty()) line += QStringLiteral(" — ") + description;
    line += QLatin1Char('\n');
    for (int i = 0; i < element->childCount(); ++i) line += readAloud(element->child(i), depth + 1);
    return line;
}

namespace {

void findUnnamedPictures(QAccessibleInterface* element, const QString& path, QStringList& found) {
    // A hidden element ends the walk of its whole branch, so pictures below it are not reported.
    if (!element || element->state().invisible) return;
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const QString here = path + QStringLiteral(" / ") + QLatin1String(roles.valueToKey(element->role())) +
                         QLatin1Char(' ') + element->text(QAccessible::Name);
    // Trimmed, so a name made only of spaces counts as none.
    if (element->role() == QAccessible::Graphic && element->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* object = element->object();
        // The class and object name help to find the widget in the source, as the picture has no
        // name to go by.
        found << here + (object ? QStringLiteral(" (") + QLatin1String(object->metaObject()->className()) +
                                      QLatin1Char(' ') + object->objectName() + QLatin1Char(')')
                                : QString());
    }
    for (int i = 0; i < element->childCount(); ++i) findUnnamedPictures(element->child(i), here, found);
}

} // namespace

// Starts from an empty path, so each entry begins with " / ". A null element gives an empty list.
QStringList unnamedPictures(QAccessibleInterface* element) {
    QStringList found;
    findUnnamedPictures(element, {}, found);
    return found;
}

} // namespace tavrick::test
