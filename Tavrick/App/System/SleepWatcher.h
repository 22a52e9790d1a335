#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace tavrick {

// The machine going to sleep and waking, from logind's PrepareForSleep
// signal. While awake it holds a "delay" sleep inhibitor, so that logind
// waits (up to its InhibitDelayMaxSec) until `willSleep` has been handled
// (the history saved) before the machine sleeps; the lock is let go right
// after and taken again on waking. Without logind it does nothing.
//
// One per application (each would hold a lock of its own): everything that
// cares about sleep connects to the same watcher. Lives on the main thread;
// a `willSleep` handler that must finish before the machine sleeps is
// connected directly, since a queued one would run after the lock is gone.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~SleepWatcher() override;

    bool holdsInhibitor() const { return inhibitor_.isValid(); }

signals:
    // Handlers run before the inhibitor is let go.
    void willSleep();
    void didWake();
    // The inhibitor was taken (tests wait for it).
    void inhibitorTaken();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void takeInhibitor();

    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;
    bool asking_ = false;
};

} // namespace tavrick
