/*
 * Gathers events from several sources and passes each on as a HistoryEvent through record. The
 * constructor fills gaps in the environment; start connects the watchers, notes the program's
 * start and runs the first scan of the power log. App changes keep up the pid set that
 * recordProcesses hands to the process comparison. A wake leads through a timer to scanSleeps,
 * which reads the log, on a pool thread if threaded, and finishScan then records the sleeps and
 * stores the time the next scan begins from.
 */
#include "App/Events/EventRecorder.h"

#include "App/Events/AppLaunchWatcher.h"
#include "App/Events/ThermalStateWatcher.h"
#include "App/Settings/SettingsStore.h"
#include "App/System/SleepWatcher.h"
#include "Readings/Power/PowerLog.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>

#include <unistd.h>

namespace tavrick {

EventRecorder::EventRecorder(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (environment_.ownPID <= 0) environment_.ownPID = static_cast<std::int32_t>(::getpid());
    // A reader must stand on its own: scanSleeps can run a copy of it on a pool thread, even after
    // this recorder is gone.
    if (!environment_.readLog)
        environment_.readLog = [](Date since, Date until) {
            return PowerLog::read(FileSystemRoot::fromEnvironment(), since, until);
        };
    if (!environment_.makeTimer)
        environment_.makeTimer = [] { return std::unique_ptr<LoopTimer>(std::make_unique<BootLoopTimer>()); };
}

EventRecorder::~EventRecorder() = default;

void EventRecorder::start() {
    if (started_) return;
    started_ = true;
    if (AppLaunchWatcher* apps = environment_.apps) {
        apps->start();
        // Merging later, instead of replacing, keeps the pids of apps that launch in the meantime.
        apps_ = apps->pids();
        // The apps already running are found in the background.
        connect(apps, &AppLaunchWatcher::seeded, this, [this, apps] { apps_.merge(apps->pids()); });
        connect(apps, &AppLaunchWatcher::launched, this, [this](const RunningApp& app) { appChanged(app, true); });
        connect(apps, &AppLaunchWatcher::quit, this, [this](const RunningApp& app) { appChanged(app, false); });
    }
    if (SleepWatcher* wakes = environment_.wakes) connect(wakes, &SleepWatcher::didWake, this, &EventRecorder::didWake);
    if (ThermalStateWatcher* thermal = environment_.thermal) {
        connect(thermal, &ThermalStateWatcher::changed, this, &EventRecorder::recordThermal);
        thermal->start();
    }

    const std::optional<std::string>& version = environment_.version;
    record(HistoryEvent(environment_.clock->now(), HistoryEvent::Kind::tavrickStarted, std::nullopt, version));
    if (SettingsStore* settings = environment_.settings) {
        if (version) settings->setString(versionKey, *version);
        else settings->remove(versionKey);
    }
    scanSleeps();
}

void EventRecorder::recordQuit() { record(HistoryEvent(environment_.clock->now(), HistoryEvent::Kind::tavrickQuit)); }

void EventRecorder::recordProcesses(const std::vector<ProcessUsage>& processes, Date at) {
    for (const HistoryEvent& event : processChanges_.changes(processes, at, apps_, environment_.ownPID)) record(event);
}

void EventRecorder::observe(const SystemReading& reading) {
    // A reading without a battery leaves the last known adapter state alone.
    if (!reading.battery) return;
    const bool connected = reading.battery->externalPower;
    // The first reading with a battery only sets the baseline: false and then true records
    // adapterConnected, true twice records nothing.
    if (externalPower_ && *externalPower_ != connected) {
        const double charge = reading.battery->charge;
        record(HistoryEvent(reading.date,
                            connected ? HistoryEvent::Kind::adapterConnected : HistoryEvent::Kind::adapterDisconnected,
                            std::nullopt, std::nullopt,
                            std::isfinite(charge) ? std::optional<double>(charge) : std::nullopt));
    }
    externalPower_ = connected;
}

void EventRecorder::recordAlert(AlertKind kind, const std::string& detail) {
    record(HistoryEvent(environment_.clock->now(), HistoryEvent::Kind::alert, std::string(rawValue(kind)), detail));
}

void EventRecorder::recordSpeedTest(const SpeedTest& test) {
    // A responsiveness that is not a number, or too large for a count, is
    // left out rather than turned into an arbitrary whole number.
    std::optional<std::int64_t> count;
    // The limit lies just under 2^63, about 9.22e18, from where the cast would be undefined; 812.7
    // becomes 812.
    if (test.responsiveness && std::isfinite(*test.responsiveness) && std::fabs(*test.responsiveness) < 9.2e18)
        count = static_cast<std::int64_t>(std::trunc(*test.responsiveness));
    const auto finite = [](std::optional<double> value) {
        return value && std::isfinite(*value) ? value : std::nullopt;
    };
    record(HistoryEvent(test.date, HistoryEvent::Kind::speedTest, std::nullopt, std::nullopt, finite(test.download),
                        finite(test.upload), count));
}

void EventRecorder::appChanged(const RunningApp& app, bool launched) {
    if (app.name.empty() || app.pid <= 0) return;
    if (launched) apps_.insert(app.pid);
    else apps_.erase(app.pid);
    record(HistoryEvent(environment_.clock->now(), launched ? HistoryEvent::Kind::appLaunched : HistoryEvent::Kind::appQuit,
                        app.name, app.path, std::nullopt, std::nullopt, std::nullopt, app.pid));
}

void EventRecorder::recordThermal(int state) {
    record(HistoryEvent(environment_.clock->now(), HistoryEvent::Kind::thermal, std::nullopt, std::nullopt,
                        static_cast<double>(state)));
}

void EventRecorder::didWake() {
    // Each wake gets its own timer, held in waits_ until it finishes; two wakes within 20 seconds
    // make two.
    std::unique_ptr<LoopTimer> timer = environment_.makeTimer();
    LoopTimer* raw = timer.get();
    // A wait cut short still scans.
    connect(raw, &LoopTimer::finished, this, [this, raw](bool) {
        scanSleeps();
        const auto it = std::find_if(waits_.begin(), waits_.end(), [raw](const auto& held) { return held.get() == raw; });
        if (it != waits_.end()) {
            // The timer is still emitting finished here, so it is released from its owner and left
            // to the event loop to delete, instead of being destroyed by the erase.
            it->release()->deleteLater();
            waits_.erase(it);
        }
    });
    waits_.push_back(std::move(timer));
    raw->start(scanAfterWake);
}

void EventRecorder::scanSleeps() {
    // A request during a scan is dropped, not queued.
    if (readsSleeps_) return;
    readsSleeps_ = true;
    const Date now = environment_.clock->now();
    Date last = Date::fromUnix(0);
    if (environment_.settings)
        if (auto stored = environment_.settings->number(lastSleepKey)) last = Date::fromUnix(*stored);
    // A stored time in the future (the clock was set back) would stop every
    // later sleep from being recorded: it counts as now.
    if (last > now) last = now;
    const Date earliest = now.adding(-lookBack);
    // The later of the two: a sleep stored an hour ago starts the scan there, one stored three
    // days ago only 172800 seconds back.
    const Date since = last > earliest ? last : earliest;

    // Copied so that the worker never touches this object, which may be destroyed while the read
    // goes on.
    const LogReader read = environment_.readLog;
    const std::shared_ptr<const Clock> clock = environment_.clock;
    if (!environment_.threaded) {
        finishScan(since, read(since, clock->now()));
        return;
    }
    // A child of the recorder: if the recorder goes first, the watcher goes too and the result is
    // dropped.
    auto* watcher = new QFutureWatcher<std::optional<std::vector<PowerEvent>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, since] {
        watcher->deleteLater();
        finishScan(since, watcher->future().result());
    });
    auto promise = std::make_shared<QPromise<std::optional<std::vector<PowerEvent>>>>();
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, read, since, clock] {
        promise->addResult(read(since, clock->now()));
        promise->finish();
    });
}

