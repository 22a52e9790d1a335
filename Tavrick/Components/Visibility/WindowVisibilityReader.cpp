/*
 * Watches a widget and its current window through event filters and turns what they see into one
 * yes-or-no answer. A change of parent leads to follow(), which moves the watch to the new window;
 * window events and the delayed rechecks lead to report(). There reported_ drops repeats, and the
 * callback is queued.
 */
#include "Components/Visibility/WindowVisibilityReader.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace tavrick {

WindowVisibilityReader::WindowVisibilityReader(QWidget* widget, Callback onChange)
    : QObject(widget), widget_(widget), onChange_(std::move(onChange)) {
    if (widget) {
        widget->installEventFilter(this);
        follow(widget->window());
    }
}

WindowVisibilityReader::~WindowVisibilityReader() {
    if (window_) window_->removeEventFilter(this);
}

bool WindowVisibilityReader::isVisible(const QWidget* window) {
    return window && window->isVisible() && !window->isMinimized();
}

void WindowVisibilityReader::follow(QWidget* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window_) {
        report(false);
        return;
    }
    // The widget is its own window until it is put in one.
    if (window_ != widget_) window_->installEventFilter(this);
    report(isVisible(window_));
    QPointer<WindowVisibilityReader> self(this);
    // Neither timer is cancelled when the window changes; recheck() reads whichever window is
    // current when it fires.
    QTimer::singleShot(300, this, [self] { if (self) self->recheck(); });
    QTimer::singleShot(1000, this, [self] { if (self) self->recheck(); });
}

void WindowVisibilityReader::recheck() {
    if (widget_ && window_) report(isVisible(window_));
}

bool WindowVisibilityReader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::ParentChange) {
        follow(widget_->window());
        return false;
    }
    // A widget that is its own window passes this test too, so its one filter serves both roles.
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        report(true);
        break;
    // Close arrives while the window is still shown, when isVisible() could still answer true.
    case QEvent::Close:
    case QEvent::Hide:
        report(false);
        break;
    case QEvent::Show:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
        report(isVisible(window_));
        break;
    default:
        break;
    }
    return false;
}

void WindowVisibilityReader::report(bool visible) {
    // An empty reported_ equals neither true nor false, so the first answer gets through.
    if (reported_ == visible) return;
    // Set before the callback runs: a hide then a show queue false, then true.
    reported_ = visible;
    // The callback of this moment, called once the event at hand is done.
    Callback callback = onChange_;
    QPointer<WindowVisibilityReader> self(this);
    QMetaObject::invokeMethod(
        this, [self, callback, visible] { if (self && callback) callback(visible); }, Qt::QueuedConnection);
}

} // namespace tavrick
