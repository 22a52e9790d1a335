/*
 * Runs an sd-bus connection on the Qt event loop. open() connects and sets up two socket
 * notifiers; they and the timer lead to pump(), which processes what is pending and then sets the
 * write notifier and the timer to what sd-bus waits for. When processing fails, pump() closes the
 * connection and calls broken_, after which open() can connect anew.
 */
#include "EventLoopBus.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <time.h>

namespace tavrick {

namespace {

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

EventLoopBus::EventLoopBus(std::function<void()> broken, QObject* parent)
    : QObject(parent), broken_(std::move(broken)) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { pump(); });
}

EventLoopBus::~EventLoopBus() { close(); }

bool EventLoopBus::open(const std::string& address) {
    if (bus_) return true;
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_system(&bus_);
    } else {
        r = sd_bus_new(&bus_);
        if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
        if (r >= 0) r = sd_bus_start(bus_);
    }
    if (r < 0) {
        if (bus_) bus_ = sd_bus_close_unref(bus_);
        return false;
    }
    const int fd = sd_bus_get_fd(bus_);
    reading_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writing_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time: left on, this notifier would fire without pause,
    // so pump() enables it only while output is queued.
    writing_->setEnabled(false);
    connect(reading_, &QSocketNotifier::activated, this, [this] { pump(); });
    connect(writing_, &QSocketNotifier::activated, this, [this] { pump(); });
    return true;
}

void EventLoopBus::close() {
    // The notifiers may be the ones whose signal runs now.
    if (reading_) {
        reading_->setEnabled(false);
        reading_->deleteLater();
    }
    if (writing_) {
        writing_->setEnabled(false);
        writing_->deleteLater();
    }
    reading_ = writing_ = nullptr;
    timer_->stop();
    // Not flushed: a bus that does not read must not hold the helper up.
    if (bus_) bus_ = sd_bus_close_unref(bus_);
}

void EventLoopBus::pump() {
    // A callback run by sd_bus_process() may lead back here; the outer call goes on with the
    // processing.
    if (!bus_ || pumping_) return;
    pumping_ = true;
    // A callback may close the connection: this one stays valid meanwhile.
    sd_bus* bus = sd_bus_ref(bus_);
    int r = 0;
    while (bus_ == bus && (r = sd_bus_process(bus, nullptr)) > 0) {
    }
    sd_bus_unref(bus);
    pumping_ = false;
    // A callback closed the connection or opened another, so r says nothing about the present one.
    if (bus_ != bus) return;
    if (r < 0) {
        close();
        if (broken_) broken_();
        return;
    }
    const int events = sd_bus_get_events(bus_);
    writing_->setEnabled(events > 0 && (events & POLLOUT));
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        const std::uint64_t now = monotonicMicroseconds();
        // The deadline is an absolute time on the monotonic clock. Rounding up turns 1500
        // microseconds into 2 ms, so that the division does not shorten the wait; one beyond 60 s
        // is cut to that, and pump() then sets the timer again.
        const std::uint64_t wait = until > now ? (until - now + 999) / 1000 : 0;
        timer_->start(static_cast<int>(std::min<std::uint64_t>(wait, 60'000)));
    } else {
        timer_->stop();
    }
}

} // namespace tavrick
