/*
 * Watches many descriptors through one epoll descriptor, which a QSocketNotifier ties to the event
 * loop. When one turns readable, drain passes its id to onReady. If epoll_create1 fails, no
 * notifier exists and add returns false.
 */
#include "Remote/ReadinessSet.h"

#include <QSocketNotifier>

#include <sys/epoll.h>
#include <unistd.h>

namespace tavrick {

ReadinessSet::ReadinessSet(QObject* parent) : QObject(parent) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return;
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

ReadinessSet::~ReadinessSet() {
    if (notifier_) {
        // The notifier goes before its descriptor is closed, so the event loop never polls a
        // closed one.
        notifier_->setEnabled(false);
        delete notifier_;
    }
    if (epoll_ >= 0) ::close(epoll_);
}

bool ReadinessSet::add(int descriptor, std::int64_t id) {
    if (epoll_ < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = static_cast<std::uint64_t>(id);
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

void ReadinessSet::remove(int descriptor) {
    if (epoll_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
}

void ReadinessSet::drain() {
    epoll_event events[perTurn];
    // A timeout of 0 never blocks the loop; a failure gives -1, and nothing is handed on.
    const int ready = ::epoll_wait(epoll_, events, perTurn, 0);
    for (int i = 0; i < ready; ++i)
        if (onReady) onReady(static_cast<std::int64_t>(events[i].data.u64));
}

} // namespace tavrick
