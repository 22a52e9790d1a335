#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace tavrick {

// A one-shot timer on the boot-time clock (a timerfd), so a wait that spans a
// system sleep ends as soon as the machine wakes, rather than after the full
// time awake. Awaitable from coroutines on the Qt event loop.
class BootTimer : public QObject {
    Q_OBJECT
public:
    explicit BootTimer(QObject* parent = nullptr);
    ~BootTimer() override;

    bool isValid() const { return fd_ >= 0; }
    // Arms the timer; a running timer is re-armed.
    void start(std::chrono::nanoseconds delay);
    // Disarms the timer; a waiting coroutine is woken with `cancelled`.
    void cancel();
    bool isActive() const { return active_; }

    // Waits until the timer fires or is cancelled; true when it fired.
    QCoro::Task<bool> wait();

signals:
    void fired();
    void cancelled();
    // Emitted after either of the two above; true when the timer fired.
    void finished(bool fired);

private:
    void onReadable();

    int fd_ = -1;
    bool active_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Sleeps on the boot-time clock; true when the full time passed.
QCoro::Task<bool> sleepFor(std::chrono::nanoseconds delay);

} // namespace tavrick
