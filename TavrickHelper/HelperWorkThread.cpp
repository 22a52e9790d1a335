/*
 * Queues work on an object living on a second thread, whose event loop runs the pieces one by one.
 */
#include "HelperWorkThread.h"

namespace tavrick {

HelperWorkThread::HelperWorkThread(const QString& name, QObject* parent) : QObject(parent) {
    thread_.setObjectName(name);
    // Has no parent, because Qt cannot move an object with one to another thread.
    context_ = new QObject;
    context_->moveToThread(&thread_);
    thread_.start();
}

HelperWorkThread::~HelperWorkThread() {
    thread_.quit();
    thread_.wait();
    // Deleted only after the wait, when its thread no longer runs anything.
    delete context_;
}

void HelperWorkThread::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void HelperWorkThread::run(std::function<void()> work, QObject* receiver, std::function<void()> then) {
    run<bool>(
        [work = std::move(work)] {
            work();
            return true;
        },
        receiver, [then = std::move(then)](bool) { then(); });
}

void HelperWorkThread::runAndWait(std::function<void()> work) {
    // Blocking on its own thread's queue would deadlock, so the work runs directly.
    if (QThread::currentThread() == &thread_) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
}

} // namespace tavrick
