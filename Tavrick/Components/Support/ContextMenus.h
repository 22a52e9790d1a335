#pragma once

#include <QObject>
#include <QPoint>

class QContextMenuEvent;
class QMenu;
class QWidget;

namespace tavrick {

// How every menu a user opens on something (a row's context menu, a
// button's menu) shows itself.
//
// It opens with popup(), never exec(): the event loop goes on. Opened from
// the keyboard (the menu key, Shift+F10, Space on the button that opens
// it), its first action is current from the start, as a menu bar's menu
// opened from the keyboard is: a screen reader reads it at once, and the
// arrows go on from it. Opened by the pointer, no action is current until
// the pointer is on one.
void openContextMenu(QMenu& menu, const QPoint& at, bool fromKeyboard);

// Whether the context menu event was asked for from the keyboard.
bool fromKeyboard(const QContextMenuEvent& event);

// Makes the first action a user can choose (shown, enabled, not a
// separator or a section's title) current, for a menu opened from the
// keyboard by others (a tool button's own menu), once it shows.
void makeFirstActionCurrent(QMenu& menu);

// How the user last asked a widget for its menu: with the keys (a key
// pressed on it, a context menu asked for from the keyboard) or with the
// pointer (a button pressed on it or on its rows). For a menu opened from
// a signal that does not say (clicked(), customContextMenuRequested()).
// Watches the widget, and a scroll area's rows, from when it is made; it
// goes with the widget.
class MenuRequests : public QObject {
public:
    explicit MenuRequests(QWidget& widget);

    bool fromKeyboard() const { return fromKeyboard_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fromKeyboard_ = false;
};

} // namespace tavrick
