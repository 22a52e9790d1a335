/*
 * Checks what the recorder turns into history events: its start and quit, finished sleeps from a
 * power log, adapter changes, speed tests, alerts and thermal states. Bench supplies the clock,
 * log, timers and settings, and collects the events through the sink. Scans normally run on the
 * calling thread, so their results can be checked as soon as the call returns; one test uses a
 * worker thread, and another sends wakes over a private D-Bus. A test sets the log before the scan
 * that should see it.
 */
#include "App/Events/EventRecorder.h"
#include "App/Events/ThermalStateWatcher.h"
#include "App/Settings/SettingsStore.h"
#include "App/Sleep/SleepHistory.h"
#include "App/System/SleepWatcher.h"

#include "Fakes.h"
#include "SessionBus.h"
#include "ThreadGate.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <gtest/gtest.h>

#include <cmath>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;
using EventKind = PowerEvent::Kind;

// Expectations also build events with this to ask cause() for a key, so they need not spell out
// the key's text.
PowerEvent power(Date date, EventKind kind, std::string reason) {
    PowerEvent event;
    event.date = date;
    event.kind = kind;
    event.reason = std::move(reason);
    return event;
}

// A recorder on a manual clock with a scripted power log and a settings file.
struct Bench {
    // Declared before the settings, whose path lies inside it. Members are destroyed in reverse
    // order, so the recorder goes first, while the settings, log and lists its callbacks use still
    // exist.
    test::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000, Date::fromUnix(1'800'000'000));
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    // An empty list is a readable log without events; an empty optional is a log that cannot be
    // read.
    std::optional<std::vector<PowerEvent>> log = std::vector<PowerEvent>{};
    // The range asked for in each read, which shows where a scan began.
    std::vector<std::pair<Date, Date>> reads;
    std::vector<HistoryEvent> events;
    // The timers are handed over to the code under test. A QPointer turns null once its timer is
    // destroyed, so a test can see that a finished one was let go.
    std::vector<QPointer<test::FakeTimer>> timers;
    std::unique_ptr<EventRecorder> recorder;

    // The adjustment runs after the defaults are set and before the recorder is built from them.
    // The callbacks hold this, so a Bench must stay where it was constructed.
    explicit Bench(std::function<void(EventRecorder::Environment&)> adjust = {}) {
        EventRecorder::Environment environment;
        environment.clock = clock;
        environment.settings = &settings;
        environment.version = "2.4.1";
        environment.ownPID = 1;
        // Without a worker a scan is finished when scanSleeps() returns.
        environment.threaded = false;
        environment.readLog = [this](Date since, Date until) {
            reads.emplace_back(since, until);
            return log;
        };
        // The pointer is noted before the timer is moved out, as the unique_ptr is empty
        // afterwards.
        environment.makeTimer = [this] {
            auto timer = std::make_unique<test::FakeTimer>();
            timers.emplace_back(timer.get());
            return std::unique_ptr<LoopTimer>(std::move(timer));
        };
        if (adjust) adjust(environment);
        recorder = std::make_unique<EventRecorder>(environment);
        // Set before a test can call start(), so the event of the start is caught too.
        recorder->setSink([this](const HistoryEvent& event) { events.push_back(event); });
    }
    std::vector<HistoryEvent> of(Kind kind) const {
        std::vector<HistoryEvent> found;
        for (const auto& event : events)
            if (event.kind == kind) found.push_back(event);
        return found;
    }
    // Counts from the clock's present time, so the same argument gives another date after
    // advance(). Negative hours lie ahead: hoursAgo(-10) is ten hours from now.
    Date hoursAgo(double hours) const { return clock->now().adding(-hours * 3600); }
    std::optional<double> lastSleep() const { return settings.number(EventRecorder::lastSleepKey); }
};

TEST(EventRecorder, StartsOnceWithItsVersion) {
    Bench bench;
    bench.recorder->start();
    // A second start must add neither an event nor a read of the log.
    bench.recorder->start();
    const auto started = bench.of(Kind::tavrickStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].detail, "2.4.1");
    EXPECT_EQ(started[0].date, bench.clock->now());
    EXPECT_EQ(bench.settings.string(EventRecorder::versionKey), "2.4.1");
    EXPECT_EQ(bench.reads.size(), 1u) << "the start scans the power log once";

