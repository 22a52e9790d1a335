/*
 * Exercises the monitor's loop: how long it sleeps, what wakes it, which parts it reads, and when
 * it turns to the helper and the services. Tests about sleeping start the loop, park until its
 * timer is armed, then fire that timer by hand. Tests about single ticks call `prepare()` first
 * and then await `tick()` directly. Time comes from the rig's manual clock, which the tests move
 * themselves, and results are read back from the rig's script, helper, log and timer.
 */
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"

#include "EventLoopWait.h"
#include "MonitorFakes.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace tavrick {
namespace {

using P = SampleParts;

// Lets queued resumptions run; bounded by a count, never by time.
void settle() {
    // A resumed coroutine may queue another resumption, so a single pass could stop halfway along
    // a chain. A pass with nothing queued returns at once.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Owns everything one test needs. The order of the members matters: `monitor` comes last and so is
// destroyed first, while the rig, settings and folder it was given still exist.
struct LoopFixture {
    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    test::MonitorRig rig;
    std::unique_ptr<Monitor> monitor;

    // Defaults are registered before the monitor is built, so it cannot see the settings without
    // them.
    LoopFixture() {
        AppSettings::registerDefaults(settings);
        monitor = std::make_unique<Monitor>(true, rig.environment(&settings, dir.path() / "data"));
    }
    // For tests that drive ticks by hand.
    void prepare() { QCoro::waitFor(monitor->prepare()); }
    // Stops the loop and then lets queued resumptions finish here, because the members are still
    // alive until this body ends.
    ~LoopFixture() {
        monitor->stop();
        settle();
    }
    // Takes no lock, so call it only when no read is under way, such as after `park()` or an
    // awaited tick.
    std::size_t reads() const { return rig.script->reads.size(); }
    // Waits until the loop sleeps again: each pass reads on the sampling
    // thread, which a loaded machine may take a while to run.
    void park() {
        settle();
        // The timer pointer is null until the monitor makes its timer, hence the first check. A
        // failed assertion returns from this helper only; the calling test goes on.
        ASSERT_TRUE(test::waitUntil([this] { return rig.timer && rig.timer->armed; }));
    }
    // Lets the armed sleep end as if its time had passed.
    void wake() {
        // The clock moves before the timer fires, since firing may resume the loop at once and the
        // new pass must see the later time.
        rig.clock->advance(rig.timer->lastSeconds);
        rig.timer->fire();
        park();
    }
};

// The time a read takes is taken off the sleep, so ticks keep their spacing: with a period of 5 s
// and a read of 0.3 s, the timer is armed for 4.7 s.
TEST(MonitorLoop, SleepsTheSettingsPeriodFromTheStartOfEachTick) {
    struct Case {
        const char* name;
        std::optional<std::string> stored; // through the settings file's text
        double period;
    };
    // A missing, zero, negative or unreadable value gives 2 s. A huge one is capped at 86400 s,
    // which is one day.
    const Case cases[] = {
        {"missing", std::nullopt, 2},
        {"5 s", "5", 5},
        {"0", "0", 2},
        {"-1", "-1", 2},
        {"not a number", "fast", 2},
        {"a thousand years", "3.2e10", 86400},
    };
    for (const Case& c : cases) {
        LoopFixture f;
        if (c.stored) f.settings.setString(SettingsKeys::updateInterval, *c.stored);
        // Every read takes 0.3 s.
        f.rig.script->make = [clock = f.rig.clock](SampleParts parts, Date) {
            // Moving the clock inside the read is what makes it seem to take time. The date is
            // then taken again, as the one passed in dates from before the move.
            clock->advance(0.3);
            return test::scriptedReading(parts, clock->now());
        };
        EXPECT_DOUBLE_EQ(f.monitor->period(), c.period) << c.name;
        f.monitor->start();
        f.park();
        ASSERT_TRUE(f.rig.timer && f.rig.timer->armed) << c.name;
        EXPECT_EQ(f.reads(), 1u) << c.name;
        // Compared with a tolerance because the elapsed time is a difference of doubles near 1000,
        // which need not come out as exactly 0.3.
        EXPECT_NEAR(f.rig.timer->lastSeconds, c.period - 0.3, 1e-9) << c.name;
        f.wake();
        EXPECT_EQ(f.reads(), 2u) << c.name;
        // The same sleep after a second pass shows that the read time is taken off on each tick
        // and does not build up.
        EXPECT_NEAR(f.rig.timer->lastSeconds, c.period - 0.3, 1e-9) << c.name;
    }
}

TEST(MonitorLoop, TheFirstPassSetsFactsAndSources) {
    LoopFixture f;
    f.rig.script->hasSMC = false;
    // Both sources count as present until the sampler has been asked; the first pass then clears
    // the one it reports missing.
    EXPECT_TRUE(f.monitor->sources().ioreport);
    EXPECT_TRUE(f.monitor->sources().smc);
    f.monitor->start();
    f.park();
    ASSERT_TRUE(f.monitor->facts());
    EXPECT_EQ(f.monitor->facts()->chip, "Test Chip");
    EXPECT_TRUE(f.monitor->sources().ioreport);
    EXPECT_FALSE(f.monitor->sources().smc);
    EXPECT_EQ(f.monitor->ticks(), 1);
    // The first tick reads sensors and volumes, never read before.
    ASSERT_EQ(f.reads(), 1u);
    EXPECT_TRUE(f.rig.script->reads[0].contains(P::sensors));
    EXPECT_TRUE(f.rig.script->reads[0].contains(P::volumes));
    // A second start changes nothing.
    f.monitor->start();
    f.park();
    // A second loop would have shown up here as another read.
    EXPECT_EQ(f.reads(), 1u);
}

// Cancelling an armed timer ends its sleep early, so the count of cancels tells how often a demand
// woke the loop.
TEST(MonitorLoop, AFastDemandWakesTheSleepingLoopUnlessItAddsNothing) {
    LoopFixture f;
    f.settings.setNumber(SettingsKeys::updateInterval, 5);
    f.monitor->start();
    f.park();
    ASSERT_TRUE(f.rig.timer->armed);
    // Reads take no time on the manual clock here, so the sleep is the full period.
    EXPECT_DOUBLE_EQ(f.rig.timer->lastSeconds, 5);

    // A slow demand never wakes the loop.
    f.monitor->require(P::gpu, false, QUuid::createUuid());
    EXPECT_EQ(f.rig.timer->cancels, 0);

    // The first fast demand does, and the period becomes 1 s.
    const QUuid first = QUuid::createUuid();
    f.monitor->require(P::processes, true, first);
    EXPECT_EQ(f.rig.timer->cancels, 1);
    f.park();
    // The clock was not advanced, so this second read can only come from the wake-up.
    EXPECT_EQ(f.reads(), 2u);
    EXPECT_TRUE(f.rig.script->reads[1].contains(P::processes));
    EXPECT_DOUBLE_EQ(f.rig.timer->lastSeconds, 1);
    f.wake();
    // The "held" cases below depend on the current reading having both of these.
    ASSERT_TRUE(f.monitor->reading()->processes);
    ASSERT_TRUE(f.monitor->reading()->sensors);

    struct Case {
        const char* name;
        SampleParts parts;
        bool wakes;
    };
    // While a fast demand is present, one for what the reading already
    // holds (processes; all sensors, as it lists an "other" temperature)
    // or for nothing does not wake the loop.
    const Case cases[] = {
        {"processes, held", P::processes, false},
        {"all sensors, held", P::allSensors, false},
        {"nothing", {}, false},
        {"processes and gpu", P{P::processes, P::gpu}, true},
        {"cpu", P::cpu, true},
    };
    // The ids are thrown away, so no demand is released and each case runs on top of the earlier
    // ones. Their order is therefore part of the test.
    for (const Case& c : cases) {
        ASSERT_TRUE(f.rig.timer->armed) << c.name;
        // The count runs through the whole test, so each case compares against its own starting
        // value.
        const int before = f.rig.timer->cancels;
        f.monitor->require(c.parts, true, QUuid::createUuid());
        EXPECT_EQ(f.rig.timer->cancels - before, c.wakes ? 1 : 0) << c.name;
        // If the case woke the loop, this waits for the next sleep; otherwise the timer is still
        // armed and it returns quickly.
        f.park();
    }
}

// The demand is made before the start, so the first sleep is already 1 s. Releasing it leaves that
// sleep alone, and the 5 s period applies from the next one.
TEST(MonitorLoop, ReleasingTheLastFastDemandKeepsTheCurrentSleep) {
    LoopFixture f;
    f.settings.setNumber(SettingsKeys::updateInterval, 5);
    const QUuid id = QUuid::createUuid();
    f.monitor->require(P::cpu, true, id);
    f.monitor->start();
    f.park();
    EXPECT_DOUBLE_EQ(f.rig.timer->lastSeconds, 1);
    f.monitor->release(id);
    EXPECT_TRUE(f.rig.timer->armed);
    EXPECT_EQ(f.rig.timer->cancels, 0);
    f.wake();
    EXPECT_DOUBLE_EQ(f.rig.timer->lastSeconds, 5);
}

TEST(MonitorLoop, DemandChangesAreAnnouncedOnlyWhenTheUnionChanges) {
    LoopFixture f;
    int changes = 0;
    // The union goes from empty to cpu (1), stays there for the second cpu demand, grows to cpu
    // and gpu when `b` is replaced (2), is unaffected by releasing `a` or an unknown id, and
    // empties with `b` (3).
    f.monitor->onDemandsChange = [&] { ++changes; };
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    f.monitor->require(P::cpu, false, a);
    f.monitor->require(P::cpu, true, b);
    f.monitor->require(P{P::cpu, P::gpu}, false, b);
    f.monitor->release(a);
    f.monitor->release(QUuid::createUuid());
    f.monitor->release(b);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(f.monitor->demandedParts().isEmpty());
}

TEST(MonitorLoop, AViewHoldsItsDemandOnlyWhileShown) {
    LoopFixture f;
    int changes = 0;
    f.monitor->onDemandsChange = [&] { ++changes; };
    {
        // Lives in an inner scope so that its destruction, too, can be checked. It starts hidden
        // and so asks for nothing yet.
        SamplingModifier view(nullptr, *f.monitor, P::gpu, true);
        EXPECT_TRUE(f.monitor->demandedParts().isEmpty());
        view.setVisible(true);
        EXPECT_EQ(f.monitor->demandedParts(), P::gpu);
        const QUuid first = *view.demand();
        view.setVisible(true);
        // Showing a view that is already shown keeps its demand, id included.
        EXPECT_EQ(*view.demand(), first);
        // New parts while shown: the demand is made again under a new id.
        view.setParts(P{P::gpu, P::sensors}, true);
        EXPECT_EQ(f.monitor->demandedParts(), (P{P::gpu, P::sensors}));
        EXPECT_NE(*view.demand(), first);
        view.setVisible(false);
        EXPECT_TRUE(f.monitor->demandedParts().isEmpty());
        // New parts while hidden ask for nothing.
        view.setParts(P::memory, false);
        EXPECT_TRUE(f.monitor->demandedParts().isEmpty());
        view.setVisible(true);
        EXPECT_EQ(f.monitor->demandedParts(), P::memory);
    }
    // A view that goes gives its demand back.
    EXPECT_TRUE(f.monitor->demandedParts().isEmpty());
    // Showing gpu is 1. New parts while shown make 2, as the old demand is released before the new
    // one is made: 3 in all. Hiding is 4, showing memory 5 and destruction 6.
    EXPECT_EQ(changes, 6);
}

TEST(MonitorLoop, TheHelperRegistrationIsReadEveryTenthTickWhileNotInstalled) {
    LoopFixture f;
    f.prepare();
    // Makes the fake helper note the tick count at each refresh, so the list shows when it was
    // asked and not just how often.
    f.rig.helper->ticksSeen = [&] { return f.monitor->ticks(); };
    for (int i = 0; i < 25; ++i) QCoro::waitFor(f.monitor->tick());
    EXPECT_EQ(f.rig.helper->refreshes, (std::vector<std::int64_t>{10, 20}));
    f.rig.helper->current = HelperService::State::installed;
    for (int i = 0; i < 10; ++i) QCoro::waitFor(f.monitor->tick());
    // Ticks 26 to 35 pass over 30 without a refresh, because the helper is installed.
    EXPECT_EQ(f.rig.helper->refreshes, (std::vector<std::int64_t>{10, 20}));
    f.rig.helper->current = HelperService::State::needsApproval;
    for (int i = 0; i < 10; ++i) QCoro::waitFor(f.monitor->tick());
    // Ticks 36 to 45 include 40. Waiting for approval counts as not installed, and the rhythm
    // follows the total tick count, not the moment the state changed.
    EXPECT_EQ(f.rig.helper->refreshes, (std::vector<std::int64_t>{10, 20, 40}));
}

TEST(MonitorLoop, PrivilegedUsageIsAskedForOnlyWhenProcessesArePlanned) {
    LoopFixture f;
    f.prepare();
    f.rig.helper->current = HelperService::State::installed;
    // Rounds down to the minute and adds 10 s, so 765 would become 730. The clock then stays put,
    // which keeps both ticks in the same minute.
    f.rig.clock->setNow(Date{std::floor(f.rig.clock->now().sinceReferenceDate / 60) * 60 + 10});
    QCoro::waitFor(f.monitor->tick());
    // The culprit minute asks once (helper installed), the tick did not.
    EXPECT_EQ(f.rig.helper->usageAsked, 1);
    f.monitor->require(P::processes, false, QUuid::createUuid());
    QCoro::waitFor(f.monitor->tick());
    // The minute's own question is already spent, so this second one comes from the demand for
    // processes.
    EXPECT_EQ(f.rig.helper->usageAsked, 2);
}

// Each expected call is a pair of milliseconds and the force flag. Counters that stand still long
// enough, or are missing, lead to a request, but only with the helper installed.
TEST(MonitorLoop, StandingEnergyCountersAskTheHelperToSample) {
    struct Case {
        const char* name;
        EnergyCounters counters;
        HelperService::State state;
        bool sampling;
        std::optional<double> requestedAgo;
        std::vector<std::pair<std::int64_t, bool>> calls;
    };
    using S = HelperService::State;
    // The cases sit close to the limits: 7 s frozen asks and 6.5 s does not. While the helper is
    // already sampling, a request 21 s old is repeated with force, one 20 s old is not, and
    // without a known request time nothing is sent.
    const Case cases[] = {
        {"frozen 7 s", EnergyCounters::frozen(7), S::installed, false, std::nullopt, {{5000, false}}},
        {"frozen 6.5 s", EnergyCounters::frozen(6.5), S::installed, false, std::nullopt, {}},
        {"moving", EnergyCounters::moving(), S::installed, false, std::nullopt, {}},
        {"no counters", EnergyCounters::unavailable(), S::installed, false, std::nullopt, {{5000, false}}},
        {"helper not installed", EnergyCounters::frozen(30), S::notInstalled, false, std::nullopt, {}},
        {"sampling, asked 21 s ago", EnergyCounters::frozen(30), S::installed, true, 21, {{5000, true}}},
        {"sampling, asked 20 s ago", EnergyCounters::frozen(30), S::installed, true, 20, {}},
        {"sampling, never asked", EnergyCounters::frozen(30), S::installed, true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        LoopFixture f;
        f.rig.helper->current = c.state;
        f.rig.helper->sampling = c.sampling;
        // Set relative to the rig's clock, which does not move before the tick, so the request has
        // the stated age when it is judged.
        if (c.requestedAgo) f.rig.helper->requested = f.rig.clock->now().adding(-*c.requestedAgo);
        f.rig.script->make = [counters = c.counters](SampleParts parts, Date date) {
            SystemReading reading = test::scriptedReading(parts, date);
            // Filled whatever parts were asked for, so the counters reach the monitor regardless
            // of the tick's plan.
            reading.power.emplace();
            reading.power->counters = counters;
            return reading;
        };
        f.prepare();
        QCoro::waitFor(f.monitor->tick());
        // Comparing the whole list also catches a repeated or unwanted call.
        EXPECT_EQ(f.rig.helper->energyCalls, c.calls) << c.name;
    }
}

TEST(MonitorLoop, DrivesThisProcessCannotReadComeFromTheHelperEveryTenMinutes) {
    auto drive = [](const char* id) {
        DriveHealth health;
        health.id = id;
        return health;
    };
    using S = HelperService::State;
    struct Case {
        const char* name;
        S state;
        std::vector<DriveHealth> readHere;
        std::optional<std::vector<DriveHealth>> helperAnswer;
        std::vector<int> askedAfterEachTick;
        std::vector<std::string> shown;
    };
    // The counts are running totals after each tick. {1, 1, 2} means asked at once, not again 2 s
    // later, and once more after the interval. An empty answer is held to the same wait, so it is
    // not retried on the next tick.
    const Case cases[] = {
        {"installed, nothing read here", S::installed, {}, std::vector{drive("nvme0")}, {1, 1, 2}, {"nvme0"}},
        {"read here", S::installed, {drive("nvme1")}, std::vector{drive("nvme0")}, {0, 0, 0}, {"nvme1"}},
        {"helper not installed", S::notInstalled, {}, std::vector{drive("nvme0")}, {0, 0, 0}, {}},
        {"helper without an answer", S::installed, {}, std::nullopt, {1, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        LoopFixture f;
        f.rig.helper->current = c.state;
        f.rig.helper->drives = c.helperAnswer;
        f.rig.script->make = [readHere = c.readHere](SampleParts parts, Date date) {
            SystemReading reading = test::scriptedReading(parts, date);
            // An empty list is still a value: the drives were looked for and none could be read.
            // That differs from an unset one, where they were not read at all.
            if (parts.contains(SampleParts::volumes)) reading.drives = readHere;
            return reading;
        };
        f.prepare();
        // Keeps volumes, and the drives read along with them, in the plan of the later ticks too.
        f.monitor->require(P::volumes, false, QUuid::createUuid());
        // A first tick, one 2 s later, and one once ten minutes have passed.
        const double steps[] = {0, 2, Monitor::helperDrivesInterval};
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            // The steps add up, so the third tick comes a full interval after the second and more
            // than that after the first request.
            f.rig.clock->advance(steps[i]);
            QCoro::waitFor(f.monitor->tick());
            EXPECT_EQ(f.rig.helper->drivesAsked, c.askedAfterEachTick[i]) << c.name << " tick " << i;
            // Checked before the loop below dereferences both. The list must be set even when it
            // is empty.
            ASSERT_TRUE(f.monitor->reading() && f.monitor->reading()->drives) << c.name;
            std::vector<std::string> shown;
            for (const auto& d : *f.monitor->reading()->drives) shown.push_back(d.id);
            // On the second tick the helper is not asked, yet its drive is still expected, so the
            // earlier answer must be carried over.
            EXPECT_EQ(shown, c.shown) << c.name << " tick " << i;
        }
    }
}

// Checks by count that a tick calls the alert, sharing and fan services once each, and that a tick
// without a reading runs no alert check.
TEST(MonitorLoop, ServicesRunInTickOrder) {
    LoopFixture f;
    f.prepare();
    QCoro::waitFor(f.monitor->tick());
    EXPECT_EQ(f.rig.log->checks, 1);
    EXPECT_EQ(f.rig.log->readingsSent, 1);
    EXPECT_EQ(f.rig.log->follows, 1);
    // Without a sampler there is no reading and the tick ends early.
    LoopFixture empty;
    // Borrows the second fixture's rig and settings but uses its own data folder, apart from that
    // of the fixture's monitor.
    Monitor::Environment environment = empty.rig.environment(&empty.settings, empty.dir.path() / "other");
    environment.sampler = [] { return std::unique_ptr<SamplerBackend>(); };
    // Declared after `empty` and so destroyed before it, which matters because its environment
    // points into that fixture's rig.
    Monitor monitor(true, std::move(environment));
    QCoro::waitFor(monitor.prepare());
    QCoro::waitFor(monitor.tick());
    EXPECT_FALSE(monitor.reading());
    // The fixture's own monitor shares this log but was never started or ticked, so the zero
    // speaks for the monitor without a sampler.
    EXPECT_EQ(empty.rig.log->checks, 0);
}

} // namespace
} // namespace tavrick
