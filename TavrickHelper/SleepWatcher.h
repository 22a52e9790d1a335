#pragma once

#include "EventLoopBus.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

#include <systemd/sd-bus.h>

namespace tavrick {

// The machine's sleep and wake, from logind on the system bus: a delay
// inhibitor is held while awake, so that the helper can give the fans back
// before the machine sleeps; it is let go once `willSleep` says it is done,
// and asked for again after the wake. Every call to logind is asynchronous,
// so a logind slow to answer never holds up the event loop. Without a bus
// or logind nothing happens.
class SleepWatcher final : public QObject {
    Q_OBJECT
public:
    // `willSleep` gets what to run once the fans are given back.
    using WillSleep = std::function<void(std::function<void()> done)>;

    // `address` is the bus's (the system bus when empty).
    SleepWatcher(std::string address, WillSleep willSleep, std::function<void()> poweredOn,
                 QObject* parent = nullptr);
    ~SleepWatcher() override;

    // False when there is no bus to watch.
    bool start();
    bool holdsInhibitor() const { return inhibitor_ >= 0; }

private:
    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onInhibited(sd_bus_message* message, void* self, sd_bus_error* error);
    void askForInhibitor();
    void releaseInhibitor();

    std::string address_;
    WillSleep willSleep_;
    std::function<void()> poweredOn_;
    EventLoopBus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    sd_bus_slot* inhibiting_ = nullptr;
    int inhibitor_ = -1;
    bool asleep_ = false;
    // Counts the sleeps: what `willSleep` finishes belongs to one of them.
    std::uint64_t sleeps_ = 0;
};

} // namespace tavrick
