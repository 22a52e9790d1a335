#include "Connections/ConnectionTree.h"

#include "Components/Style/FocusRing.h"

#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>

namespace tavrick {

ConnectionTree::ConnectionTree(QWidget* parent) : QTreeView(parent) {}

void ConnectionTree::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!hasFocus() || currentIndex().isValid()) return;
    QPainter painter(viewport());
    FocusRing::paint(painter, viewport()->rect(), FocusRing::color(palette(), palette().color(QPalette::Base)), 4, 1);
}

// The ring comes and goes with the focus and with the current row: the
// whole rows' area is drawn again then, not only the current row's.
void ConnectionTree::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void ConnectionTree::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void ConnectionTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (current.isValid() != previous.isValid()) viewport()->update();
}

} // namespace tavrick
