#pragma once

// Stand-ins for the network models' waits and outside calls: timers fired by
// hand, gates that hold a fake operation until the test opens them, and an
// event loop pumped in bounded rounds.

#include "Support/LoopTimer.h"

#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tavrick::test {

class ManualTimer;

// Every timer a model made, while it lives.
class ManualTimers {
public:
    std::function<std::unique_ptr<LoopTimer>()> factory();
    // The timers armed for this many seconds.
    std::vector<ManualTimer*> armed(double seconds) const;
    std::size_t armedCount() const;
    // Fires every timer armed for this many seconds and runs what they
    // resumed; how many fired.
    std::size_t fire(double seconds);

    // Shared with the timers, which may outlive this registry inside a
    // suspended task.
    std::shared_ptr<std::vector<ManualTimer*>> live = std::make_shared<std::vector<ManualTimer*>>();
};

class ManualTimer final : public LoopTimer {
    Q_OBJECT
public:
    explicit ManualTimer(const ManualTimers& owner) : owner_(owner.live) { owner.live->push_back(this); }
    ~ManualTimer() override;
    void start(double seconds) override {
        armed_ = true;
        seconds_ = seconds;
    }
    void cancel() override {
        if (!armed_) return;
        armed_ = false;
        emit finished(false);
    }
    bool isActive() const override { return armed_; }
    double seconds() const { return seconds_; }
    void fire() {
        armed_ = false;
        emit finished(true);
    }

private:
    std::weak_ptr<std::vector<ManualTimer*>> owner_;
    bool armed_ = false;
    double seconds_ = 0;
};

// Holds fake operations until opened.
class Gate final : public QObject {
    Q_OBJECT
public:
    // Resumes the waiters, which the signal's awaiter does through the event loop.
    void open();
    QCoro::Task<void> wait() { co_await qCoro(this, &Gate::opened); }

signals:
    void opened();
};

// Runs the event loop's posted work, `rounds` times.
void drainEvents(int rounds = 3);
// Runs the event loop until `done` holds; false after `rounds` rounds of
// 10 ms without it (a minute: only a wait that failed takes that long).
bool pumpUntil(const std::function<bool()>& done, int rounds = 6000);

} // namespace tavrick::test
