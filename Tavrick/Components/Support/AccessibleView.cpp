#include "Components/Support/AccessibleView.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tavrick {

namespace {

// What a widget was given, kept beside it (a child object, gone with it).
class ViewHolder : public QObject {
    Q_OBJECT
public:
    explicit ViewHolder(QWidget* widget) : QObject(widget), widget_(widget) { widget->installEventFilter(this); }

    AccessibleView view;
    // The row the keyboard reads, set apart from the views' own.
    std::optional<int> keyboardRow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
};

ViewHolder* holderOf(const QWidget& widget) {
    return widget.findChild<ViewHolder*>(QString(), Qt::FindDirectChildrenOnly);
}

const AccessibleView* viewOf(const QWidget* widget) {
    if (!widget) return nullptr;
    const ViewHolder* holder = holderOf(*widget);
    return holder ? &holder->view : nullptr;
}

bool isList(const AccessibleView* view) {
    return view && view->role == QAccessible::List;
}

// Roles read as one element: what they hold is in their name.
bool readsAsOne(QAccessible::Role role) {
    return role == QAccessible::Button || role == QAccessible::StaticText || role == QAccessible::Chart;
}

// One painted row of a list: an element without an object, read from what
// its widget was last given, so it never holds a stale text.
class PaintedItem : public QAccessibleInterface {
public:
    PaintedItem(QWidget* widget, int index) : widget_(widget), index_(index) {}

