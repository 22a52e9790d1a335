#include "Components/Support/SegmentedChoice.h"

#include "Components/Support/AccessibleView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QWidget>

namespace tavrick {

void makeSegmentedChoice(QWidget& holder, QButtonGroup& group, const QString& name) {
    group.setExclusive(true);
    for (QAbstractButton* button : group.buttons()) {
        // The group keeps one checked; a button that is one of several says so.
        button->setAutoExclusive(true);
        // Qt reads a checkable tool button as a check box whatever it is:
        // each segment is a radio button, chosen as a click chooses it.
        AccessibleView segment = AccessibleView::element(
            QAccessible::RadioButton, button->accessibleName().isEmpty() ? button->text() : button->accessibleName(),
            button->accessibleDescription());
        segment.press = [button] { button->click(); };
        setAccessibleView(*button, std::move(segment));
    }
    setAccessibleView(holder, AccessibleView::element(QAccessible::Grouping, name));
}

} // namespace tavrick