void EventRecorder::finishScan(Date since, std::optional<std::vector<PowerEvent>> events) {
    // Nothing means the log could not be read: the stored time stays, and a later scan can cover
    // the same stretch again.
    if (events) {
        Date latest = since;
        for (const SleepSession& sleep : PowerLog::sessions(*events)) {
            // since may be the start of the last sleep recorded, so only later starts count. A
            // sleep without an end is passed over and does not move latest.
            if (!(sleep.start > since) || !sleep.end) continue;
            std::optional<std::string> cause;
            if (sleep.wake) cause = sleep.wake->cause().key();
            record(HistoryEvent(sleep.start, HistoryEvent::Kind::slept, sleep.reason, cause,
                                sleep.end->secondsSince(sleep.start)));
            for (const PowerEvent& dark : sleep.darkWakes)
                record(HistoryEvent(dark.date, HistoryEvent::Kind::darkWake, std::nullopt, dark.cause().key()));
            // Starts are stored, not ends, as the test above compares starts; taking the greatest
            // needs no order among the sessions.
            if (!(sleep.start < latest)) latest = sleep.start;
        }
        if (environment_.settings) environment_.settings->setNumber(lastSleepKey, latest.unixSeconds());
    }
    // Cleared before the signal, so that a handler may start a new scan at once, and after a
    // failed read too.
    readsSleeps_ = false;
    emit scanFinished();
}

} // namespace tavrick
