#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

namespace tavrick {

// Runs work in order on a thread of its own, so that what may take its time
// (a fan slow to read back its new mode, a walk through every process, a
// drive's health log) never holds up the helper's event loop. A result comes
// back on the thread that made the worker, to a receiver that still exists
// then: one that went away meanwhile gets nothing.
class HelperWorkThread final : public QObject {
    Q_OBJECT
public:
    explicit HelperWorkThread(const QString& name, QObject* parent = nullptr);
    // Stops the thread once the work running now is done; work still queued
    // is dropped.
    ~HelperWorkThread() override;

    // The thread the work runs on: objects moved there run their timers on it.
    QThread* workThread() { return &thread_; }

    // Runs `work` there.
    void post(std::function<void()> work);
    // Runs `work` there, then `then` here with its result when `receiver`
    // still exists.
    template <typename Result>
    void run(std::function<Result()> work, QObject* receiver, std::function<void(Result)> then) {
        QPointer<QObject> guard(receiver);
        post([this, work = std::move(work), guard, then = std::move(then)] {
            auto result = std::make_shared<Result>(work());
            QMetaObject::invokeMethod(
                this,
                [guard, then, result] {
                    if (guard) then(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }
    void run(std::function<void()> work, QObject* receiver, std::function<void()> then);
    // Runs `work` there and waits for it to end (the helper's exits).
    void runAndWait(std::function<void()> work);

private:
    QThread thread_;
    // Lives on the thread: the work is posted to it.
    QObject* context_ = nullptr;
};

} // namespace tavrick