    bool isValid() const override {
        const AccessibleView* view = viewOf(widget_);
        return view && index_ < view->items.size();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override {
        if (type != QAccessible::Name || !isValid()) return {};
        return viewOf(widget_)->items.at(index_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const AccessibleView* view = viewOf(widget_);
        QRectF area = view->itemRect ? view->itemRect(index_) : QRectF(widget_->rect());
        if (area.isEmpty()) area = widget_->rect();
        return QRect(widget_->mapToGlobal(area.topLeft().toPoint()), area.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid() || !widget_->isVisible()) {
            state.invisible = true;
            return state;
        }
        const AccessibleView* view = viewOf(widget_);
        if (view->current) {
            state.focusable = widget_->focusPolicy() != Qt::NoFocus;
            state.selectable = true;
            state.selected = *view->current == index_;
            state.focused = state.selected && widget_->hasFocus();
        }
        return state;
    }

private:
    QPointer<QWidget> widget_;
    int index_;
};

// The element of a widget given a role: Qt's reading of a widget with that
// role, the name and description it was given, a list's rows as items and
// the press action of what acts as a button.
class PaintedElement : public QAccessibleWidget {
public:
    explicit PaintedElement(QWidget* widget) : QAccessibleWidget(widget) {}
    ~PaintedElement() override {
        for (const QAccessible::Id id : items_) QAccessible::deleteAccessibleInterface(id);
    }

    QAccessible::Role role() const override {
        const AccessibleView* view = viewOf(widget());
        return view && view->role ? *view->role : QAccessibleWidget::role();
    }
    int childCount() const override {
        const AccessibleView* view = viewOf(widget());
        if (isList(view)) return static_cast<int>(view->items.size());
        if (readsAsOne(role())) return 0;
        return QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        const AccessibleView* view = viewOf(widget());
        if (isList(view)) return index >= 0 && index < view->items.size() ? item(index) : nullptr;
        if (readsAsOne(role())) return nullptr;
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!isList(viewOf(widget()))) return readsAsOne(role()) ? -1 : QAccessibleWidget::indexOfChild(child);
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (QAccessible::accessibleInterface(items_[i]) == child)
                return static_cast<int>(i) < childCount() ? static_cast<int>(i) : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const AccessibleView* view = viewOf(widget());
        if (!isList(view)) return readsAsOne(role()) ? nullptr : QAccessibleWidget::childAt(x, y);
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* row = item(i); row->rect().contains(x, y)) return row;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const AccessibleView* view = viewOf(widget());
        if (isList(view) && view->current && widget()->hasFocus() && *view->current < view->items.size())
            return item(*view->current);
        return QAccessibleWidget::focusChild();
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Read as not shown: assistive technology passes it by.
        if (const AccessibleView* view = viewOf(widget()); view && view->decorative) state.invisible = true;
        if (const QAbstractButton* button = checkableButton()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        const AccessibleView* view = viewOf(widget());
        if (view && view->press && widget()->isEnabled()) names.prepend(ownAction());
        return names;
    }
    void doAction(const QString& action) override {
        const AccessibleView* view = viewOf(widget());
        if (action == ownAction() && view && view->press) {
            if (widget()->isEnabled()) view->press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == ownAction()) return {};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    // Row `index`'s element, made when first asked for and kept as long as
    // this one: a row that goes reads as gone until it comes back.
    QAccessibleInterface* item(int index) const {
        if (index < 0) return nullptr;
        while (items_.size() <= static_cast<std::size_t>(index))
            items_.push_back(
                QAccessible::registerAccessibleInterface(new PaintedItem(widget(), static_cast<int>(items_.size()))));
        return QAccessible::accessibleInterface(items_[static_cast<std::size_t>(index)]);
    }

private:
    // A button that is checked or not: its checked state is part of how it reads.
    const QAbstractButton* checkableButton() const {
        const auto* button = qobject_cast<const QAbstractButton*>(widget());
        return button && button->isCheckable() ? button : nullptr;
    }
    // Pressing what is checked or not toggles it.
    QString ownAction() const { return checkableButton() ? toggleAction() : pressAction(); }

    mutable std::vector<QAccessible::Id> items_;
};

QAccessibleInterface* makeElement(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const AccessibleView* view = viewOf(static_cast<QWidget*>(object));
    if (!view || !view->role) return nullptr;
    return new PaintedElement(static_cast<QWidget*>(object));
}

void send(QAccessibleInterface* element, QAccessible::Event type) {
    if (!element) return;
    QAccessibleEvent event(element, type);
    QAccessible::updateAccessibility(&event);
}

// The focus goes to the keyboard's row once the widget itself has been
// announced as focused (that comes after the focus-in event).
bool ViewHolder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::FocusIn && view.current && QAccessible::isActive()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!QAccessible::isActive() || !widget_->hasFocus() || !view.current) return;
                if (auto* element = dynamic_cast<PaintedElement*>(QAccessible::queryAccessibleInterface(widget_)))
                    if (*view.current < view.items.size()) send(element->item(*view.current), QAccessible::Focus);
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace

void setAccessibleView(QWidget& widget, AccessibleView next) {
    // An empty list's message stands as its one row, one the keyboard is
    // never on.
    if (isList(&next) && next.items.isEmpty() && !next.empty.isEmpty()) {
        next.items = QStringList{next.empty};
        next.current.reset();
    }
    ViewHolder* holder = holderOf(widget);
    // A list read row by row keeps the reader's row, the last one when rows went.
    if (holder && holder->keyboardRow && isList(&next) && !next.current && !next.items.isEmpty())
        next.current = std::min(*holder->keyboardRow, static_cast<int>(next.items.size()) - 1);
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&makeElement); });

    const bool fresh = !holder;
    if (fresh) holder = new ViewHolder(&widget);
    AccessibleView& shown = holder->view;
    if (fresh || shown.role != next.role) {
        shown = std::move(next);
        // Qt makes a widget's element as soon as anything about the widget
        // is announced, listened to or not (a name set before this, while
        // it was being built): one made before the widget had this role
        // reads it the old way, and is made again.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&widget);
        if (element && (dynamic_cast<PaintedElement*>(element) != nullptr) != shown.role.has_value())
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
        // The widget's own name and description, which Qt reads and the
        // widget's callers too.
        if (widget.accessibleName() != shown.name) widget.setAccessibleName(shown.name);
        if (widget.accessibleDescription() != shown.description) widget.setAccessibleDescription(shown.description);
        return;
    }
    // Set only when they change: every set is announced.
    if (widget.accessibleName() != next.name) widget.setAccessibleName(next.name);
    if (widget.accessibleDescription() != next.description) widget.setAccessibleDescription(next.description);
    auto* element = QAccessible::isActive()
                        ? dynamic_cast<PaintedElement*>(QAccessible::queryAccessibleInterface(&widget))
                        : nullptr;
    if (!element || !isList(&shown)) {
        shown = std::move(next);
        return;
    }
    const qsizetype before = shown.items.size();
    const qsizetype after = isList(&next) ? next.items.size() : 0;
    // Rows that go are announced while they can still be read.
    for (qsizetype i = before - 1; i >= after; --i)
        send(element->item(static_cast<int>(i)), QAccessible::ObjectDestroyed);
    const QStringList old = shown.items;
    const std::optional<int> oldCurrent = shown.current;
    shown = std::move(next);
    for (qsizetype i = 0; i < std::min(before, after); ++i)
        if (old[i] != shown.items[i]) send(element->item(static_cast<int>(i)), QAccessible::NameChanged);
    for (qsizetype i = before; i < after; ++i) send(element->item(static_cast<int>(i)), QAccessible::ObjectCreated);
    if (shown.current != oldCurrent && shown.current && *shown.current < after && widget.hasFocus())
        send(element->item(*shown.current), QAccessible::Focus);
}

