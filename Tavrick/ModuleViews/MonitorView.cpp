/*
 * Gathers a monitor's signals into one queued redraw: the first sets pending_ and later ones
 * return early, until the event loop runs refreshNow() and with it the subclass's refresh().
 */
#include "ModuleViews/MonitorView.h"

#include "App/Monitor/Monitor.h"

#include <QVBoxLayout>

namespace tavrick {

MonitorView::MonitorView(Monitor& monitor, QWidget* parent)
    : QWidget(parent), monitor_(&monitor), culprits_(monitor.sharedCulprits()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // refresh() is still pure virtual during this constructor, so the first build cannot be made
    // here.
    connect(&monitor, &Monitor::readingChanged, this, [this] { schedule(); });
    connect(&monitor, &Monitor::historyChanged, this, [this] { schedule(); });
    connect(&monitor, &Monitor::factsChanged, this, [this] { schedule(); });
    connect(&monitor, &Monitor::culpritsChanged, this, [this] { schedule(); });
}

void MonitorView::schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshNow() in between has cleared the flag, and the queued call then does
            // nothing.
            if (pending_) refreshNow();
        },
        Qt::QueuedConnection);
}

void MonitorView::refreshNow() {
    pending_ = false;
    if (monitor_) refresh();
}

void MonitorView::setHasContent(bool hasContent) {
    if (hasContent == hasContent_) return;
    hasContent_ = hasContent;
    setVisible(hasContent);
}

} // namespace tavrick
