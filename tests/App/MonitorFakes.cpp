#include "MonitorFakes.h"
#include "History/HistoryArchive.h"

namespace tavrick::test {

namespace {

// Counts one job as running for as long as it lives and raises the recorded peak on entry. Both
// counters are atomic, so overlapping jobs need no lock here.
struct Running {
    explicit Running(SamplerScript& script) : script_(script) {
        const int now = ++script_.running;
        int most = script_.mostRunning.load();
        // A failed exchange loads the current peak into `most`, so the test is made afresh. With
        // `now` 2 and `most` 1, if another job has just stored 3, the exchange fails, `most`
        // becomes 3 and the loop ends with the higher peak kept.
        while (now > most && !script_.mostRunning.compare_exchange_weak(most, now)) {
        }
    }
    ~Running() { --script_.running; }
    SamplerScript& script_;
};

} // namespace

// Parts not asked for stay unset, so the reading itself shows what was requested.
SystemReading scriptedReading(SampleParts parts, Date date) {
    SystemReading reading(date, 2);
    if (parts.contains(SampleParts::cpu)) {
        reading.cpu.emplace();
        reading.cpu->user = 0.2;
        reading.cpu->system = 0.1;
    }
    if (parts.contains(SampleParts::memory)) {
        reading.memory.emplace();
        // The `ull` makes the shift 64 bits wide: 8 << 30 is 8589934592, too large for a 32-bit
        // int.
        reading.memory->total = 8ull << 30;
        reading.memory->used = 4ull << 30;
    }
    if (parts.contains(SampleParts::sensors)) {
        reading.sensors.emplace();
        reading.sensors->sensors = {TemperatureSensor{"Tp01", SensorGroup::cpu, 50, std::nullopt},
                                    TemperatureSensor{"Tx01", SensorGroup::other, 40, std::nullopt}};
        // Worked out from the list just stored, so it must follow that assignment.
        reading.sensors->groups = SensorGroupReading::groups(reading.sensors->sensors);
    }
    if (parts.contains(SampleParts::volumes)) reading.volumes.emplace();
    if (parts.contains(SampleParts::processes)) {
        reading.processes.emplace();
        reading.processes->count = 1;
    }
    return reading;
}

// The job counter spans the whole call, but the lock covers only the notes. `make` therefore runs
// unlocked, and slow reads can overlap and show up in the peak.
SystemReading FakeSampler::read(SampleParts parts, const Privileged&) {
    Running running(*script_);
    {
        std::lock_guard lock(script_->mutex);
        script_->reads.push_back(parts);
        script_->threads.push_back(QThread::currentThread());
    }
    const Date now = script_->clock->now();
    return script_->make ? script_->make(parts, now) : scriptedReading(parts, now);
}

void FakeSampler::invalidateVolumes() {
    std::lock_guard lock(script_->mutex);
    ++script_->invalidations;
}

// Counted as running before it waits for the lock. The answer is copied out while the lock is
// still held.
std::optional<ProcessesReading> FakeSampler::readMinuteProcesses(double seconds, const Privileged& privileged) {
    Running running(*script_);
    std::lock_guard lock(script_->mutex);
    script_->minuteSeconds.push_back(seconds);
    script_->minutePrivileged.push_back(privileged.has_value());
    return script_->minuteProcesses;
}

namespace {

class RecordingAlerts final : public AlertService {
public:
    explicit RecordingAlerts(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    void check(const SystemReading&, const Monitor&) override { ++log_->checks; }
    void checkApps(const CulpritHistory&, Date) override { ++log_->appChecks; }
    std::shared_ptr<ServiceLog> log_;
};

class RecordingSharing final : public SharingService {
public:
    explicit RecordingSharing(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    void sendReading(const SystemReading&) override { ++log_->readingsSent; }
    void sendCulprits(const MinuteCulprits& culprits, const std::map<std::string, std::string>&) override {
        log_->culpritsSent.push_back(culprits);
    }
    std::shared_ptr<ServiceLog> log_;
};

class RecordingWidgets final : public WidgetService {
public:
    explicit RecordingWidgets(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    void publish(const Monitor&, Date now) override { log_->widgetPublishes.push_back(now); }
    std::shared_ptr<ServiceLog> log_;
};

class RecordingFanBoost final : public FanBoostService {
public:
    explicit RecordingFanBoost(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    // `co_return` makes this a coroutine that never suspends, so the call is already counted when
    // the caller gets the task.
    QCoro::Task<void> follow() override {
        ++log_->follows;
        co_return;
    }
    std::shared_ptr<ServiceLog> log_;
};

} // namespace

MonitorServices recordingServices(std::shared_ptr<ServiceLog> log, std::shared_ptr<FakeHelper> helper) {
    MonitorServices services;
    services.helper = std::move(helper);
    services.alerts = std::make_shared<RecordingAlerts>(log);
    services.sharing = std::make_shared<RecordingSharing>(log);
    services.widgets = std::make_shared<RecordingWidgets>(log);
    services.fanBoost = std::make_shared<RecordingFanBoost>(log);
    return services;
}

MonitorRig::MonitorRig(Date now)
    : clock(std::make_shared<ManualClock>(1000.0, now)), script(std::make_shared<SamplerScript>()),
      helper(std::make_shared<FakeHelper>()), log(std::make_shared<ServiceLog>()) {
    // Must be set before the first read, which takes its date from this clock.
    script->clock = clock;
    script->facts.chip = "Test Chip";
    script->facts.memory = 8ull << 30;
}

// Several closures capture the rig by `this`, so it must stay in place and outlive any monitor
// built from the result.
Monitor::Environment MonitorRig::environment(SettingsStore* settings, const std::filesystem::path& dataFolder) {
    Monitor::Environment environment;
    environment.clock = clock;
    environment.settings = settings;
    environment.dataFolder = dataFolder;
    environment.sampler = [script = script] { return std::make_unique<FakeSampler>(script); };
    environment.threaded = false;
    environment.makeTimer = [this] {
        auto made = std::make_unique<FakeTimer>();
        // The monitor's side owns the timer; the rig keeps a plain pointer to the latest one made,
        // null until then and invalid once the owner is gone.
        timer = made.get();
        return made;
    };
    environment.connections = [this](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
        ++connectionReads;
        co_return connections;
    };
    environment.upkeep = [this](HistoryArchive&, std::int64_t keep, Date) { upkeeps.push_back(keep); };
    environment.services = recordingServices(log, helper);
    return environment;
}

} // namespace tavrick::test
