#pragma once

// Fakes for driving the monitor's loop without a machine: a sampler that
// makes readings from a script, a timer fired by hand, a helper with a state
// of our choosing, and services that note what they were handed.

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplerBackend.h"
#include "App/Services/MonitorServices.h"
#include "Support/Clock.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrick::test {

// What the fake sampler was asked, and what it answers with.
struct SamplerScript {
    std::shared_ptr<ManualClock> clock;
    std::mutex mutex;
    std::vector<SampleParts> reads;
    std::vector<double> minuteSeconds;
    std::vector<bool> minutePrivileged;
    std::vector<QThread*> threads;
    int invalidations = 0;
    // Jobs running at once, and the most ever seen.
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    MacFacts facts;
    bool hasIOReport = true;
    bool hasSMC = false;
    // Fills the parts asked for; the default gives CPU, memory and sensors
    // (with one "other" temperature), volumes and processes when asked.
    std::function<SystemReading(SampleParts, Date)> make;
    std::optional<ProcessesReading> minuteProcesses;
};

class FakeSampler final : public SamplerBackend {
public:
    explicit FakeSampler(std::shared_ptr<SamplerScript> script) : script_(std::move(script)) {}
    MacFacts facts() const override { return script_->facts; }
    bool hasIOReport() const override { return script_->hasIOReport; }
    bool hasSMC() const override { return script_->hasSMC; }
    SystemReading read(SampleParts parts, const Privileged& privileged) override;
    void invalidateVolumes() override;
    std::optional<ProcessesReading> readMinuteProcesses(double seconds, const Privileged& privileged) override;

private:
    std::shared_ptr<SamplerScript> script_;
};

// A reading with the parts asked for, in the shape the default script gives.
SystemReading scriptedReading(SampleParts parts, Date date);

class FakeTimer final : public LoopTimer {
public:
    void start(double seconds) override {
        armed = true;
        lastSeconds = seconds;
        ++starts;
    }
    void cancel() override {
        if (!armed) return;
        armed = false;
        ++cancels;
        emit finished(false);
    }
    bool isActive() const override { return armed; }
    // Ends the sleep as if its time had passed.
    void fire() {
        armed = false;
        emit finished(true);
    }

    bool armed = false;
    double lastSeconds = 0;
    int starts = 0;
    int cancels = 0;
};

class FakeHelper final : public HelperService {
public:
    State state() const override { return current; }
    QCoro::Task<void> refresh() override {
        refreshes.push_back(ticksSeen ? ticksSeen() : 0);
        co_return;
    }
    QCoro::Task<std::optional<std::map<std::int32_t, RawProcessUsage>>> processUsage() override {
        ++usageAsked;
        co_return std::map<std::int32_t, RawProcessUsage>{};
    }
    bool samplesEnergy() const override { return sampling; }
    std::optional<Date> energyRequested() const override { return requested; }
    QCoro::Task<void> setEnergySampling(std::int64_t milliseconds, bool force) override {
        energyCalls.push_back({milliseconds, force});
        co_return;
    }
    QCoro::Task<std::optional<std::vector<DriveHealth>>> driveHealth() override {
        ++drivesAsked;
        // A copy: the task's return would move from the member.
        std::optional<std::vector<DriveHealth>> answer = drives;
        co_return answer;
    }

    State current = State::notInstalled;
    std::function<std::int64_t()> ticksSeen;
    std::vector<std::int64_t> refreshes;
    int usageAsked = 0;
    bool sampling = false;
    std::optional<Date> requested;
    std::vector<std::pair<std::int64_t, bool>> energyCalls;
    int drivesAsked = 0;
    std::optional<std::vector<DriveHealth>> drives;
};

// Notes what the monitor hands its services.
struct ServiceLog {
    int checks = 0;
    int appChecks = 0;
    int readingsSent = 0;
    std::vector<MinuteCulprits> culpritsSent;
    int observed = 0;
    std::vector<Date> widgetPublishes;
    int follows = 0;
};

MonitorServices recordingServices(std::shared_ptr<ServiceLog> log, std::shared_ptr<FakeHelper> helper);

// A monitor on a manual clock, a fake sampler run on the caller's thread, a
// hand-fired timer and a connection table that answers `connections`.
struct MonitorRig {
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<SamplerScript> script;
    std::shared_ptr<FakeHelper> helper;
    std::shared_ptr<ServiceLog> log;
    FakeTimer* timer = nullptr;
    // What the traffic table answers; nothing means the tool failed.
    std::optional<std::vector<NetTopProcess>> connections = std::vector<NetTopProcess>{};
    int connectionReads = 0;
    std::vector<std::int64_t> upkeeps;

    // A rig whose clock starts at `now` (wall) and 1000 s (monotonic).
    explicit MonitorRig(Date now = Date::fromUnix(1765000000));
    Monitor::Environment environment(SettingsStore* settings, const std::filesystem::path& dataFolder);
};

} // namespace tavrick::test
