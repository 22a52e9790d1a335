#include "Models/Remote/DelayScheduler.h"

#include "Support/BootTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavrick {

namespace {

class BootPending final : public DelayScheduler::Pending {
public:
    BootPending(double seconds, std::function<void()> action) : alive_(std::make_shared<bool>(true)) {
        const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e7) : 0.0;
        const auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(clamped * 1e9));
        // The call runs from the event loop, never inside the timer's own
        // signal, so it may destroy this handle and with it the timer.
        auto run = [alive = alive_, action = std::move(action)] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, action] {
                    if (*alive) action();
                },
                Qt::QueuedConnection);
        };
        timer_ = std::make_unique<BootTimer>();
        if (timer_->isValid()) {
            QObject::connect(timer_.get(), &BootTimer::fired, timer_.get(), run);
            timer_->start(delay);
        } else {
            // No timerfd: a timer that counts time awake only.
            fallback_ = std::make_unique<QTimer>();
            fallback_->setSingleShot(true);
            QObject::connect(fallback_.get(), &QTimer::timeout, fallback_.get(), run);
            fallback_->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        }
    }
    ~BootPending() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
    std::unique_ptr<BootTimer> timer_;
    std::unique_ptr<QTimer> fallback_;
};

} // namespace

std::unique_ptr<DelayScheduler::Pending> BootDelayScheduler::after(double seconds, std::function<void()> action) {
    return std::make_unique<BootPending>(seconds, std::move(action));
}

} // namespace tavrick
