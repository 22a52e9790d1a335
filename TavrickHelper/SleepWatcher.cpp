#include "SleepWatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace tavrick {

SleepWatcher::SleepWatcher(std::function<void()> willSleep, std::function<void()> poweredOn, QObject* parent)
    : QObject(parent), willSleep_(std::move(willSleep)), poweredOn_(std::move(poweredOn)) {}

SleepWatcher::~SleepWatcher() {
    releaseInhibitor();
    if (match_) sd_bus_slot_unref(match_);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool SleepWatcher::start() {
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return false;
    }
    if (sd_bus_match_signal(bus_, &match_, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", &SleepWatcher::onPrepareForSleep,
                            this) < 0) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        return false;
    }
    takeInhibitor();
    notifier_ = new QSocketNotifier(sd_bus_get_fd(bus_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { process(); });
    process();
    return true;
}

void SleepWatcher::process() {
    while (bus_ && sd_bus_process(bus_, nullptr) > 0) {
    }
}

int SleepWatcher::onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* watcher = static_cast<SleepWatcher*>(self);
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
    if (sleeping) {
        if (watcher->willSleep_) watcher->willSleep_();
        // Letting the inhibitor go lets the sleep proceed.
        watcher->releaseInhibitor();
    } else {
        if (watcher->poweredOn_) watcher->poweredOn_();
        watcher->takeInhibitor();
    }
    return 0;
}

void SleepWatcher::takeInhibitor() {
    if (!bus_ || inhibitor_ >= 0) return;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep",
                           "Tavrick helper", "Giving the fans back before sleep", "delay") >= 0) {
        int fd = -1;
        if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) inhibitor_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_error_free(&error);
    if (reply) sd_bus_message_unref(reply);
}

void SleepWatcher::releaseInhibitor() {
    if (inhibitor_ >= 0) ::close(inhibitor_);
    inhibitor_ = -1;
}

} // namespace tavrick
