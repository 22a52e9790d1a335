#pragma once

#include <QObject>

#include <functional>
#include <string>

#include <systemd/sd-bus.h>

class QSocketNotifier;
class QTimer;

namespace tavrick {

// A D-Bus connection (the system bus, or the bus at an address) whose work
// runs on the Qt event loop: it reads when the bus's socket has something,
// writes when output waits, and wakes for the time-outs of calls that have
// not been answered, so that no call ever waits on the loop. Its users queue
// matches and asynchronous calls on `bus()` and then `pump()`.
class EventLoopBus final : public QObject {
    Q_OBJECT
public:
    // `broken` runs when the connection fails; the bus is closed by then.
    explicit EventLoopBus(std::function<void()> broken, QObject* parent = nullptr);
    ~EventLoopBus() override;

    // Connects (the system bus when `address` is empty); false when it
    // cannot. Nothing is waited for: the greeting goes out with the first
    // pump.
    bool open(const std::string& address);
    // Lets go of the connection; what waits for an answer gets none.
    void close();
    bool isOpen() const { return bus_ != nullptr; }
    sd_bus* bus() const { return bus_; }

    // Runs what the bus has to do now and arms the notifiers and the timer
    // for what comes next.
    void pump();

private:
    std::function<void()> broken_;
    sd_bus* bus_ = nullptr;
    QSocketNotifier* reading_ = nullptr;
    QSocketNotifier* writing_ = nullptr;
    QTimer* timer_ = nullptr;
    bool pumping_ = false;
};

} // namespace tavrick
