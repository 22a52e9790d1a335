#pragma once

#include "TestSupport.h"

#include <systemd/sd-bus.h>

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavrick::test {

// A message bus of the test's own: a dbus-daemon started with a configuration
// of its own (anyone may own any name and call anything), listening on a
// socket in a temporary folder, so fake system services (logind, UPower) can
// run without touching the machine's buses. Skip the test when ready() is
// false (no dbus-daemon installed).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ready() const { return daemon_ > 0; }
    const std::string& address() const { return address_; }

    // Serves a fake service: a connection of its own that owns `name`, with
    // the objects `addObjects` puts on it, answering on a thread until the
    // bus stops. The objects' data must outlive the bus (declare it first).
    bool serve(const std::string& name, const std::function<bool(sd_bus*)>& addObjects);

    // Stops the daemon and starts a new one at the same address, as when the
    // machine's bus restarts: every connection to the old one breaks, and
    // the fake service is gone until it is served again.
    bool restart();

private:
    bool start();
    void stopService();
    void stopDaemon();

    TempDir dir_;
    std::filesystem::path socket_;
    std::filesystem::path config_;
    std::string address_;
    pid_t daemon_ = -1;
    sd_bus* service_ = nullptr;
    std::thread serviceThread_;
    std::atomic<bool> stop_ = false;
};

} // namespace tavrick::test
