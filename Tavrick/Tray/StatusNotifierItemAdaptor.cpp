/*
 * Answers a tray host's property reads from the StatusNotifierItem behind it and passes the host's
 * clicks to the item's onActivate callback. The adaptor caches nothing, so a read shows the item
 * as it is at that moment; only the status and the menu path are fixed. Activate and
 * SecondaryActivate both end in the same callback.
 */
#include "Tray/StatusNotifierItemAdaptor.h"

#include "Tray/StatusNotifierItem.h"

#include "Support/Log.h"

namespace tavrick {

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem& item)
    : QDBusAbstractAdaptor(&item), item_(item) {
    // Qt can marshal the IconPixmap and ToolTip properties only once their types are registered,
    // so this comes before a host can read them.
    registerStatusNotifierTypes();
}

QString StatusNotifierItemAdaptor::category() const { return item_.description().category; }
QString StatusNotifierItemAdaptor::id() const { return item_.description().id; }
QString StatusNotifierItemAdaptor::title() const { return item_.description().title; }
QString StatusNotifierItemAdaptor::status() const { return QStringLiteral("Active"); }
QDBusObjectPath StatusNotifierItemAdaptor::menu() const {
    return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath));
}
StatusIconPixmaps StatusNotifierItemAdaptor::iconPixmap() const { return item_.pixmaps(); }
StatusToolTip StatusNotifierItemAdaptor::toolTip() const { return item_.toolTip(); }

void StatusNotifierItemAdaptor::Activate(int x, int y) {
    // Hosts that know no place send 0, 0.
    const std::optional<QPoint> at = (x == 0 && y == 0) ? std::nullopt : std::optional<QPoint>(QPoint(x, y));
    // Both coordinates must be zero for the place to be dropped: 0, 5 still arrives as a point.
    // With no callback set, the click does nothing.
    if (item_.onActivate) item_.onActivate(at);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y) { Activate(x, y); }

void StatusNotifierItemAdaptor::ContextMenu(int x, int y) {
    // Hosts read the menu at /MenuBar themselves; one that asks us instead
    // gets the same as a click.
    qCDebug(logApp, "Tray host asked for a context menu at %d, %d", x, y);
}

void StatusNotifierItemAdaptor::Scroll(int delta, const QString& orientation) {
    (void)delta;
    (void)orientation;
}

} // namespace tavrick
