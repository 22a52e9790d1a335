#pragma once

#include "TestSupport.h"

#include <QString>

#include <atomic>
#include <thread>

namespace tavrick::test {

// A bus that takes every connection and never serves: `silent` answers
// nothing at all, `afterAuthentication` lets a client authenticate (and
// agree on passing descriptors) and then answers nothing, not even Hello.
// Listens on a socket in a temporary folder until it goes.
class SilentBus {
public:
    enum class Mode { silent, afterAuthentication };

    explicit SilentBus(Mode mode);
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool ready() const { return listener_ >= 0; }
    // "unix:path=...", for DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    QString address() const { return address_; }
    // How many connections it took so far.
    int connections() const { return connections_.load(); }

private:
    void serve();

    Mode mode_;
    TempDir dir_;
    QString address_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A private X server (Xvfb) for a program's windows, on a display number it
// chose itself. Skip what needs it when ready() is false.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ready() const { return !display_.isEmpty(); }
    // ":N", for DISPLAY.
    QString display() const { return display_; }
    // Whether a window of this title is on the screen (mapped and viewable).
    bool shows(const QString& title) const;

private:
    QString display_;
    int server_ = -1;
};

} // namespace tavrick::test
