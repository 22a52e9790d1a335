#include "Components/Support/KeyboardKeeper.h"

#include <QWidget>

namespace tavrick {

void setEnabledKeepingKeyboard(QWidget& control, bool enabled, QWidget& instead) {
    // Moved before the control is disabled: after, Qt has moved it already.
    if (!enabled && control.hasFocus() && instead.isEnabled() && instead.isVisible() &&
        instead.focusPolicy() & Qt::TabFocus)
        instead.setFocus(Qt::OtherFocusReason);
    control.setEnabled(enabled);
}

} // namespace tavrick
