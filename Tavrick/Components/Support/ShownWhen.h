#pragma once

#include <QWidget>

namespace tavrick {

// Shows or hides a view that hides itself when it has nothing to show. A
// view not yet placed in a parent is only ever hidden here: showing it would
// open it as a window of its own. Placed later, it shows with its parent
// unless it was hidden.
inline void setShownWhen(QWidget* widget, bool shown) {
    if (!shown)
        widget->hide();
    else if (widget->parentWidget())
        widget->show();
}

} // namespace tavrick
