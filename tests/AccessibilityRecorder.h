#pragma once

#include "QStringPrinting.h"

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavrick::test {

// Turns the application's accessibility on while it lives, as a screen
// reader does when it starts (without one no widget tells anything), and
// keeps what the widgets announce.
class AccessibilityRecorder {
public:
    struct Announcement {
        QAccessible::Event type = QAccessible::InvalidEvent;
        // The widget announced, or the widget of the row announced.
        QPointer<QObject> object;
        // The row's (or item's) index when a row was announced, else -1.
        int item = -1;
        // An element without an object of its own (a row, a notification):
        // its role and name when it was announced.
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
    };

    AccessibilityRecorder();
    ~AccessibilityRecorder();
    AccessibilityRecorder(const AccessibilityRecorder&) = delete;
    AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;

    // Whether accessibility came on (it does on the offscreen platform too).
    static bool isOn() { return QAccessible::isActive(); }

    const std::vector<Announcement>& announcements() const;
    // How many announcements of `type` were about `object` itself.
    int count(QAccessible::Event type, const QObject* object) const;
    // How many announcements of `type` were about `object` or one of its
    // items (a table's cells, a list's rows).
    int countWithItems(QAccessible::Event type, const QObject* object) const;
    void clear();
};

// The element assistive technology reads for an object.
QAccessibleInterface* elementOf(QObject* object);

// The views of a class among an object's descendants, found by their C++
// class: most views have no meta-object of their own, so findChildren()
// would take any widget for them.
template <typename View> std::vector<View*> viewsIn(const QObject& root) {
    std::vector<View*> views;
    for (QObject* child : root.findChildren<QObject*>())
        if (auto* view = dynamic_cast<View*>(child)) views.push_back(view);
    return views;
}
template <typename View> View* viewIn(const QObject& root) {
    const std::vector<View*> views = viewsIn<View>(root);
    return views.empty() ? nullptr : views.front();
}

// A description of an element and its children, one per line, indented:
// "role: name" with the description after " — " when it has one.
QString readAloud(QAccessibleInterface* element, int depth = 0);

// The pictures a screen reader finds in an element and its children that
// it shows and says nothing of: each as the path of roles and names down to
// it. A picture is either named or left out (read as not shown).
QStringList unnamedPictures(QAccessibleInterface* element);

} // namespace tavrick::test
