#include "Components/Support/SearchField.h"

#include <QKeyEvent>
#include <QToolButton>

namespace tavrick {

namespace {

bool clearsOnEscape(const QKeyEvent& key, const QLineEdit& field) {
    return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier && !field.text().isEmpty();
}

} // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    // The clear button is a button of its own to a screen reader: named.
    for (QToolButton* button : findChildren<QToolButton*>())
        //: A screen reader's name for the button that empties a search field
        button->setAccessibleName(tr("Clear search"));
}

bool SearchField::event(QEvent* event) {
    // Escape is the field's own while there is something to clear, before a
    // shortcut of the window can take it.
    if (event->type() == QEvent::ShortcutOverride && clearsOnEscape(*static_cast<QKeyEvent*>(event), *this)) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    if (clearsOnEscape(*event, *this)) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace tavrick
