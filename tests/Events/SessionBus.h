#pragma once

#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tavrick::test {

// A session bus of the test's own: a dbus-daemon listening on a socket in a
// temporary folder, so fake services (the user's service manager, logind)
// answer without touching the machine's buses. Skip the test when ready()
// is false (no dbus-daemon installed).
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ready() const { return daemon_ > 0; }
    QString address() const { return QString::fromStdString(address_); }
    // Ends the daemon: every connection to it breaks.
    void stop();

private:
    TempDir dir_;
    std::string address_;
    pid_t daemon_ = -1;
};


} // namespace tavrick::test
