#pragma once

#include <QObject>

#include <functional>

#include <systemd/sd-bus.h>

class QSocketNotifier;

namespace tavrick {

// The machine's sleep and wake, from logind on the system bus: a delay
// inhibitor is held while awake, so that the helper can give the fans back
// before the machine sleeps; it is let go once `willSleep` has run, and
// taken again after the wake. Without a system bus or logind nothing
// happens.
class SleepWatcher final : public QObject {
    Q_OBJECT
public:
    SleepWatcher(std::function<void()> willSleep, std::function<void()> poweredOn, QObject* parent = nullptr);
    ~SleepWatcher() override;

    // False when there is no bus to watch.
    bool start();

private:
    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
    void takeInhibitor();
    void releaseInhibitor();
    void process();

    std::function<void()> willSleep_;
    std::function<void()> poweredOn_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    int inhibitor_ = -1;
};

} // namespace tavrick