    // With no version the event carries no detail, and the stored "old" is removed instead of
    // being left to pass for the current one.
    Bench unversioned([](EventRecorder::Environment& environment) { environment.version.reset(); });
    unversioned.settings.setString(EventRecorder::versionKey, "old");
    unversioned.recorder->start();
    EXPECT_FALSE(unversioned.of(Kind::tavrickStarted).at(0).detail);
    EXPECT_FALSE(unversioned.settings.contains(EventRecorder::versionKey));

    // Moves the clock so that the date of the quit differs from that of the start.
    bench.clock->advance(5);
    bench.recorder->recordQuit();
    ASSERT_EQ(bench.of(Kind::tavrickQuit).size(), 1u);
    EXPECT_EQ(bench.of(Kind::tavrickQuit)[0].date, bench.clock->now());
}

// The night is one sleep with a dark wake inside it: asleep at 0 s, dark wake at 3600 s, asleep
// again at 3700 s, full wake at 7200 s. It gives one slept event of 7200 s dated at its beginning,
// and one dark wake event. The sleep 50 hours ago is too old.
TEST(EventRecorder, RecordsEachFinishedSleepOnceWithinTheLastTwoDays) {
    Bench bench;
    const Date old = bench.hoursAgo(50), night = bench.hoursAgo(10), nap = bench.hoursAgo(3), now = bench.hoursAgo(0.5);
    // The scripted log is returned whole whatever range is asked for, so the recorder itself has
    // to leave out what lies before its mark.
    bench.log = std::vector<PowerEvent>{
        power(old, EventKind::sleep, "Idle Sleep"),
        power(old.adding(600), EventKind::wake, "lid opened"),
        power(night, EventKind::sleep, "suspend"),
        power(night.adding(3600), EventKind::darkWake, "RTC alarm"),
        power(night.adding(3700), EventKind::sleep, "suspend"),
        power(night.adding(7200), EventKind::wake, "lid opened"),
        power(nap, EventKind::sleep, "lid"),
        power(nap.adding(900), EventKind::wake, ""),
        // Still asleep as far as the log goes: left for a later scan.
        power(now, EventKind::sleep, "idle"),
    };
    bench.recorder->scanSleeps();
    ASSERT_EQ(bench.reads.size(), 1u);
    EXPECT_EQ(bench.reads[0].first, bench.hoursAgo(48)) << "a first scan looks back 48 hours";

    const auto slept = bench.of(Kind::slept);
    ASSERT_EQ(slept.size(), 2u);
    EXPECT_EQ(slept[0].date, night);
    EXPECT_EQ(slept[0].subject, "suspend");
    // The cause comes from the full wake that ended the night, not from the dark wake in between.
    EXPECT_EQ(slept[0].detail, power(night, EventKind::wake, "lid opened").cause().key());
    EXPECT_EQ(slept[0].value, 7200);
    EXPECT_EQ(slept[1].date, nap);
    EXPECT_EQ(slept[1].subject, "lid");
    EXPECT_EQ(slept[1].value, 900);
    const auto dark = bench.of(Kind::darkWake);
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0].date, night.adding(3600));
    EXPECT_EQ(dark[0].detail, power(night, EventKind::darkWake, "RTC alarm").cause().key());
    // The mark stops at the nap, the newest finished sleep. Were it moved to the open sleep half
    // an hour ago, that one would count as recorded before its wake was known.
    EXPECT_EQ(bench.lastSleep(), nap.unixSeconds());

    // The next scan starts at the newest sleep recorded and records nothing twice.
    bench.clock->advance(120);
    bench.recorder->scanSleeps();
    // The scan begins at the nap itself, so the nap turns up again and has to be recognised as
    // already recorded.
    EXPECT_EQ(bench.reads[1].first, nap);
    EXPECT_EQ(bench.of(Kind::slept).size(), 2u);
}

