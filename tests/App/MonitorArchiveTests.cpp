#include "App/Events/EventRecorder.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"

#include "MonitorFakes.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace tavrick {
namespace {

using P = SampleParts;
using Held = HistoryArchive::HeldStep;

struct LiveMonitor {
    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    test::MonitorRig rig;
    std::unique_ptr<Monitor> monitor;

    LiveMonitor() {
        AppSettings::registerDefaults(settings);
        monitor = std::make_unique<Monitor>(true, rig.environment(&settings, dataFolder()));
    }
    std::filesystem::path dataFolder() const { return dir.path() / "data"; }
    std::filesystem::path historyFolder() const { return dataFolder() / "History"; }
    // A reading at the rig's clock, which then moves on a minute: each one
    // closes the minute of the one before.
    void applyMinute() {
        monitor->apply(test::scriptedReading(P::cpu, rig.clock->now()));
        rig.clock->advance(60);
    }
    // The minutes of the values the archive holds for the day of `date`, as
    // another run opening the folder reads them.
    static std::size_t minutesOnDisk(const std::filesystem::path& folder, Date date) {
        HistoryArchive reader(folder);
        const auto day = reader.day(date);
        if (!day) return 0;
        const auto cpu = day->values.find(Metric::cpuUser());
        return cpu == day->values.end() ? 0 : cpu->second.size();
    }
};

// Holds a long step of the archive midway, its lock taken, until the test
// lets it go. A held step that is never let go (the interface thread stuck
// behind it) ends after a long while on its own and says so, so that the
// test fails instead of hanging.
// A hold like the sleep watcher's: `letGo` turns true once every copy of it
// is dropped, on whichever thread.
struct SleepHold {
    std::shared_ptr<std::atomic<bool>> letGo = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<void> hold{new char(0), [flag = letGo](void* held) {
                                   delete static_cast<char*>(held);
                                   *flag = true;
                               }};
};

class HoldingGate {
public:
    // Called where the step is held; only the first call holds.
    void hold() {
        if (holding_.exchange(true)) return;
        if (released_.wait_for(std::chrono::minutes(1)) != std::future_status::ready) ranOut_ = true;
    }
    bool holding() const { return holding_; }
    void release() {
        if (!releasedOnce_.exchange(true)) promise_.set_value();
    }
    bool ranOut() const { return ranOut_; }
    ~HoldingGate() { release(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> released_ = promise_.get_future().share();
    std::atomic<bool> holding_ = false;
    std::atomic<bool> releasedOnce_ = false;
    std::atomic<bool> ranOut_ = false;
};

TEST(MonitorArchive, RecordingAndSavingNeverWaitForALongStepOfTheArchive) {
    using Step = HistoryArchive::CompactionStep;
    struct Case {
        const char* name;
        // Holds the step on `gate` and starts the job that reaches it.
        std::function<std::jthread(LiveMonitor&, HoldingGate&)> start;
        // The archive's writer is what the gate holds: a save before sleep
        // cannot be on disk, and its hold stays, until the gate opens.
        bool writerHeld = false;
    };
    const auto heldAt = [](Held step, HoldingGate& gate) {
        return [step, &gate](Held reached) {
            if (reached == step) gate.hold();
        };
    };
    const Case cases[] = {
        {"a flush writing",
         [&](LiveMonitor& f, HoldingGate& gate) {
             f.monitor->archive()->setHeldStepHook(heldAt(Held::flushing, gate));
             // The monitor's own save, on the archive's writer.
             f.monitor->save();
             return std::jthread();
         },
         true},
        {"a prune",
         [&](LiveMonitor& f, HoldingGate& gate) {
             const auto archive = f.monitor->archive();
             archive->setHeldStepHook(heldAt(Held::pruning, gate));
             return std::jthread([archive, now = f.rig.clock->now()] { archive->prune(30, now); });
         }},
        {"a look-back reading a day",
         [&](LiveMonitor& f, HoldingGate& gate) {
             const auto archive = f.monitor->archive();
             archive->setHeldStepHook(heldAt(Held::readingDay, gate));
             const Date today = HistoryDay::startOf(f.rig.clock->now());
             return std::jthread([archive, today] { archive->slice(today, today.adding(86400), 60, "UTC"); });
         }},
        {"a compaction",
         [&](LiveMonitor& f, HoldingGate& gate) {
             const auto archive = f.monitor->archive();
             // Yesterday's head, for the compaction to hold.
             EXPECT_TRUE(
                 archive->record({{Metric::cpuUser(), MinuteValue{0.5, 0.5}}}, f.rig.clock->now().adding(-86400)));
             archive->setCompactionHook([&gate](Step reached) {
                 if (reached == Step::temporaryWritten) gate.hold();
             });
             return std::jthread([archive, now = f.rig.clock->now()] { archive->compact(now); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveMonitor f;
        const std::shared_ptr<HistoryArchive> archive = f.monitor->archive();
        // Minutes of today already on disk, for the look-back to read.
        for (int i = 0; i < 3; ++i) f.applyMinute();
        ASSERT_TRUE(archive->flush());
        const Date today = HistoryDay::startOf(f.rig.clock->now());

        HoldingGate gate;
        std::jthread job = c.start(f, gate);
        ASSERT_TRUE(test::waitUntil([&] { return gate.holding(); }));

        // With the lock held, the interface thread records minutes and an
        // event, saves and lists the days: each call returns.
        for (int i = 0; i < 3; ++i) f.applyMinute();
        f.monitor->record(HistoryEvent(f.rig.clock->now(), HistoryEvent::Kind::alert, "cpuHot"));
        f.monitor->save();
        SleepHold sleepHold;
        f.monitor->saveBeforeSleep(std::exchange(sleepHold.hold, nullptr));
        EXPECT_FALSE(archive->dayStarts().empty());
        EXPECT_FALSE(gate.ranOut());
        if (c.writerHeld) {
            EXPECT_FALSE(*sleepHold.letGo);
        }

        gate.release();
        job = {};
        EXPECT_TRUE(test::waitUntil([&] { return sleepHold.letGo->load(); }));
        // What was handed over meanwhile reaches the disk with the next flush.
        ASSERT_TRUE(archive->flush());
        EXPECT_EQ(LiveMonitor::minutesOnDisk(f.historyFolder(), today), 5u);
        EXPECT_FALSE(gate.ranOut());
        archive->setHeldStepHook({});
        archive->setCompactionHook({});
    }
}

TEST(MonitorArchive, MinutesHandedOverKeepTheirOrderAroundAnEraseAndAllReachTheDiskAtTheEnd) {
    LiveMonitor f;
    const Date today = HistoryDay::startOf(f.rig.clock->now());
    for (int i = 0; i < 4; ++i) f.applyMinute();
    // Erased in its turn: what came before goes, what comes after stays.
    f.monitor->eraseHistory();
    for (int i = 0; i < 3; ++i) f.applyMinute();
    // A look-back still holds the archive when the run ends: the monitor goes
    // at once, and what it recorded is written all the same.
    std::shared_ptr<HistoryArchive> heldByALookBack = f.monitor->archive();
    f.monitor.reset();
    EXPECT_TRUE(test::waitUntil([&] { return LiveMonitor::minutesOnDisk(f.historyFolder(), today) == 2u; }));
    heldByALookBack.reset();
    EXPECT_EQ(LiveMonitor::minutesOnDisk(f.historyFolder(), today), 2u);
}

// Whatever holds the archive when the monitor goes, it goes at once, and
// the archive writes what is left when its last holder lets it go.
TEST(MonitorArchive, TheMonitorGoesAtOnceWhileALongStepHoldsTheArchive) {
    LiveMonitor f;
    const Date today = HistoryDay::startOf(f.rig.clock->now());
    for (int i = 0; i < 4; ++i) f.applyMinute();
    std::shared_ptr<HistoryArchive> archive = f.monitor->archive();
    HoldingGate gate;
    archive->setHeldStepHook([&gate](Held reached) {
        if (reached == Held::pruning) gate.hold();
    });
    std::jthread prune([archive, now = f.rig.clock->now()] { archive->prune(30, now); });
    ASSERT_TRUE(test::waitUntil([&] { return gate.holding(); }));
    f.monitor.reset();
    archive.reset();
    EXPECT_FALSE(gate.ranOut());
    gate.release();
    prune = {};
    EXPECT_EQ(LiveMonitor::minutesOnDisk(f.historyFolder(), today), 3u);
}

TEST(MonitorArchive, ASaveBeforeSleepIsOnDiskWhenItsHoldIsLetGo) {
    LiveMonitor f;
    const Date today = HistoryDay::startOf(f.rig.clock->now());
    for (int i = 0; i < 4; ++i) f.applyMinute();
    SleepHold sleepHold;
    f.monitor->saveBeforeSleep(std::exchange(sleepHold.hold, nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return sleepHold.letGo->load(); }));
    EXPECT_EQ(LiveMonitor::minutesOnDisk(f.historyFolder(), today), 3u);
}

// The entry makes the application's event recorder before the monitor and
// drops it after: events it tells after the monitor went reach nobody.
TEST(MonitorArchive, TheEventRecorderOutlivesTheMonitorItFeeds) {
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    test::MonitorRig rig;
    EventRecorder::Environment events;
    events.clock = rig.clock;
    events.threaded = false;
    events.readLog = [](Date, Date) { return std::optional<std::vector<PowerEvent>>(); };
    auto recorder = std::make_shared<EventRecorder>(std::move(events));
    Monitor::Environment environment = rig.environment(&settings, dir.path() / "data");
    environment.services.events = recorder;
    auto monitor = std::make_unique<Monitor>(true, std::move(environment));
    recorder->recordQuit();
    ASSERT_EQ(monitor->events().size(), 1u);

    monitor.reset();
    recorder->recordQuit();
    recorder->recordAlert(AlertKind::cpuHot, "make");
}

} // namespace
} // namespace tavrick
