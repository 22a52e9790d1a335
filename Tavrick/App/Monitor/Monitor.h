#pragma once

#include "App/Monitor/Demand.h"
#include "Support/LoopTimer.h"
#include "App/Monitor/SamplingService.h"
#include "App/Services/MonitorServices.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/Culprits/MinuteCulprits.h"
#include "History/History.h"
#include "History/HistoryEvent.h"
#include "History/HistoryPoint.h"
#include "History/Metric.h"
#include "NetworkDiagnostics/NetTop.h"
#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"
#include "Support/Clock.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

struct ConnectionFlows;
class HistoryArchive;
struct NetworkTotals;
class SettingsStore;

// The model of one machine: its facts, the last reading, the history of the
// last day, the busiest apps of each minute and the events of the last 24
// hours. The live monitor samples this machine on its loop and keeps the
// archive on disk; a watched machine's monitor and a frozen copy only hold
// what they are given. Lives on the main thread.
class Monitor : public QObject {
    Q_OBJECT
public:
    // Whether the chip's energy counters and the sensor controller could be
    // opened; both true until the loop's first pass says otherwise.
    struct Sources {
        bool ioreport = true;
        bool smc = true;
        bool operator==(const Sources&) const = default;
    };

    // A ping of the network watcher: not pinged, no answer, or answered.
    struct Ping {
        bool pinged = false;
        // Only when answered.
        std::optional<double> latency;

        static Ping notPinged() { return {}; }
        static Ping unanswered() { return {true, std::nullopt}; }
        static Ping answered(double latency) { return {true, latency}; }
    };

    using ConnectionSource = std::function<QCoro::Task<std::optional<std::vector<NetTopProcess>>>(bool connections)>;
    // Compacts and prunes the archive (off the main thread).
    using Upkeep = std::function<void(HistoryArchive& archive, std::int64_t keepDays, Date now)>;

    // Seconds.
    static constexpr double fastPeriod = 1;
    static constexpr double defaultPeriod = 2;
    static constexpr double saveInterval = 300;
    static constexpr double eventsKept = 86400;
    static constexpr std::int64_t helperCheckTicks = 10;
    static constexpr double energyFrozenSeconds = 6.5;
    static constexpr std::int64_t energySamplingMilliseconds = 5000;
    static constexpr double energyRequestAgain = 20;
    static constexpr std::int64_t defaultHistoryDays = 365;
    // How often the helper is asked for the drives' health, like the sampler's own reads.
    static constexpr double helperDrivesInterval = 600;

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // The settings read by the loop; without a store every setting has its default.
        SettingsStore* settings = nullptr;
        // The live monitor's folder: "History" in it is the archive,
        // "history.json" the legacy file.
        std::filesystem::path dataFolder;
        // Makes the samplers (on the sampling thread); this machine when empty.
        SamplingService::Factory sampler;
        // Runs the samplers on a thread of their own (false: on the caller's).
        bool threaded = true;
        std::function<std::unique_ptr<LoopTimer>()> makeTimer;
        // The per-process traffic table; NetTop::sample when empty.
        ConnectionSource connections;
        // HistoryArchive::compact, then prune, when empty.
        Upkeep upkeep;
        // Whether start() also watches the mount table. The machine's sleep
        // is watched through `services.wakes`, when given.
        bool watchSystem = false;
        MonitorServices services;
    };

    // A live monitor opens the archive in `environment.dataFolder`, imports
    // the legacy file once and restores the last day.
    Monitor(bool isLive, Environment environment, QObject* parent = nullptr);
    ~Monitor() override;

    // A non-live monitor with copies of this one's facts, reading, history,
    // culprits and events, for a view that must not change while shown.
    std::unique_ptr<Monitor> frozenCopy() const;

    bool isLive() const { return isLive_; }
    bool records() const { return records_; }
    const std::optional<MacFacts>& facts() const { return facts_; }
    const std::optional<SystemReading>& reading() const { return reading_; }
    const History& history() const { return history_; }
    const CulpritHistory& culprits() const { return *culprits_; }
    // The same minutes, for a chart or a view to keep without copying them:
    // they change in place, and culpritsChanged tells when.
    std::shared_ptr<const CulpritHistory> sharedCulprits() const { return culprits_; }
    const std::vector<HistoryEvent>& events() const { return events_; }
    Sources sources() const { return sources_; }
    // Shared with the work that reads it away from the main thread, so that
    // a job still running when this monitor goes never reads a freed archive.
    const std::shared_ptr<HistoryArchive>& archive() const { return archive_; }
    const MonitorServices& services() const { return environment_.services; }
    std::int64_t ticks() const { return ticks_; }
    // How many readings apply() has taken; counted before it tells of one,
    // so that a listener of both its signals can tell they are of one reading.
    std::uint64_t readingsApplied() const { return readingsApplied_; }
    std::optional<Date> sensorsRead() const { return sensorsRead_; }
    std::optional<Date> volumesRead() const { return volumesRead_; }
    std::optional<Date> culpritMinute() const { return culpritMinute_; }
    Date lastSaved() const { return lastSaved_; }
    bool isSleeping() const { return sleeping_; }

    // Replaces the services; call before start().
    void setServices(MonitorServices services);

    // ---- the loop -----------------------------------------------------
    // Starts the loop of the live monitor once, and saves (the day's upkeep).
    void start();
    // Ends the loop after its current step (for an orderly quit and tests).
    void stop();
    // The loop's first steps: makes the samplers and takes the facts and
    // sources (run by start(); tests that drive ticks by hand call it).
    QCoro::Task<void> prepare();
    // One sampling pass.
    QCoro::Task<void> tick();
    // The parts to read this tick; counts the tick.
    SampleParts plannedParts();
    // The sleep after a pass: 1 s with a fast demand, else "updateInterval"
    // (2 s when missing, not a positive finite number).
    double period() const;

    // ---- demands --------------------------------------------------------
    void require(SampleParts parts, bool fast, const QUuid& by);
    void release(const QUuid& by);
    SampleParts demandedParts() const;
    std::function<void()> onDemandsChange;

    // ---- readings, history, events ---------------------------------------
    void apply(const SystemReading& reading);
    void archiveClosedMinutes();
    void recordPings(Ping router, Ping internet, Date at);
    // Flushes the archive (on its writer thread: this returns at once); once
    // per UTC day also compacts and prunes it in the background, never while
    // the last compaction is still running.
    void save();
    // The same before the machine sleeps: `keepAwake` (the sleep watcher's
    // hold) is dropped once the flush is on disk, so the machine waits for
    // it while this returns at once.
    void saveBeforeSleep(std::shared_ptr<void> keepAwake);
    // The running compaction and pruning, if any (tests wait for it).
    QFuture<void> upkeepTask() const { return upkeep_; }
    // The busiest apps of the minute that the reading closes (live monitor).
    QCoro::Task<void> closeCulpritMinute(const SystemReading& reading);
    // Fills a drive list this process could not read with the helper's.
    QCoro::Task<void> addHelperDrives(SystemReading& reading);
    void record(const HistoryEvent& event);
    void loadDay(const std::map<Metric, std::vector<HistoryPoint>>& series, std::vector<MinuteCulprits> culprits,
                 std::map<std::string, std::string> paths);
    void appendCulprits(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths);
    // The facts of a watched machine, as its hello gives them.
    void setFacts(const MacFacts& facts);
    void eraseHistory();
    // The volume list is read again at the next tick that asks for it.
    void invalidateVolumes();

    // The start of the minute (since 2001, UTC) and of the UTC day that hold a date.
    static Date minuteStart(Date date);
    static Date utcDayStart(Date date);

