#include "Components/Support/KeyboardReading.h"

#include "Components/Style/FocusRing.h"
#include "Components/Support/AccessibleView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tavrick {

namespace {

const char* const stopProperty = "keyboardReadingStop";
const char* const passesProperty = "keyboardReadingPasses";

// A button among the stops takes no arrow of its own: Down and Up go on
// from it as from a stop. Buttons of an exclusive group move between them.
bool passesArrows(QWidget& widget) {
    const auto* button = qobject_cast<QAbstractButton*>(&widget);
    return button && !button->autoExclusive() && !button->group();
}

QAccessibleInterface* elementOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

bool isListStop(QWidget* widget) {
    QAccessibleInterface* element = elementOf(widget);
    return element && element->role() == QAccessible::List;
}

int rowCount(QWidget* widget) {
    QAccessibleInterface* element = elementOf(widget);
    return element ? element->childCount() : 0;
}

// An element whose text the keyboard cannot reach yet: a line or a painted
// list, shown, with something to read, and neither a control nor inside one.
bool wantsStop(QWidget& widget, const QWidget& area) {
    if (widget.focusPolicy() != Qt::NoFocus || !widget.isVisibleTo(&area)) return false;
    for (QWidget* up = widget.parentWidget(); up && up != &area; up = up->parentWidget()) {
        if (up->focusPolicy() != Qt::NoFocus) return false;
        // What an element read as one holds is in its own text already.
        if (QAccessibleInterface* outer = elementOf(up)) {
            const QAccessible::Role role = outer->role();
            if (role == QAccessible::StaticText || role == QAccessible::List || role == QAccessible::Chart ||
                role == QAccessible::Button)
                return false;
        }
    }
    QAccessibleInterface* element = elementOf(&widget);
    if (!element || element->state().invisible) return false;
    switch (element->role()) {
    case QAccessible::StaticText:
        return !element->text(QAccessible::Name).trimmed().isEmpty();
    case QAccessible::List:
        return element->childCount() > 0;
    default:
        return false;
    }
}

} // namespace

// The mark of the stop or row the keyboard is on, drawn over the area.
class KeyboardReading::Ring : public QWidget {
public:
    Ring(QWidget& area, std::function<QColor()> color) : QWidget(&area), color_(std::move(color)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Only a picture of where the keyboard is: a screen reader passes it by.
        setAccessibleView(*this, AccessibleView::decoration());
        setGeometry(area.rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !isStop(focus) || !parentWidget()->isAncestorOf(focus) || !focus->isVisible()) return;
        QRect marked(focus->mapTo(parentWidget(), QPoint(0, 0)), focus->size());
        if (const std::optional<int> row = keyboardRow(*focus); row && isListStop(focus)) {
            QAccessibleInterface* item = elementOf(focus)->child(*row);
            if (item && !item->rect().isEmpty())
                marked = QRect(parentWidget()->mapFromGlobal(item->rect().topLeft()), item->rect().size());
        }
        QPainter painter(this);
        // Just outside what it marks, never over its text.
        FocusRing::paint(painter, QRectF(marked).adjusted(-4, -3, 4, 3), color_(), 4, 1);
    }

private:
    std::function<QColor()> color_;
};

KeyboardReading::KeyboardReading(QWidget& area, std::function<QColor()> ringColor)
    : QObject(&area), area_(&area), ring_(new Ring(area, std::move(ringColor))) {
    area.installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!area_) return;
        if ((old && area_->isAncestorOf(old)) || (now && area_->isAncestorOf(now))) followFocus(now);
    });
}

KeyboardReading::~KeyboardReading() = default;

bool KeyboardReading::isStop(const QWidget* widget) {
    return widget && widget->property(stopProperty).toBool();
}

void KeyboardReading::update() {
    if (!area_) return;
    for (QWidget* widget : area_->findChildren<QWidget*>()) {
        if (widget == ring_ || isStop(widget) || widget->property(passesProperty).toBool()) continue;
        if (passesArrows(*widget)) {
            widget->setProperty(passesProperty, true);
            widget->installEventFilter(this);
            continue;
        }
        if (!wantsStop(*widget, *area_)) continue;
        widget->setProperty(stopProperty, true);
        widget->setFocusPolicy(Qt::TabFocus);
        widget->installEventFilter(this);
    }
    ring_->raise();
}

QWidget* KeyboardReading::neighbour(QWidget& from, bool down) const {
    // The controls and stops of the area in the order Tab takes them, none
    // past either end.
    std::vector<QWidget*> order;
    for (QWidget* widget = area_->nextInFocusChain(); widget && widget != area_; widget = widget->nextInFocusChain())
        if (area_->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            order.push_back(widget);
    const auto at = std::find(order.begin(), order.end(), &from);
    if (at == order.end()) return nullptr;
    if (down) return at + 1 == order.end() ? nullptr : *(at + 1);
    return at == order.begin() ? nullptr : *(at - 1);
}

void KeyboardReading::step(QWidget& from, bool down) {
    update();
    if (isStop(&from) && isListStop(&from)) {
        const int rows = rowCount(&from);
        const int row = keyboardRow(from).value_or(down ? -1 : rows);
        const int next = row + (down ? 1 : -1);
        if (next >= 0 && next < rows) {
            setKeyboardRow(from, next);
            ring_->update();
            return;
        }
    }
    QWidget* next = neighbour(from, down);
    if (!next) return;
    // A list reached from below starts at its last row.
    if (isStop(next) && isListStop(next)) setKeyboardRow(*next, down ? 0 : rowCount(next) - 1, false);
    next->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void KeyboardReading::followFocus(QWidget* now) {
    ring_->update();
    // Once the move has run its course: the focus also moves while what
    // held it is being taken apart.
    QMetaObject::invokeMethod(
        this,
        [this, now = QPointer<QWidget>(now)] {
            if (!area_) return;
            update();
            if (!now || !isStop(now) || QApplication::focusWidget() != now) return;
            for (QWidget* up = now->parentWidget(); up; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(now, 0, 4);
                    break;
                }
        },
        Qt::QueuedConnection);
}

bool KeyboardReading::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        if (event->type() == QEvent::Resize) ring_->setGeometry(area_->rect());
        // What the area takes in later stands above the ring: it goes on top again.
        if (event->type() == QEvent::ChildAdded) ring_->raise();
        return QObject::eventFilter(watched, event);
    }
    auto* stop = qobject_cast<QWidget*>(watched);
    if (stop && stop->property(passesProperty).toBool() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            step(*stop, key->key() == Qt::Key_Down);
            return true;
        }
    }
    if (!stop || !isStop(stop)) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // Quietly: the focus coming to the list announces its row.
        if (isListStop(stop) && !keyboardRow(*stop)) setKeyboardRow(*stop, 0, false);
        break;
    case QEvent::FocusOut:
        setKeyboardRow(*stop, std::nullopt, false);
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            step(*stop, key->key() == Qt::Key_Down);
            return true;
        }
        // Views added their elements since the last look: Tab finds them.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) update();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrick
