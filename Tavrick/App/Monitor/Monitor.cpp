#include "App/Monitor/Monitor.h"

#include "App/AppLog.h"
#include "App/Monitor/TickPlan.h"
#include "App/Services/ProcessEventRecorder.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "App/System/MountWatcher.h"
#include "App/System/SleepWatcher.h"
#include "History/Culprits/CulpritRanking.h"
#include "History/HistoryArchive.h"
#include "History/HistoryStore.h"
#include "History/Network/ConnectionFlows.h"
#include "History/Network/NetworkTotals.h"
#include "NetworkDiagnostics/AddressScope.h"
#include "NetworkDiagnostics/TrafficProducer.h"
#include "Remote/RemoteLimits.h"
#include "Support/FileSystemRoot.h"
#include "Support/LowPriority.h"


#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tavrick {

namespace {

// Settings of the alerts that decide what a tick reads.
constexpr const char* diskLowEnabled = "alerts.diskLow.enabled";
constexpr const char* cpuHotEnabled = "alerts.cpuHot.enabled";
constexpr const char* thermalHeavyEnabled = "alerts.thermalHeavy.enabled";

void defaultUpkeep(HistoryArchive& archive, std::int64_t keepDays, Date now) {
    archive.compact(now);
    archive.prune(keepDays, now);
}

// The per-process traffic table, after handing the producer the final counts
// of the TCP sockets closed since the last table (the helper hears those; the
// bytes a socket moved after its last sample would be lost otherwise).
QCoro::Task<std::optional<std::vector<NetTopProcess>>> sampleTraffic(std::shared_ptr<HelperService> helper,
                                                                      bool connections) {
    if (helper && helper->state() == HelperService::State::installed) {
        if (auto closed = co_await helper->closedSockets()) TrafficProducer::shared().addClosed(*closed);
    }
    co_return co_await NetTop::sample(connections);
}

// The first 8 characters of a UUID's text, as the log shows demands.
QString shortID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).left(8).toUpper(); }

} // namespace

Monitor::Monitor(bool isLive, Environment environment, QObject* parent)
    : QObject(parent), isLive_(isLive), environment_(std::move(environment)),
      networkTotals_(std::make_unique<NetworkTotals>()), connectionFlows_(std::make_unique<ConnectionFlows>()) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.makeTimer) environment_.makeTimer = [] { return std::make_unique<BootLoopTimer>(); };
    if (!environment_.connections)
        environment_.connections = [this](bool connections) {
            return sampleTraffic(environment_.services.helper, connections);
        };
    if (!environment_.upkeep) environment_.upkeep = defaultUpkeep;
    if (!environment_.sampler) environment_.sampler = [] { return makeMachineSampler(FileSystemRoot::fromEnvironment()); };
    setServices(std::move(environment_.services));
    service_ = std::make_shared<SamplingService>(environment_.sampler, environment_.threaded);
    lastSaved_ = environment_.clock->now();

    if (!isLive_) return;
    history_.setKeepsClosed(true);
    archive_ = std::make_shared<HistoryArchive>(environment_.dataFolder / "History");
    records_ = true;
    importSavedDay();
    restoreToday();
}

Monitor::~Monitor() {
    stop();
    // The event recorder is the application's and outlives this monitor:
    // it must not hand it events any more.
    if (environment_.services.events) environment_.services.events->setSink({});
    // A running compaction holds the archive, but the upkeep it runs was
    // handed in with the environment and may not outlive this monitor.
    upkeep_.waitForFinished();
    // Everything recorded is written: by the archive's writer once nothing
    // holds the archive's lock, and at the latest when the archive goes with
    // its last holder (a look-back still cutting holds it until it ends, and
    // the application waits for its pool before it exits). Nothing waits here.
    if (records_ && archive_) archive_->flushLater();
}

void Monitor::setServices(MonitorServices services) {
    if (!services.helper) services.helper = std::make_shared<HelperService>();
    if (!services.fanBoost) services.fanBoost = std::make_shared<FanBoostService>();
    if (!services.alerts) services.alerts = std::make_shared<AlertService>();
    if (!services.sharing) services.sharing = std::make_shared<SharingService>();
    if (!services.events) services.events = std::make_shared<ProcessEventRecorder>(static_cast<std::int32_t>(::getpid()));
    if (!services.widgets) services.widgets = std::make_shared<WidgetService>();
    if (!services.hostName) services.hostName = [](const std::string&) { return std::optional<std::string>(); };
    if (!services.barModules) services.barModules = [] { return std::vector<std::string>(); };
    services.events->setSink([self = QPointer<Monitor>(this)](const HistoryEvent& event) {
        if (self) self->record(event);
    });
    environment_.services = std::move(services);
}

