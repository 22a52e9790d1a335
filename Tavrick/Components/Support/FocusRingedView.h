#pragma once

#include "Components/Style/FocusRing.h"

#include <QFocusEvent>
#include <QModelIndex>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

namespace tavrick {

// An item view (a tree, a table) whose keyboard focus can be seen even with
// no item current, as when it has no rows at all: a ring inside its rows'
// area while it has the focus. With an item current, that item shows it.
template <typename View> class FocusRingedView : public View {
public:
    using View::View;

protected:
    void paintEvent(QPaintEvent* event) override {
        View::paintEvent(event);
        if (!this->hasFocus() || this->currentIndex().isValid()) return;
        QPainter painter(this->viewport());
        const QPalette& palette = this->palette();
        FocusRing::paint(painter, this->viewport()->rect(), FocusRing::color(palette, palette.color(QPalette::Base)),
                         4, 1);
    }

    // The ring comes and goes with the focus and with the current item: the
    // whole rows' area is drawn again then, not only the current item's.
    void focusInEvent(QFocusEvent* event) override {
        View::focusInEvent(event);
        this->viewport()->update();
    }

    void focusOutEvent(QFocusEvent* event) override {
        View::focusOutEvent(event);
        this->viewport()->update();
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        View::currentChanged(current, previous);
        if (current.isValid() != previous.isValid()) this->viewport()->update();
    }
};

} // namespace tavrick
