/*
 * Runs an Avahi browser on a private thread and re-emits its results as signals on the thread this
 * object lives in. The browser pointer is touched only by calls run through `context_`, so it
 * needs no lock, and starts and stops take effect in the order they were queued.
 */
#include "Remote/RemoteBrowser.h"

#include "Remote/Avahi.h"
#include "Remote/RemoteWire.h"

#include <QPointer>

namespace tavrick {

RemoteBrowser::RemoteBrowser(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("app.oskerval.Tavrick.RemoteBrowser"));
    // Has no parent, since Qt won't move an object that has one to another thread.
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

RemoteBrowser::~RemoteBrowser() {
    // Blocks until starts and stops queued earlier have run, as they use `this`; called from
    // `thread_` itself, it would deadlock.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            delete browser_;
            browser_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void RemoteBrowser::start() {
    QMetaObject::invokeMethod(
        context_,
        [this, owner = QPointer<RemoteBrowser>(this)] {
            if (browser_) return;
            browser_ = new Avahi::Browser(context_);
            connect(browser_, &Avahi::Browser::namesChanged, context_, [owner](const std::vector<std::string>& names) {
                if (owner)
                    QMetaObject::invokeMethod(
                        owner, [owner, names] { emit owner->namesChanged(names); }, Qt::QueuedConnection);
            });
            // Without the daemon nothing is browsed; the next start tries again.
            const bool browsing = browser_->start(
                QString::fromLatin1(RemoteWire::serviceType.data(), qsizetype(RemoteWire::serviceType.size())));
            if (!browsing) {
                // Left in place, it would make the check above ignore the next start.
                delete browser_;
                browser_ = nullptr;
            }
            if (owner)
                QMetaObject::invokeMethod(
                    owner, [owner, browsing] { emit owner->browsingChanged(browsing); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void RemoteBrowser::stop() {
    // Returns before the browser is gone, so `namesChanged` may still be emitted afterwards.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            delete browser_;
            browser_ = nullptr;
        },
        Qt::QueuedConnection);
}

} // namespace tavrick