signals:
    void factsChanged();
    void readingChanged();
    void historyChanged();
    void culpritsChanged();
    void eventsChanged();
    void sourcesChanged();

private:
    QCoro::Task<void> run();
    QCoro::Task<void> sleepUntil(double deadline);
    void save(std::shared_ptr<void> keepAwake);
    void importSavedDay();
    void restoreToday();
    void setEvents(std::vector<HistoryEvent> events);
    std::int64_t historyDays() const;
    void publishWidgets();

    bool isLive_;
    Environment environment_;
    std::optional<MacFacts> facts_;
    std::optional<SystemReading> reading_;
    History history_;
    // Never null; shared with the charts that show it.
    std::shared_ptr<CulpritHistory> culprits_ = std::make_shared<CulpritHistory>();
    std::vector<HistoryEvent> events_;
    std::optional<Date> culpritMinute_;
    std::optional<Date> culpritRead_;
    // The last minute ranked: after the clock is set back, the minutes up to
    // it are lived again but not ranked again.
    std::optional<Date> lastRanked_;
    // Kept behind pointers so that the many files showing a monitor need not
    // parse the traffic bookkeeping (nor rebuild when it changes).
    std::unique_ptr<NetworkTotals> networkTotals_;
    std::unique_ptr<ConnectionFlows> connectionFlows_;
    Sources sources_;
    std::shared_ptr<SamplingService> service_;
    std::unique_ptr<LoopTimer> timer_;
    bool started_ = false;
    bool stopped_ = false;
    bool sleeping_ = false;
    std::map<QUuid, Demand> demands_;
    std::int64_t ticks_ = 0;
    std::uint64_t readingsApplied_ = 0;
    std::optional<Date> sensorsRead_;
    std::optional<Date> volumesRead_;
    std::optional<std::vector<DriveHealth>> helperDrives_;
    std::optional<double> helperDrivesAt_;
    std::shared_ptr<HistoryArchive> archive_;
    bool records_ = false;
    std::optional<Date> lastUpkeep_;
    Date lastSaved_;
    // Whether the last flush failed; shared with the archive's writer.
    std::shared_ptr<std::atomic<bool>> saveFailing_ = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> upkeep_;
    std::optional<QCoro::Task<void>> loop_;
    std::vector<std::unique_ptr<QObject>> watchers_;
};

} // namespace tavrick
