/*
 * Gives a popup its opener's palette as it is shown, through one event filter on the application.
 * dressPopups() finds that filter again by object name, so a repeated call swaps the fallback
 * instead of stacking a second filter.
 */
#include "Style/PopupPalette.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include <utility>

namespace tavrick {

namespace {

constexpr const char* dresserName = "tavrickPopupPalette";

class PopupDresser : public QObject {
public:
    explicit PopupDresser(QObject* application) : QObject(application) {
        setObjectName(QLatin1String(dresserName));
        application->installEventFilter(this);
    }

    std::function<QPalette()> fallback;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown, not yet drawn: the palette is in place for its first frame.
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Child widgets get Show events too, so only windows pass. A QMenu counts even when its
        // window type is not Popup.
        if (!widget->isWindow() || (widget->windowType() != Qt::Popup && !qobject_cast<QMenu*>(widget))) return false;
        QPalette palette;
        // The parent may be a control deep inside a window, so the palette is taken from its
        // top-level window.
        if (const QWidget* opener = widget->parentWidget())
            palette = opener->window()->palette();
        else if (fallback)
            palette = fallback();
        else
            return false;
        if (widget->palette() != palette) widget->setPalette(palette);
        return false;
    }
};

} // namespace

void dressPopups(std::function<QPalette()> fallback) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) return;
    // Not a meta-object of its own: found by its name.
    QObject* found = application->findChild<QObject*>(QLatin1String(dresserName), Qt::FindDirectChildrenOnly);
    // The cast is unchecked and relies on no other direct child of the application bearing this
    // name.
    auto* dresser = found ? static_cast<PopupDresser*>(found) : new PopupDresser(application);
    dresser->fallback = std::move(fallback);
}

} // namespace tavrick
