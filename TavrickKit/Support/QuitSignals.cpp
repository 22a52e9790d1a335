/*
 * Turns blocked signals into readable data on a descriptor, which a socket notifier on the event
 * loop passes on as received. The constructor saves the thread's mask before it blocks, and the
 * destructor undoes the steps in reverse, with the mask last.
 */
#include "Support/QuitSignals.h"

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tavrick {

namespace {
sigset_t quitSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void QuitSignals::block() {
    const sigset_t set = quitSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = quitSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    // Non-blocking, so the read loops end when no signal is left instead of stalling the thread.
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::onReadable);
}

QuitSignals::~QuitSignals() {
    // The notifier goes before its descriptor is closed, so it never watches a closed one.
    notifier_.reset();
    if (fd_ >= 0) {
        // A signal that came after the last read is taken here, not
        // delivered with its default action when the mask goes back.
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        ::close(fd_);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void QuitSignals::onReadable() {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit received(static_cast<int>(info.ssi_signo));
}

} // namespace tavrick
