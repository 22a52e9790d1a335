/*
 * Holds a logind delay inhibitor while the machine is awake and lets it go when a sleep may
 * proceed. start subscribes to PrepareForSleep and asks for the inhibitor, onInhibited stores the
 * descriptor when the answer comes, and onPrepareForSleep runs the sleep and wake callbacks.
 * Holding the inhibitor is just keeping inhibitor_ open; asleep_ and sleeps_ tell late answers
 * from current ones.
 */
#include "SleepWatcher.h"

#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

namespace tavrick {

namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* logindPath = "/org/freedesktop/login1";
constexpr const char* logindInterface = "org.freedesktop.login1.Manager";

} // namespace

SleepWatcher::SleepWatcher(std::string address, WillSleep willSleep, std::function<void()> poweredOn,
                           QObject* parent)
    : QObject(parent), address_(std::move(address)), willSleep_(std::move(willSleep)),
      poweredOn_(std::move(poweredOn)) {
    bus_ = new EventLoopBus(
        [this] {
            // Without the bus no sleep is announced: nothing to hold.
            if (match_) match_ = sd_bus_slot_unref(match_);
            if (inhibiting_) inhibiting_ = sd_bus_slot_unref(inhibiting_);
            releaseInhibitor();
        },
        this);
}

SleepWatcher::~SleepWatcher() {
    releaseInhibitor();
    if (inhibiting_) sd_bus_slot_unref(inhibiting_);
    if (match_) sd_bus_slot_unref(match_);
}

bool SleepWatcher::start() {
    if (!bus_->open(address_)) return false;
    if (sd_bus_match_signal_async(bus_->bus(), &match_, logindName, logindPath, logindInterface, "PrepareForSleep",
                                  &SleepWatcher::onPrepareForSleep, nullptr, this) < 0) {
        bus_->close();
        return false;
    }
    askForInhibitor();
    bus_->pump();
    return true;
}

int SleepWatcher::onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* watcher = static_cast<SleepWatcher*>(self);
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
    if (sleeping) {
        watcher->asleep_ = true;
        // Each done carries the number of its sleep. If sleep 1 ends and sleep 2 begins before the
        // first done runs, it holds 1 against a count of 2 and leaves the inhibitor alone. The
        // QPointer covers a done called after the watcher is gone.
        const std::uint64_t sleep = ++watcher->sleeps_;
        // Letting the inhibitor go lets the sleep proceed: once the fans
        // are back, unless the machine woke meanwhile.
        auto done = [guard = QPointer<SleepWatcher>(watcher), sleep] {
            if (guard && guard->asleep_ && guard->sleeps_ == sleep) guard->releaseInhibitor();
        };
        if (watcher->willSleep_)
            watcher->willSleep_(done);
        else
            done();
    } else {
        watcher->asleep_ = false;
        if (watcher->poweredOn_) watcher->poweredOn_();
        watcher->askForInhibitor();
    }
    return 0;
}

void SleepWatcher::askForInhibitor() {
    // One inhibitor and one request at a time. A wake that finds an earlier request still pending
    // keeps it, and onInhibited can then accept its answer because asleep_ is false again.
    if (!bus_->isOpen() || inhibitor_ >= 0 || inhibiting_) return;
    if (sd_bus_call_method_async(bus_->bus(), &inhibiting_, logindName, logindPath, logindInterface, "Inhibit",
                                 &SleepWatcher::onInhibited, this, "ssss", "sleep", "Tavrick helper",
                                 "Giving the fans back before sleep", "delay") < 0)
        inhibiting_ = nullptr;
    bus_->pump();
}

int SleepWatcher::onInhibited(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* watcher = static_cast<SleepWatcher*>(self);
    // The request is over whatever the answer says; clearing the slot lets askForInhibitor ask
    // again after a failure.
    watcher->inhibiting_ = sd_bus_slot_unref(watcher->inhibiting_);
    int fd = -1;
    if (sd_bus_message_is_method_error(message, nullptr) || sd_bus_message_read(message, "h", &fd) < 0 || fd < 0)
        return 0;
    // An answer that comes once the sleep began would only hold it up.
    if (watcher->asleep_ || watcher->inhibitor_ >= 0) return 0;
    // The message owns fd and closes it when freed, so a duplicate is kept. Numbering from 3 keeps
    // it off the standard streams.
    watcher->inhibitor_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return 0;
}

void SleepWatcher::releaseInhibitor() {
    if (inhibitor_ >= 0) ::close(inhibitor_);
    inhibitor_ = -1;
}

} // namespace tavrick