// The mark is where the next scan begins. After a readable but empty log it is stored as the start
// of that scan, held between 48 hours ago and now: 100 hours becomes 48, 5 stays 5, and 10 hours
// ahead becomes 0. After a failed read it is left alone, so the same stretch can be read again.
TEST(EventRecorder, KeepsItsPlaceInTheLogWhateverTheScanFinds) {
    struct Case {
        const char* name;
        std::optional<double> storedHoursAgo; // none: never stored
        bool readable;
        std::optional<double> expectedHoursAgo; // none: left as stored
    };
    const Case cases[] = {
        {"nothing found advances to the look-back's start", std::nullopt, true, 48},
        {"nothing found after a recent sleep stays there", 5, true, 5},
        {"an old mark is capped at 48 hours", 100, true, 48},
        // A mark in the future (the clock was set back) would hide every
        // later sleep: it counts as now.
        {"a mark in the future counts as now", -10, true, 0},
        {"an unreadable log leaves the mark", 5, false, 5},
        {"an unreadable log stores none", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        if (c.storedHoursAgo) bench.settings.setNumber(EventRecorder::lastSleepKey, bench.hoursAgo(*c.storedHoursAgo).unixSeconds());
        if (!c.readable) bench.log.reset();
        bench.recorder->scanSleeps();
        // The scan must count as over after a failed read too, since a running scan keeps another
        // from starting.
        EXPECT_FALSE(bench.recorder->isScanning());
        // The clock has not moved since the scan, so the expected date can be worked out
        // afterwards.
        if (c.expectedHoursAgo) EXPECT_DOUBLE_EQ(*bench.lastSleep(), bench.hoursAgo(*c.expectedHoursAgo).unixSeconds());
        else EXPECT_FALSE(bench.lastSleep());
        EXPECT_TRUE(bench.events.empty());
    }
}

// The first scan pulls the mark back from 24 hours ahead to the present. The sleep 600 s later
// then lies after the mark; with the old mark it would lie before it and be lost.
TEST(EventRecorder, ASleepAfterAFutureMarkIsStillRecorded) {
    Bench bench;
    bench.settings.setNumber(EventRecorder::lastSleepKey, bench.hoursAgo(-24).unixSeconds());
    bench.recorder->scanSleeps();
    // Taken before the clock moves on: the sleep begins 600 s after the first scan and 3000 s
    // before the second.
    const Date later = bench.clock->now().adding(600);
    bench.log = std::vector<PowerEvent>{power(later, EventKind::sleep, "suspend"),
                                        power(later.adding(60), EventKind::wake, "")};
    bench.clock->advance(3600);
    bench.recorder->scanSleeps();
    EXPECT_EQ(bench.of(Kind::slept).size(), 1u);
}

TEST(EventRecorder, ScansOnlyOnceAtATimeOnAWorkerThread) {
    // Counted on the worker and read by the test, hence atomic. It is declared before the bench
    // because the callback refers to it.
    std::atomic<int> reads = 0;
    // Holds the read on the worker until the test has asked again.
    test::Gate release;
    const auto readHeld = release.waiter();
    Bench bench([&](EventRecorder::Environment& environment) {
        environment.threaded = true;
        environment.readLog = [&reads, readHeld](Date, Date) {
            ++reads;
            readHeld();
            return std::optional<std::vector<PowerEvent>>(std::vector<PowerEvent>{});
        };
    });
    int finished = 0;
    QObject::connect(bench.recorder.get(), &EventRecorder::scanFinished, [&] { ++finished; });
    bench.recorder->scanSleeps();
    EXPECT_TRUE(bench.recorder->isScanning());
    // Asked while the first read is held, so this call must be dropped and not queued: one scan
    // finishes and one read is counted.
    bench.recorder->scanSleeps();
    release.open();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(bench.recorder->isScanning());
    // Once the first scan is over, a new request reads the log again.
    bench.recorder->scanSleeps();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(reads, 2);
}

BatteryReading battery(bool external, double charge) {
    BatteryReading reading;
    reading.externalPower = external;
    reading.charge = charge;
    return reading;
}

// The first known state is a starting point and gives no event. A reading without a battery does
// not erase it: unplugged, unknown, plugged in still counts as one connection. A charge that is
// not a number does not hide a change either; the event just has no value.
TEST(EventRecorder, RecordsTheAdapterPluggedInAndOutButNotTheStartingState) {
    Bench bench;
    struct Step {
        std::optional<BatteryReading> battery;
        std::optional<Kind> recorded;
    };
    const Step steps[] = {
        {std::nullopt, std::nullopt},
        {battery(false, 0.5), std::nullopt},
        {std::nullopt, std::nullopt},
        {battery(true, 0.6), Kind::adapterConnected},
        {battery(true, 0.7), std::nullopt},
        {battery(false, 0.65), Kind::adapterDisconnected},
        {battery(false, NAN), std::nullopt},
        {battery(true, NAN), Kind::adapterConnected},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        SystemReading reading;
        // Later readings are dated ahead of the clock, which stands still, so the event's date
        // must come from the reading.
        reading.date = bench.clock->now().adding(static_cast<double>(i));
        reading.battery = steps[i].battery;
        const std::size_t before = bench.events.size();
        bench.recorder->observe(reading);
        if (!steps[i].recorded) {
            EXPECT_EQ(bench.events.size(), before);
            continue;
        }
        ASSERT_EQ(bench.events.size(), before + 1);
        const HistoryEvent& event = bench.events.back();
        EXPECT_EQ(event.kind, *steps[i].recorded);
        EXPECT_EQ(event.date, reading.date);
        // Dereferencing the battery is fine here, as each step in the table that expects an event
        // has one.
        if (std::isfinite(steps[i].battery->charge)) EXPECT_EQ(event.value, steps[i].battery->charge);
        else EXPECT_FALSE(event.value) << "a charge that is no number is left out";
    }
}

TEST(EventRecorder, RecordsSpeedTestsAlertsAndTheThermalState) {
    Bench bench;
    struct Case {
        std::optional<double> responsiveness;
        std::optional<std::int64_t> count;
    };
    // The fraction is cut off toward zero: 850.7 gives 850 and -3.9 gives -3. NaN, infinity and
    // 1e30 do not fit a 64-bit integer, where a plain cast would be undefined, so they give no
    // count.
    for (const Case& c : {Case{850.7, 850}, Case{std::nullopt, std::nullopt}, Case{-3.9, -3}, Case{NAN, std::nullopt},
                          Case{INFINITY, std::nullopt}, Case{1e30, std::nullopt}}) {
        SpeedTest test;
        test.date = bench.hoursAgo(1);
        test.download = 9e7;
        test.responsiveness = c.responsiveness;
        bench.recorder->recordSpeedTest(test);
        const HistoryEvent& event = bench.events.back();
        EXPECT_EQ(event.kind, Kind::speedTest);
        EXPECT_EQ(event.date, test.date);
        EXPECT_EQ(event.value, 9e7);
        EXPECT_FALSE(event.extra);
        EXPECT_EQ(event.count, c.count);
    }

    bench.recorder->recordAlert(AlertKind::cpuHot, "The CPU is at 95%.");
    EXPECT_EQ(bench.events.back().kind, Kind::alert);
    EXPECT_EQ(bench.events.back().subject, std::string(rawValue(AlertKind::cpuHot)));
    EXPECT_EQ(bench.events.back().detail, "The CPU is at 95%.");

    // Thermal zones: a passive trip point at 90 °C and a critical one at 110 °C.
    test::TempDir machine;
    // Writes the whole zone anew with temperatures in thousandths of a degree, so 95000 is 95 °C.
    // The trip points stay the same on each call.
    const auto zone = [&](int milli) {
        machine.write("/sys/class/thermal/thermal_zone0/type", "x86_pkg_temp\n");
        machine.write("/sys/class/thermal/thermal_zone0/temp", std::to_string(milli) + "\n");
        machine.write("/sys/class/thermal/thermal_zone0/trip_point_0_type", "passive\n");
        machine.write("/sys/class/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
        machine.write("/sys/class/thermal/thermal_zone0/trip_point_1_type", "critical\n");
        machine.write("/sys/class/thermal/thermal_zone0/trip_point_1_temp", "110000\n");
    };
    zone(50000);
    ThermalStateWatcher thermal{FileSystemRoot(machine.path())};
    // The watcher is declared before this bench and so outlives the recorder that holds a pointer
    // to it.
    Bench watched([&](EventRecorder::Environment& environment) { environment.thermal = &thermal; });
    watched.recorder->start();
    EXPECT_TRUE(watched.of(Kind::thermal).empty()) << "the state found at the start is not an event";
    std::vector<double> states;
    // Five polls give three events: 50 °C changes nothing, 95 °C passes the passive point and
    // gives 1, 96 °C is the same state, 120 °C passes the critical point and gives 3, and 40 °C
    // returns to 0.
    for (int milli : {50000, 95000, 96000, 120000, 40000}) {
        zone(milli);
        thermal.poll();
    }
    // An event without a value becomes -1, which fails the comparison below instead of going
    // unnoticed.
    for (const auto& event : watched.of(Kind::thermal)) states.push_back(event.value.value_or(-1));
    EXPECT_EQ(states, (std::vector<double>{1, 3, 0}));
}

// logind of our own: it announces sleep and wake.
void prepareForSleep(QDBusConnection& bus, bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    bus.send(signal);
}

// Has no methods; it just gives the service an object at logind's path with logind's interface
// name. Q_OBJECT in a source file is why the moc output is included at the end.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
};

// A wake travels from the service connection through the private bus to the watcher, which tells
// both the recorder and the sleep history. Each of them makes a timer of its own, and the test
// ends these waits by hand, so no real 20 s pass.
TEST(EventRecorder, ScansThePowerLogTwentySecondsAfterEachWake) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind"));
    FakeLogind logind;
    // The object comes before the name, so whoever sees the name appear finds the object in place.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("sleeper"));
    SleepWatcher wakes(client);
    int woke = 0;
    QObject::connect(&wakes, &SleepWatcher::didWake, [&] { ++woke; });

    Bench bench([&](EventRecorder::Environment& environment) { environment.wakes = &wakes; });
    // The sleep history hears the same wakes.
    std::vector<QPointer<test::FakeTimer>> historyTimers;
    SleepHistory::Environment historyEnvironment;
    historyEnvironment.clock = bench.clock;
    historyEnvironment.threaded = false;
    historyEnvironment.wakes = &wakes;
    historyEnvironment.readLog = [&](Date, Date) { return bench.log; };
    historyEnvironment.makeTimer = [&] {
        auto timer = std::make_unique<test::FakeTimer>();
        historyTimers.emplace_back(timer.get());
        return std::unique_ptr<LoopTimer>(std::move(timer));
    };
    SleepHistory history(historyEnvironment);
    // Makes the first read before any wake, so the read after the wake can be told apart as the
    // second.
    history.refresh(false);
    ASSERT_EQ(history.reads(), 1);

    bench.recorder->start();
    ASSERT_EQ(bench.reads.size(), 1u);
    prepareForSleep(service, true);
    // Noted before the clock moves on, since the log below dates the sleep by it.
    const Date slept = bench.clock->now();
    bench.clock->advance(3600);
    bench.log = std::vector<PowerEvent>{power(slept, EventKind::sleep, "lid"),
                                        power(slept.adding(3600), EventKind::wake, "lid opened")};
    prepareForSleep(service, false);
    // The signal crosses another process, so the test has to run the event loop until it arrives.
    ASSERT_TRUE(test::waitUntil([&] { return woke == 1; }));
    ASSERT_EQ(bench.timers.size(), 1u);
    ASSERT_TRUE(bench.timers[0] && bench.timers[0]->armed);
    EXPECT_EQ(bench.timers[0]->lastSeconds, 20);
    EXPECT_EQ(bench.reads.size(), 1u) << "nothing is read before the 20 s have passed";

    // A second wake within the 20 s waits on its own.
    prepareForSleep(service, false);
    ASSERT_TRUE(test::waitUntil([&] { return woke == 2; }));
    // The second wake gets its own timer; the first is neither restarted nor replaced.
    ASSERT_EQ(bench.timers.size(), 2u);

    bench.clock->advance(20);
    // Moving the clock does not end the fake timer; this call does, and the scan runs inside it.
    bench.timers[0]->fire();
    EXPECT_EQ(bench.reads.size(), 2u);
    ASSERT_EQ(bench.of(Kind::slept).size(), 1u);
    EXPECT_EQ(bench.of(Kind::slept)[0].subject, "lid");
    // A wait cut short still scans; the sleep is not recorded twice.
    bench.timers[1]->cancel();
    // cancel() reports finished(false), which leads to a scan just as a full wait does.
    EXPECT_EQ(bench.reads.size(), 3u);
    EXPECT_EQ(bench.of(Kind::slept).size(), 1u);
    // Objects given to deleteLater() go when the event loop handles their deletion. This forces it
    // now, so the QPointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bench.timers[0]) << "a finished wait is let go";

    // The sleep history reads again, forced, 20 s after each wake.
    ASSERT_EQ(historyTimers.size(), 2u);
    EXPECT_EQ(historyTimers[0]->lastSeconds, 20);
    historyTimers[0]->fire();
    EXPECT_EQ(history.reads(), 2);
    ASSERT_EQ(history.sessions().size(), 1u);
    EXPECT_EQ(history.sessions()[0].reason, "lid");

    // Qt keeps named connections in a global list, and connecting again under the same name would
    // return the old one.
    QDBusConnection::disconnectFromBus(QStringLiteral("sleeper"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
}

} // namespace
} // namespace tavrick

#include "EventRecorderTests.moc"
