#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QFocusEvent>
#include <QMetaObject>
#include <QModelIndex>

namespace tavrick {

// An item view (a table, a tree, a list) that tells a screen reader of its
// current item only where the keyboard is, and only when the user moved it.
//
// A screen reader takes a new current item for the user's move to it and
// reads it, a whole row in a table. So the view tells of it only while it
// has the keyboard's focus, and not while a refresh puts the current item
// back where its row went (changeQuietly): a row that moves keeps the
// focus silently, and the reader hears a row when the user moves to it.
// The item the keyboard comes back to is told after the view itself, so
// that the reader reads it on arrival.
template <typename View> class QuietCurrentView : public View {
public:
    using View::View;

    // Runs `change`, a change of the rows no user asked for (a refresh),
    // telling a screen reader of no current item it leaves or moves.
    template <typename Change> void changeQuietly(Change&& change) {
        ++quiet_;
        struct Done {
            int& quiet;
            ~Done() { --quiet; }
        } done{quiet_};
        change();
    }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        if (quiet_ == 0 && this->hasFocus() && current.isValid()) {
            // The view's own telling: it knows how a reader counts its items.
            View::currentChanged(current, previous);
            toldSinceFocusIn_ = true;
            return;
        }
        // Everything else the view does for a new current item (an editor
        // closed, the old and new items drawn again), without the telling.
        this->QAbstractItemView::currentChanged(current, previous);
        this->viewport()->update();
    }

    void focusInEvent(QFocusEvent* event) override {
        // The view is told as focused once this returns: an item made
        // current on the way in would be read and then talked over.
        toldSinceFocusIn_ = false;
        changeQuietly([&] {
            View::focusInEvent(event);
            // The keyboard arrives on the current item: shown where the
            // reader reads it, even when the rows moved it out of view. A
            // click picks its own item where the pointer is.
            if (event->reason() != Qt::MouseFocusReason && this->currentIndex().isValid())
                this->scrollTo(this->currentIndex());
        });
        QMetaObject::invokeMethod(
            this, [this] { tellCurrent(); }, Qt::QueuedConnection);
    }

private:
    void tellCurrent() {
        // A click that made an item current told it already.
        if (toldSinceFocusIn_ || !this->hasFocus() || !QAccessible::isActive()) return;
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(this);
        QAccessibleInterface* item = view ? view->focusChild() : nullptr;
        if (!item || item == view) return;
        QAccessibleEvent told(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&told);
        toldSinceFocusIn_ = true;
    }

    int quiet_ = 0;
    bool toldSinceFocusIn_ = false;
};

} // namespace tavrick
