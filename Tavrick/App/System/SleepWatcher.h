#pragma once

#include "Support/ReturnAddress.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <memory>

namespace tavrick {

// The machine going to sleep and waking, from logind's PrepareForSleep
// signal. While awake it holds a "delay" sleep inhibitor, so that logind
// waits (up to its InhibitDelayMaxSec) until `willSleep` has been handled
// (the history saved) before the machine sleeps; the lock is let go once the
// handlers have returned and every hold they took is let go, and taken again
// on waking. Without logind it does nothing.
//
// One per application (each would hold a lock of its own): everything that
// cares about sleep connects to the same watcher. Lives on the main thread;
// a `willSleep` handler that must finish before the machine sleeps is
// connected directly, since a queued one would run after the lock is gone.
// A handler whose work ends on another thread (a save written by the
// archive's writer) takes a hold and lets it go from there: the interface
// thread never waits for the disk, and the machine still waits for the save.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~SleepWatcher() override;

    // Watches on `bus` from now on, when it had none: the system bus may
    // answer long after the program started.
    void attach(QDBusConnection bus);

    bool holdsInhibitor() const { return inhibitor_.isValid(); }

    // Keeps the lock after `willSleep` until the last copy is dropped, on any
    // thread. Taken on the watcher's thread.
    using Hold = std::shared_ptr<void>;
    Hold holdSleep();

signals:
    // Handlers run before the inhibitor is let go.
    void willSleep();
    void didWake();
    // The inhibitor was taken (tests wait for it).
    void inhibitorTaken();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    struct HoldToken;
    void takeInhibitor();
    void letGo();

    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;
    ReturnAddress address_{this};
    int holds_ = 0;
    bool sleeping_ = false;
    bool asking_ = false;
};

} // namespace tavrick
