/*
 * Turns a wait in seconds into nanoseconds for a BootTimer, or into milliseconds for a QTimer when
 * the BootTimer is not valid. Whichever runs, its end reaches the caller through the one signal
 * finished.
 */
#include "Support/LoopTimer.h"

#include "Support/BootTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavrick {

BootLoopTimer::BootLoopTimer(QObject* parent) : LoopTimer(parent), timer_(std::make_unique<BootTimer>()) {
    connect(timer_.get(), &BootTimer::finished, this, &LoopTimer::finished);
    fallback_.setSingleShot(true);
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, [this] { emit finished(true); });
}

BootLoopTimer::~BootLoopTimer() = default;

void BootLoopTimer::start(double seconds) {
    // At least a nanosecond: a zero time would disarm a timerfd.
    const double nanoseconds = std::isfinite(seconds) ? std::clamp(seconds * 1e9, 1.0, 1e18) : 1.0;
    if (!timer_->isValid()) {
        // Held to one day in milliseconds, which fits an int; 0.5 s arrives as 5e8 ns and becomes
        // 500.
        fallback_.start(static_cast<int>(std::min(nanoseconds / 1e6, 86400e3)));
        return;
    }
    timer_->start(std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

void BootLoopTimer::cancel() {
    if (fallback_.isActive()) {
        fallback_.stop();
        // A stopped QTimer emits nothing, so the early end is told here.
        emit finished(false);
    }
    timer_->cancel();
}

bool BootLoopTimer::isActive() const { return timer_->isActive() || fallback_.isActive(); }

} // namespace tavrick
