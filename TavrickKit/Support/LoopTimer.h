#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

namespace tavrick {

class BootTimer;

// A timer a loop sleeps on (the sampling loop, the widgets' reloads): armed
// for a number of seconds, it emits `finished(true)` when they have passed,
// or `finished(false)` at once when cancelled while armed. Tests replace it
// with one they fire by hand.
class LoopTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Arms the timer; an armed timer is re-armed.
    virtual void start(double seconds) = 0;
    // Ends the wait early; nothing when not armed.
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;

signals:
    void finished(bool fired);
};

// On the boot-time clock, which counts through system sleep: a deadline that
// passed while the machine slept fires as soon as it wakes.
class BootLoopTimer final : public LoopTimer {
    Q_OBJECT
public:
    explicit BootLoopTimer(QObject* parent = nullptr);
    ~BootLoopTimer() override;
    void start(double seconds) override;
    void cancel() override;
    bool isActive() const override;

private:
    std::unique_ptr<BootTimer> timer_;
    // Only when no boot-time timer can be made: counts time awake alone.
    QTimer fallback_;
};

} // namespace tavrick
