#pragma once

#include <QObject>
#include <QPointer>

#include "Support/LoopTimer.h"
#include "Readings/Power/PowerEvent.h"
#include "Readings/Power/SleepSession.h"
#include "Support/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

class SleepWatcher;

// The machine's sleeps of the last 48 hours, read from the power log for the
// views that show sleeps. A view asks with `refresh(false)` whenever it is
// shown; the log is read then only when the last read is 300 s old or more.
// 20 s after every wake it is read again whatever its age. Main thread only;
// the log itself is read on a worker thread.
class SleepHistory : public QObject {
    Q_OBJECT
public:
    // The power events from a start date to an end date, or nothing when the
    // log cannot be read. Runs off the main thread.
    using LogReader = std::function<std::optional<std::vector<PowerEvent>>(Date since, Date until)>;

    static constexpr double lookBack = 172800;
    static constexpr double freshness = 300;
    static constexpr double afterWake = 20;

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // The machine's journal when empty.
        LogReader readLog;
        // Wakes come from here; none watches no wake.
        SleepWatcher* wakes = nullptr;
        // The wait after a wake, on the boot-time clock when empty.
        std::function<std::unique_ptr<LoopTimer>()> makeTimer;
        // Reads on a worker thread (false: on the caller's, for tests).
        bool threaded = true;
    };

    explicit SleepHistory(Environment environment, QObject* parent = nullptr);
    ~SleepHistory() override;

    const std::vector<SleepSession>& sessions() const { return sessions_; }
    bool isReadable() const { return readable_; }
    std::optional<Date> readAt() const { return readAt_; }
    bool isReading() const { return reading_; }
    // How many reads were started (tests).
    int reads() const { return reads_; }

    void refresh(bool force);

public slots:
    // A wake: reads again `afterWake` seconds later.
    void didWake();

signals:
    void sessionsChanged();
    void isReadableChanged();
    // A read ended, whatever it found.
    void readFinished();

private:
    void finish(std::optional<std::vector<PowerEvent>> events);

    Environment environment_;
    std::vector<SleepSession> sessions_;
    bool readable_ = true;
    std::optional<Date> readAt_;
    bool reading_ = false;
    bool observing_ = false;
    int reads_ = 0;
    std::vector<std::unique_ptr<LoopTimer>> waits_;
};

} // namespace tavrick
