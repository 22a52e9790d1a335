#pragma once

#include <QObject>

#include "App/Alerts/AlertKind.h"
#include "Support/LoopTimer.h"
#include "App/Services/EventRecorderService.h"
#include "History/Culprits/ProcessEvents.h"
#include "NetworkDiagnostics/SpeedTest.h"
#include "Readings/Power/PowerEvent.h"
#include "Support/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrick {

class AppLaunchWatcher;
class SettingsStore;
class SleepWatcher;
class ThermalStateWatcher;
struct RunningApp;

// Turns what happens on the machine into timeline events and hands each to
// the live monitor: apps launched and quit, processes started and ended
// (once a minute), sleeps and their dark wakes from the power log, the
// thermal state, the power adapter plugged in or out, the program's own
// start and quit, alerts posted and speed tests. The sources it watches are
// handed to it, so each can be left out (or faked). Main thread only; the
// power log is read on a worker thread.
class EventRecorder : public QObject, public EventRecorderService {
    Q_OBJECT
public:
    using LogReader = std::function<std::optional<std::vector<PowerEvent>>(Date since, Date until)>;

    // Keys of the settings store.
    static constexpr const char* versionKey = "history.version";
    static constexpr const char* lastSleepKey = "history.lastSleep";
    // Seconds.
    static constexpr double lookBack = 172800;
    static constexpr double scanAfterWake = 20;

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // "history.version" and "history.lastSleep"; none keeps neither
        // (every scan then looks 48 hours back).
        SettingsStore* settings = nullptr;
        // The program's version, for "tavrickStarted".
        std::optional<std::string> version;
        // Left out of the process events; this process when 0.
        std::int32_t ownPID = 0;
        // The power events between two dates, or nothing when the log cannot
        // be read; the machine's journal when empty. Runs off the main thread.
        LogReader readLog;
        // Reads on a worker thread (false: on the caller's, for tests).
        bool threaded = true;
        // The sources of events; each may be none.
        SleepWatcher* wakes = nullptr;
        AppLaunchWatcher* apps = nullptr;
        ThermalStateWatcher* thermal = nullptr;
        // The wait after a wake, on the boot-time clock when empty.
        std::function<std::unique_ptr<LoopTimer>()> makeTimer;
    };

    explicit EventRecorder(Environment environment, QObject* parent = nullptr);
    ~EventRecorder() override;

    // Starts the sources, records "tavrickStarted", stores the version and
    // scans the power log. Once; call after the monitor has started.
    void start();
    bool isStarted() const { return started_; }
    // "tavrickQuit", now: before the history is saved at quit.
    void recordQuit();

    void recordProcesses(const std::vector<ProcessUsage>& processes, Date at) override;
    void observe(const SystemReading& reading) override;

    // A notification was posted, with its English text.
    void recordAlert(AlertKind kind, const std::string& detail);
    // A speed test that gave a result.
    void recordSpeedTest(const SpeedTest& test);

    // An app launched or quit.
    void appChanged(const RunningApp& app, bool launched);
    // The thermal state changed to this one (0 to 3).
    void recordThermal(int state);
    // Records the finished sleeps the power log holds since the last one
    // recorded (48 hours at most); one scan at a time.
    void scanSleeps();
    bool isScanning() const { return readsSleeps_; }

    const std::set<std::int32_t>& apps() const { return apps_; }
    std::optional<bool> externalPower() const { return externalPower_; }

public slots:
    // A wake: the power log is scanned `scanAfterWake` seconds later.
    void didWake();

signals:
    // A scan of the power log ended, whatever it found (tests wait for it).
    void scanFinished();

private:
    void record(const HistoryEvent& event) { emitEvent(event); }
    void finishScan(Date since, std::optional<std::vector<PowerEvent>> events);

    Environment environment_;
    ProcessEvents processChanges_;
    std::set<std::int32_t> apps_;
    std::optional<bool> externalPower_;
    bool started_ = false;
    bool readsSleeps_ = false;
    std::vector<std::unique_ptr<LoopTimer>> waits_;
};

} // namespace tavrick
