/*
 * Wraps a boot-time timerfd in Qt signals and a coroutine. A socket notifier calls `onReadable` on
 * expiry, and both that and `cancel` end in `finished`, which `wait` awaits. `active_` tells a
 * live timer from a stale wake-up.
 */
#include "Support/BootTimer.h"

#include <QCoro/QCoroSignal>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tavrick {

BootTimer::BootTimer(QObject* parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &BootTimer::onReadable);
}

BootTimer::~BootTimer() {
    // The notifier goes first, as it must not watch a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void BootTimer::start(std::chrono::nanoseconds delay) {
    if (fd_ < 0) return;
    // A zero it_value would disarm the timer: fire after one nanosecond instead.
    auto ns = std::max<std::int64_t>(delay.count(), 1);
    itimerspec spec{};
    // 1.5 s is 1500000000 ns, split into 1 s and 500000000 ns; the nanosecond part must stay below
    // a full second.
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    active_ = true;
}

void BootTimer::cancel() {
    if (fd_ < 0 || !active_) return;
    itimerspec spec{};
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    active_ = false;
    emit cancelled();
    emit finished(false);
}

void BootTimer::onReadable() {
    std::uint64_t expirations = 0;
    ssize_t n = ::read(fd_, &expirations, sizeof expirations);
    // The non-blocking read yields nothing when the timer was disarmed or re-armed after the
    // notifier woke.
    if (n != static_cast<ssize_t>(sizeof expirations) || !active_) return;
    active_ = false;
    emit fired();
    emit finished(true);
}

QCoro::Task<bool> BootTimer::wait() {
    // With no timer running, `finished` might never come.
    if (!active_) co_return false;
    co_return co_await qCoro(this, &BootTimer::finished);
}

QCoro::Task<bool> sleepFor(std::chrono::nanoseconds delay) {
    BootTimer timer;
    if (!timer.isValid()) co_return false;
    timer.start(delay);
    co_return co_await timer.wait();
}

} // namespace tavrick