std::unique_ptr<Monitor> Monitor::frozenCopy() const {
    Environment environment;
    environment.clock = environment_.clock;
    environment.threaded = false;
    environment.sampler = [] { return std::unique_ptr<SamplerBackend>(); };
    auto copy = std::make_unique<Monitor>(false, std::move(environment));
    copy->facts_ = facts_;
    copy->reading_ = reading_;
    copy->history_ = history_;
    copy->history_.setKeepsClosed(false);
    copy->history_.takeClosed();
    // A frozen copy keeps the minutes it was made with.
    copy->culprits_ = std::make_shared<CulpritHistory>(*culprits_);
    copy->events_ = events_;
    copy->sources_ = sources_;
    return copy;
}

// ---- creation ---------------------------------------------------------------

void Monitor::importSavedDay() {
    const std::filesystem::path legacy = environment_.dataFolder / "history.json";
    std::error_code error;
    if (!std::filesystem::exists(legacy, error)) return;
    if (archive_->dayStarts().empty()) {
        std::ifstream file(legacy, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const auto content = file ? HistoryStore::decode(bytes.str()) : std::nullopt;
        if (!content) {
            // Kept, so that nothing is lost that a later version could read.
            qCWarning(logMonitor) << "The saved day in" << QString::fromStdString(legacy.string())
                                  << "cannot be read; it stays where it is";
            return;
        }
        if (!archive_->importDay(content->minutes, content->culprits, content->paths)) {
            qCWarning(logMonitor) << "The saved day could not be written to the history; the file stays";
            return;
        }
        qCInfo(logMonitor, "Imported the saved day: %ld metrics, %ld minutes of culprits",
               static_cast<long>(content->minutes.size()), static_cast<long>(content->culprits.size()));
    }
    std::filesystem::remove(legacy, error);
}

void Monitor::restoreToday() {
    if (!archive_) return;
    const Date now = environment_.clock->now();
    const Date since = now.adding(-86400);
    HistoryArchive::Recent recent = archive_->recent(since, now);
    history_.restore(recent.minutes, now);
    culprits_->restore(std::move(recent.culprits), std::move(recent.paths), now);
    if (!culprits_->minutes().empty()) lastRanked_ = culprits_->minutes().back().date;
    events_ = archive_->events(since, now);
}

// ---- the loop -----------------------------------------------------------------

void Monitor::start() {
    if (!isLive_ || started_) return;
    started_ = true;
    timer_ = environment_.makeTimer();
    if (environment_.watchSystem) {
        auto mounts = std::make_unique<MountWatcher>();
        connect(mounts.get(), &MountWatcher::changed, this, &Monitor::invalidateVolumes);
        watchers_.push_back(std::move(mounts));
    }
    // Saved before the machine sleeps: the watcher lets its delay lock go
    // once its handlers have returned and their holds are dropped, so the
    // save takes a hold there and then, never in a queued call after it.
    if (SleepWatcher* wakes = environment_.services.wakes)
        connect(
            wakes, &SleepWatcher::willSleep, this, [this, wakes] { saveBeforeSleep(wakes->holdSleep()); },
            Qt::DirectConnection);
    loop_.emplace(run());
    save();
}

void Monitor::stop() {
    stopped_ = true;
    if (timer_ && timer_->isActive()) timer_->cancel();
}

QCoro::Task<void> Monitor::prepare() {
    QPointer<Monitor> self(this);
    const SamplingService::Prepared prepared = co_await service_->prepare();
    if (!self) co_return;
    setFacts(prepared.facts);
    const Sources sources{prepared.hasIOReport, prepared.hasSMC};
    if (sources != sources_) {
        sources_ = sources;
        emit sourcesChanged();
    }
    const QString chip = QString::fromStdString(prepared.facts.chip.value_or("?"));
    qCInfo(logMonitor, "Sampling started on %s", qUtf8Printable(chip));
}

QCoro::Task<void> Monitor::run() {
    QPointer<Monitor> self(this);
    co_await prepare();
    if (!self) co_return;
    while (self && !stopped_) {
        const double start = environment_.clock->monotonic();
        co_await tick();
        if (!self || stopped_) co_return;
        co_await sleepUntil(start + period());
    }
}

double Monitor::period() const {
    for (const auto& [id, demand] : demands_)
        if (demand.fast) return fastPeriod;
    const std::optional<double> interval =
        environment_.settings ? environment_.settings->number(SettingsKeys::updateInterval) : std::nullopt;
    if (!interval || !(*interval > 0)) return defaultPeriod;
    // A day at most: a huge value would otherwise stop sampling for good.
    return std::min(*interval, 86400.0);
}

QCoro::Task<void> Monitor::sleepUntil(double deadline) {
    const double seconds = deadline - environment_.clock->monotonic();
    if (!(seconds > 0)) co_return;
    QPointer<Monitor> self(this);
    LoopTimer* timer = timer_.get();
    sleeping_ = true;
    timer->start(seconds);
    co_await qCoro(timer, &LoopTimer::finished);
    if (self) sleeping_ = false;
}

SampleParts Monitor::plannedParts() {
    ++ticks_;
    TickPlan::Input input;
    input.tick = ticks_;
    input.barModules = environment_.services.barModules();
    if (const SettingsStore* settings = environment_.settings) {
        input.diskLowAlert = settings->boolean(diskLowEnabled, false);
        input.cpuHotAlert = settings->boolean(cpuHotEnabled, false);
        input.thermalHeavyAlert = settings->boolean(thermalHeavyEnabled, false);
    }
    input.hasWidgets = environment_.services.widgets->hasWidgets();
    for (const auto& [id, demand] : demands_) input.demands.push_back(demand);
    input.sensorsRead = sensorsRead_;
    input.volumesRead = volumesRead_;
    input.now = environment_.clock->now();
    return TickPlan::parts(input);
}

QCoro::Task<void> Monitor::tick() {
    QPointer<Monitor> self(this);
    const SampleParts parts = plannedParts();
    // Keep the services alive through the waits, whatever replaces them.
    const MonitorServices services = environment_.services;

    if (services.helper->state() != HelperService::State::installed && ticks_ % helperCheckTicks == 0) {
        co_await services.helper->refresh();
        if (!self) co_return;
    }
    SamplerBackend::Privileged privileged;
    if (parts.contains(SampleParts::processes)) {
        privileged = co_await services.helper->processUsage();
        if (!self) co_return;
    }
    std::optional<SystemReading> reading = co_await service_->read(parts, std::move(privileged));
    if (!self || !reading) co_return;
    co_await addHelperDrives(*reading);
    if (!self) co_return;

    apply(*reading);
    if (isLive_) {
        co_await closeCulpritMinute(*reading);
        if (!self) co_return;
        co_await services.fanBoost->follow();
        if (!self) co_return;
    }

    // Counters that stand still (or cannot be read here) need the helper's relay.
    if (reading->power && services.helper->state() == HelperService::State::installed) {
        const EnergyCounters& counters = reading->power->counters;
        const bool stalled = (counters.kind == EnergyCounters::Kind::frozen && counters.seconds > energyFrozenSeconds) ||
                             counters.kind == EnergyCounters::Kind::unavailable;
        if (stalled) {
            if (!services.helper->samplesEnergy()) {
                co_await services.helper->setEnergySampling(energySamplingMilliseconds, false);
            } else if (const auto asked = services.helper->energyRequested();
                       asked && reading->date.secondsSince(*asked) > energyRequestAgain) {
                co_await services.helper->setEnergySampling(energySamplingMilliseconds, true);
            }
        }
    }
}

QCoro::Task<void> Monitor::addHelperDrives(SystemReading& reading) {
    // The health log needs root: an empty list read here may hide drives the
    // helper can read.
    const MonitorServices services = environment_.services;
    if (!reading.drives || !reading.drives->empty() || services.helper->state() != HelperService::State::installed)
        co_return;
    const double now = environment_.clock->monotonic();
    if (!helperDrivesAt_ || now < *helperDrivesAt_ || now - *helperDrivesAt_ >= helperDrivesInterval) {
        QPointer<Monitor> self(this);
        auto drives = co_await services.helper->driveHealth();
        if (!self) co_return;
        helperDrivesAt_ = now;
        if (drives) helperDrives_ = std::move(*drives);
    }
    if (helperDrives_) reading.drives = *helperDrives_;
}

// ---- demands ----------------------------------------------------------------------

SampleParts Monitor::demandedParts() const {
    SampleParts parts;
    for (const auto& [id, demand] : demands_) parts.formUnion(demand.parts);
    return parts;
}

void Monitor::require(SampleParts parts, bool fast, const QUuid& by) {
    // The same slow demand again changes nothing (a fast one may still wake
    // the loop below).
    if (!fast) {
        auto held = demands_.find(by);
        if (held != demands_.end() && held->second.parts == parts && !held->second.fast) return;
    }
    qCDebug(logMonitor, "require %ld fast %d by %s", static_cast<long>(parts.rawValue()), fast ? 1 : 0,
            qUtf8Printable(shortID(by)));
    const bool hadFast = std::any_of(demands_.begin(), demands_.end(), [](const auto& entry) { return entry.second.fast; });
    const SampleParts before = demandedParts();
    demands_[by] = Demand{parts, fast};

    if (fast) {
        // What the current reading already holds, for the one case a fast
        // demand need not wake the loop.
        SampleParts held;
        if (reading_) {
            if (reading_->processes) held.insert(SampleParts::processes);
            if (reading_->sensors &&
                std::any_of(reading_->sensors->sensors.begin(), reading_->sensors->sensors.end(),
                            [](const TemperatureSensor& sensor) { return sensor.group == SensorGroup::other; }))
                held.insert(SampleParts::allSensors);
        }
        const bool exempt = hadFast && parts.isSubset(held);
        if (!exempt && timer_ && timer_->isActive()) timer_->cancel();
    }
    if (demandedParts() != before && onDemandsChange) onDemandsChange();
}

void Monitor::release(const QUuid& by) {
    qCDebug(logMonitor, "release %s", qUtf8Printable(shortID(by)));
    const SampleParts before = demandedParts();
    demands_.erase(by);
    if (demandedParts() != before && onDemandsChange) onDemandsChange();
}

// ---- applying and saving ---------------------------------------------------------------

void Monitor::apply(const SystemReading& reading) {
    SystemReading merged = reading;
    if (reading_) {
        const SystemReading& previous = *reading_;
        if (!merged.sensors) merged.sensors = previous.sensors;
        if (!merged.volumes) merged.volumes = previous.volumes;
        if (!merged.drives) merged.drives = previous.drives;
        if (!merged.accessories) merged.accessories = previous.accessories;
        if (!merged.battery) merged.battery = previous.battery;
        if (!merged.processes && demandedParts().contains(SampleParts::processes)) merged.processes = previous.processes;
    }
    history_.record(reading);
    archiveClosedMinutes();
    if (reading.sensors && (!sensorsRead_ || reading.date > *sensorsRead_)) sensorsRead_ = reading.date;
    if (reading.volumes && (!volumesRead_ || reading.date > *volumesRead_)) volumesRead_ = reading.date;
    reading_ = std::move(merged);
    ++readingsApplied_;
    emit historyChanged();
    emit readingChanged();

    if (!isLive_) return;
    if (readingsApplied_ == 1) qCInfo(logMonitor, "The first reading came");
    const MonitorServices& services = environment_.services;
    services.alerts->check(*reading_, *this);
    services.sharing->sendReading(*reading_);
    if (records_) services.events->observe(reading);
    if (reading.date.secondsSince(lastSaved_) > saveInterval) save();
}

void Monitor::archiveClosedMinutes() {
    std::vector<ClosedMinute> closed = history_.takeClosed();
    if (!records_ || !archive_ || closed.empty()) return;
    std::map<Date, std::map<Metric, MinuteValue>> groups;
    for (ClosedMinute& minute : closed) groups[minute.minute][minute.metric] = minute.value;
    // Handed over: the interface thread never waits for the archive.
    for (const auto& [minute, values] : groups) archive_->handOver(values, minute);
}

void Monitor::recordPings(Ping router, Ping internet, Date at) {
    const auto append = [&](const Ping& ping, const Metric& loss, const Metric& latency) {
        if (!ping.pinged) return;
        history_.append(loss, ping.latency ? 0.0 : 1.0, at, true);
        history_.append(latency, ping.latency, at, true);
    };
    append(router, Metric::routerLoss(), Metric::routerLatency());
    append(internet, Metric::internetLoss(), Metric::internetLatency());
    emit historyChanged();
    archiveClosedMinutes();
}

std::int64_t Monitor::historyDays() const {
    const auto days = environment_.settings ? environment_.settings->integer(SettingsKeys::historyDays) : std::nullopt;
    if (!days || *days < 1) return defaultHistoryDays;
    return *days;
}

void Monitor::save() {
    save(nullptr);
}

void Monitor::saveBeforeSleep(std::shared_ptr<void> keepAwake) {
    save(std::move(keepAwake));
}

void Monitor::save(std::shared_ptr<void> keepAwake) {
    lastSaved_ = environment_.clock->now();
    if (!records_ || !archive_) return;
    // The day's compaction and pruning wait for the next save: before sleep
    // they would take the archive while the machine waits for the flush.
    const bool beforeSleep = keepAwake != nullptr;
    // Told from the archive's writer: only a change is logged. The hold, if
    // any, goes with this call once it has run.
    archive_->flushLater([failing = saveFailing_, folder = QString::fromStdString(archive_->folder().string()),
                          keepAwake = std::move(keepAwake)](bool flushed) {
        const bool wasFailing = failing->exchange(!flushed);
        if (!flushed && !wasFailing)
            qCWarning(logMonitor) << "The history cannot be saved in" << folder << "; sampling goes on";
        else if (flushed && wasFailing)
            qCInfo(logMonitor) << "The history is saved again";
    });

    const Date day = utcDayStart(lastSaved_);
    if (beforeSleep || lastUpkeep_ == day) return;
    // One upkeep at a time: a day's that finds the last still running waits
    // for a later save. Two would work the archive together, and only the
    // latest is waited for when this monitor goes.
    if (upkeep_.isRunning()) return;
    lastUpkeep_ = day;
    const std::int64_t keep = historyDays();
    auto promise = std::make_shared<QPromise<void>>();
    upkeep_ = promise->future();
    promise->start();
    runAtLowPriority([promise, archive = archive_, keep, clock = environment_.clock, upkeep = environment_.upkeep] {
        upkeep(*archive, keep, clock->now());
        promise->finish();
    });
}

// ---- the culprit minute -------------------------------------------------------------------

Date Monitor::minuteStart(Date date) { return Date{std::floor(date.sinceReferenceDate / 60) * 60}; }

Date Monitor::utcDayStart(Date date) {
    return Date::fromUnix(std::floor(date.unixSeconds() / 86400) * 86400);
}

void Monitor::publishWidgets() { environment_.services.widgets->publish(*this, environment_.clock->now()); }

QCoro::Task<void> Monitor::closeCulpritMinute(const SystemReading& reading) {
    QPointer<Monitor> self(this);
    const Date minute = minuteStart(reading.date);
    if (culpritMinute_ == minute) co_return;

    std::optional<Date> previous = culpritMinute_;
    // A clock set back makes an earlier minute "new": gather afresh from
    // here rather than rank minutes that were ranked already.
    if (previous && minute < *previous) previous.reset();
    culpritMinute_ = minute;
    const double seconds = culpritRead_ ? reading.date.secondsSince(*culpritRead_) : 0;
    culpritRead_ = reading.date;
    const MonitorServices services = environment_.services;

    SamplerBackend::Privileged privileged;
    if (services.helper->state() == HelperService::State::installed) {
        privileged = co_await services.helper->processUsage();
        if (!self) co_return;
    }
    const std::optional<ProcessesReading> processes =
        co_await service_->readMinuteProcesses(seconds, std::move(privileged));
    if (!self) co_return;
    if (!processes) {
        publishWidgets();
        co_return;
    }
    services.events->recordProcesses(processes->processes, reading.date);
    const CulpritRanking::Apps apps = CulpritRanking::apps(processes->processes);

    const std::optional<std::vector<NetTopProcess>> connections = co_await environment_.connections(records_);
    if (!self) co_return;
    CulpritRanking::Values rates;
    std::vector<ConnectionFlow> flows;
    if (connections) {
        rates = networkTotals_->rates(*connections, apps, reading.date);
        flows = connectionFlows_->minute(*connections, apps, [&](const std::string& address) {
            if (addressScopeOf(address) != AddressScope::internet) return std::optional<std::string>();
            return services.hostName(address);
        });
    }
    if (!previous || !(seconds > 0) || (lastRanked_ && *previous <= *lastRanked_)) {
        // The first minute only sets the baselines, and a minute ranked
        // before the clock was set back is not ranked again.
        publishWidgets();
        co_return;
    }
    lastRanked_ = *previous;

    MinuteCulprits culprits = CulpritRanking::rank(*processes, apps, *previous);
    culprits.network = CulpritRanking::top(rates);
    const std::map<std::string, std::string> paths = CulpritRanking::paths(apps, culprits);
    culprits_->append(culprits, paths);
    emit culpritsChanged();
    if (records_ && archive_) {
        archive_->handOver(culprits, paths);
        archive_->handOver(flows, *previous);
    }
    services.alerts->checkApps(*culprits_, reading.date);
    services.sharing->sendCulprits(culprits, paths);
    publishWidgets();
}

// ---- events and days -----------------------------------------------------------------------

void Monitor::record(const HistoryEvent& event) {
    if (records_ && archive_) archive_->handOver(event);
    const Date cutoff = environment_.clock->now().adding(-eventsKept);
    if (event.date < cutoff) return;
    // After the last listed event not later than this one: equal dates keep
    // the order they were recorded in.
    auto position = std::upper_bound(events_.begin(), events_.end(), event.date,
                                     [](Date date, const HistoryEvent& listed) { return date < listed.date; });
    events_.insert(position, event);
    if (events_.front().date < cutoff)
        events_.erase(std::remove_if(events_.begin(), events_.end(),
                                     [&](const HistoryEvent& listed) { return listed.date < cutoff; }),
                      events_.end());
    emit eventsChanged();
}

void Monitor::setEvents(std::vector<HistoryEvent> events) {
    if (events == events_) return;
    events_ = std::move(events);
    emit eventsChanged();
}

void Monitor::setFacts(const MacFacts& facts) {
    if (facts_ && *facts_ == facts) return;
    facts_ = facts;
    emit factsChanged();
}

void Monitor::loadDay(const std::map<Metric, std::vector<HistoryPoint>>& series, std::vector<MinuteCulprits> culprits,
                      std::map<std::string, std::string> paths) {
    const Date now = environment_.clock->now();
    // The day was cut before it came: minutes closed here from the readings
    // that came meanwhile are newer than its own, and stay after them.
    std::map<Metric, std::vector<HistoryPoint>> merged = series;
    for (const auto& [metric, points] : history_.minutes()) {
        std::vector<HistoryPoint>& into = merged[metric];
        const std::optional<Date> last = into.empty() ? std::nullopt : std::optional(into.back().date);
        for (const HistoryPoint& point : points)
            if (!last || point.date > *last) into.push_back(point);
    }
    history_.restore(merged, now);
    // The minutes come from another machine: each is held to the link's bounds.
    for (MinuteCulprits& minute : culprits) minute = RemoteWire::bounded(std::move(minute));
    const std::optional<Date> lastMinute = culprits.empty() ? std::nullopt : std::optional(culprits.back().date);
    for (const MinuteCulprits& minute : culprits_->minutes())
        if (!lastMinute || minute.date > *lastMinute) culprits.push_back(minute);
    std::map<std::string, std::string> knownPaths = culprits_->paths();
    knownPaths.merge(paths);
    culprits_->restore(std::move(culprits), std::move(knownPaths), now);
    emit historyChanged();
    emit culpritsChanged();
}

void Monitor::appendCulprits(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths) {
    culprits_->append(culprits, paths);
    emit culpritsChanged();
}

void Monitor::eraseHistory() {
    // In its turn after the minutes handed over before, and before those after.
    if (archive_) archive_->eraseLater();
    history_ = History();
    history_.setKeepsClosed(isLive_);
    *culprits_ = CulpritHistory();
    emit historyChanged();
    emit culpritsChanged();
    setEvents({});
}

void Monitor::invalidateVolumes() { service_->invalidateVolumes(); }

} // namespace tavrick