void setKeyboardRow(QWidget& widget, std::optional<int> row, bool announce) {
    ViewHolder* holder = holderOf(widget);
    if (!holder || holder->keyboardRow == row) return;
    holder->keyboardRow = row;
    AccessibleView view = holder->view;
    view.current = row && !view.items.isEmpty()
                       ? std::optional(std::clamp(*row, 0, static_cast<int>(view.items.size()) - 1))
                       : std::nullopt;
    if (announce)
        setAccessibleView(widget, std::move(view));
    else
        holder->view.current = view.current;
}

void announceCurrentRow(QWidget& widget) {
    const ViewHolder* holder = holderOf(widget);
    if (!holder || !isList(&holder->view) || !holder->view.current || !widget.hasFocus() || !QAccessible::isActive())
        return;
    auto* element = dynamic_cast<PaintedElement*>(QAccessible::queryAccessibleInterface(&widget));
    if (element && *holder->view.current < holder->view.items.size())
        send(element->item(*holder->view.current), QAccessible::Focus);
}

std::optional<int> keyboardRow(const QWidget& widget) {
    const ViewHolder* holder = holderOf(widget);
    return holder ? holder->keyboardRow : std::nullopt;
}

AccessibleView AccessibleView::element(QAccessible::Role role, QString name, QString description) {
    AccessibleView view;
    view.role = role;
    view.name = std::move(name);
    view.description = std::move(description);
    return view;
}

AccessibleView AccessibleView::list(QString name, QStringList items, QString description) {
    AccessibleView view = element(QAccessible::List, std::move(name), std::move(description));
    view.items = std::move(items);
    return view;
}

AccessibleView AccessibleView::listOr(QString name, QStringList items, QString empty) {
    AccessibleView view = list(std::move(name), std::move(items));
    view.empty = std::move(empty);
    return view;
}

AccessibleView AccessibleView::named(QString name, QString description) {
    AccessibleView view;
    view.name = std::move(name);
    view.description = std::move(description);
    return view;
}

AccessibleView AccessibleView::decoration() {
    AccessibleView view = element(QAccessible::Graphic, {});
    view.decorative = true;
    return view;
}

std::function<QRectF(int index)> rowRectsFrom(std::function<std::vector<QRectF>()> rects) {
    return [rects = std::move(rects)](int index) {
        const std::vector<QRectF> all = rects();
        return index >= 0 && static_cast<std::size_t>(index) < all.size() ? all[static_cast<std::size_t>(index)]
                                                                          : QRectF();
    };
}

QString joinedForReading(const QStringList& pieces) {
    QStringList kept;
    for (const QString& piece : pieces)
        if (!piece.trimmed().isEmpty()) kept << piece;
    //: Between texts a screen reader reads one after another: a title and what it covers, a row's values
    return kept.join(QCoreApplication::translate("AccessibleView", ", "));
}

} // namespace tavrick

#include "AccessibleView.moc"
