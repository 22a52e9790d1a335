#include "Components/Support/ContextMenus.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace tavrick {

void openContextMenu(QMenu& menu, const QPoint& at, bool keyboard) {
    menu.popup(at);
    if (keyboard) makeFirstActionCurrent(menu);
}

bool fromKeyboard(const QContextMenuEvent& event) {
    return event.reason() == QContextMenuEvent::Keyboard;
}

void makeFirstActionCurrent(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (!action->isVisible() || !action->isEnabled() || action->isSeparator()) continue;
        // Current while shown: the menu tells a reader of it as it does of
        // an arrow's move.
        menu.setActiveAction(action);
        return;
    }
}

MenuRequests::MenuRequests(QWidget& widget) : QObject(&widget) {
    widget.installEventFilter(this);
    // A right click reaches a scroll area's rows, not the area.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&widget)) area->viewport()->installEventFilter(this);
}

bool MenuRequests::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        fromKeyboard_ = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        fromKeyboard_ = false;
        break;
    case QEvent::ContextMenu:
        fromKeyboard_ = tavrick::fromKeyboard(*static_cast<QContextMenuEvent*>(event));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrick
