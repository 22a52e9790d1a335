/*
 * Drives a Monitor with scripted readings, a clock the tests move by hand and a temporary folder,
 * then checks what it keeps in memory and what reaches its archive. A live monitor saves, runs a
 * daily upkeep in the background and restores its past when constructed; a watched one has no
 * archive and is filled through apply() and loadDay(). Upkeep and archive writes happen beside the
 * test, so checks on them first wait for upkeepTask() or waitForWriter(), or call flush().
 */
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"
#include "History/HistoryStore.h"

#include "MonitorFakes.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tavrick {
namespace {

using P = SampleParts;

// The members' order matters: the monitor is declared last and so destroyed first, while the
// settings, the rig and the folder it was built on still exist. The defaults are registered before
// the monitor is made.
struct ApplyFixture {
    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    test::MonitorRig rig;
    std::unique_ptr<Monitor> monitor;

    explicit ApplyFixture(bool live = true) {
        AppSettings::registerDefaults(settings);
        monitor = std::make_unique<Monitor>(live, rig.environment(&settings, dataFolder()));
    }
    std::filesystem::path dataFolder() const { return dir.path() / "data"; }
    // Dates the reading relative to the rig's clock without moving that clock, so a test can apply
    // later readings while now() stays put.
    SystemReading reading(SampleParts parts, double secondsFromNow = 0) const {
        return test::scriptedReading(parts, rig.clock->now().adding(secondsFromNow));
    }
};

TEST(MonitorApply, CarriesOverSlowPartsAndProcessesOnlyWhileDemanded) {
    ApplyFixture f;
    SystemReading first = f.reading({P::cpu, P::sensors, P::volumes, P::processes});
    // These parts are filled by hand, most of them left empty: the test only asks whether they are
    // still present after a reading that lacks them.
    first.battery.emplace();
    first.battery->charge = 0.5;
    first.drives.emplace();
    first.accessories.emplace();
    first.network.emplace();
    const QUuid viewer = QUuid::createUuid();
    f.monitor->require(P::processes, false, viewer);
    f.monitor->apply(first);

    const SystemReading second = f.reading(P::cpu, 2);
    f.monitor->apply(second);
    const SystemReading& merged = *f.monitor->reading();
    EXPECT_EQ(merged.date, second.date);
    EXPECT_EQ(merged.sensors, first.sensors);
    EXPECT_EQ(merged.volumes, first.volumes);
    EXPECT_EQ(merged.battery, first.battery);
    EXPECT_TRUE(merged.drives);
    EXPECT_TRUE(merged.accessories);
    EXPECT_TRUE(merged.processes);
    EXPECT_FALSE(merged.network) << "the network part is never carried over";
    // The merged reading carries the second date, but these still tell when the sensors and
    // volumes were really read.
    EXPECT_EQ(f.monitor->sensorsRead(), first.date);
    EXPECT_EQ(f.monitor->volumesRead(), first.date);

    // With its only viewer gone, the next reading drops the processes, while the sensors, which
    // nobody had to ask for, are still carried over.
    f.monitor->release(viewer);
    f.monitor->apply(f.reading(P::cpu, 4));
    EXPECT_FALSE(f.monitor->reading()->processes);
    EXPECT_TRUE(f.monitor->reading()->sensors);
}

// Creation counts as the first save: a reading 299 s later leaves lastSaved() alone, and one 301 s
// later moves it to the clock's time.
TEST(MonitorApply, SavesOnlyWhenTheLastSaveIsOver300SecondsOld) {
    ApplyFixture f;
    const Date created = f.monitor->lastSaved();
    f.monitor->apply(f.reading(P::cpu, 299));
    EXPECT_EQ(f.monitor->lastSaved(), created);
    f.rig.clock->advance(301);
    f.monitor->apply(f.reading(P::cpu));
    EXPECT_EQ(f.monitor->lastSaved(), f.rig.clock->now());
    // A watched machine's monitor never saves.
    ApplyFixture watched(false);
    watched.rig.clock->advance(400);
    watched.monitor->apply(watched.reading(P::cpu));
    EXPECT_EQ(watched.rig.log->checks, 0);
    EXPECT_EQ(watched.monitor->archive(), nullptr);
}

TEST(MonitorSave, CompactsOncePerUTCDayKeepingTheSetDays) {
    struct Case {
        const char* name;
        std::optional<std::string> days;
        std::int64_t kept;
    };
    // Zero, a negative number and text that is no number all fall back to the default of 365 days;
    // only "30" is taken as it stands.
    const Case cases[] = {{"default", std::nullopt, 365}, {"0", "0", 365}, {"-5", "-5", 365}, {"30", "30", 30},
                          {"not a number", "all", 365}};
    for (const Case& c : cases) {
        ApplyFixture f;
        if (c.days) f.settings.setString(SettingsKeys::historyDays, *c.days);
        // 23:59:50 UTC.
        f.rig.clock->setNow(Date::fromUnix(1765065600 - 10));
        f.monitor->save();
        // Waited for so that the second save finds no upkeep running: what holds it back must then
        // be the unchanged UTC day, not a busy task.
        f.monitor->upkeepTask().waitForFinished();
        f.monitor->save();
        f.monitor->upkeepTask().waitForFinished();
        EXPECT_EQ(f.rig.upkeeps, std::vector<std::int64_t>{c.kept}) << c.name;
        // Ten seconds before midnight plus eleven is 00:00:01 of the next UTC day, so this save
        // starts the second upkeep.
        f.rig.clock->advance(11);
        f.monitor->save();
        f.monitor->upkeepTask().waitForFinished();
        EXPECT_EQ(f.rig.upkeeps.size(), 2u) << c.name;
    }
}

// An upkeep held until the test lets it go; counts the ones started.
struct HeldUpkeep {
    std::mutex mutex;
    // Serves both directions: it tells the test that an upkeep has started and tells the held
    // upkeep that it may go on.
    std::condition_variable changed;
    int started = 0;
    bool released = false;

    void run() {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        // The flag is never set back, so an upkeep that starts after release() passes straight
        // through. The second upkeep of the test below relies on this.
        changed.wait(lock, [this] { return released; });
    }
    // Can be called twice: the test lets the upkeep go itself and the guard does so again on the
    // way out.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Bounded only for a test that has failed.
    bool waitForStarts(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return started >= count; });
    }
    int starts() {
        std::lock_guard lock(mutex);
        return started;
    }
};

TEST(MonitorSave, ADaysUpkeepWaitsForTheLastToFinish) {
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    // 23:59:50 UTC.
    test::MonitorRig rig(Date::fromUnix(1765065600 - 10));
    auto held = std::make_shared<HeldUpkeep>();
    Monitor::Environment environment = rig.environment(&settings, dir.path() / "data");
    // The lambda shares ownership, so the mutex and condition outlive any upkeep still using them.
    environment.upkeep = [held](HistoryArchive&, std::int64_t, Date) { held->run(); };
    Monitor monitor(true, environment);
    // Goes before the monitor, which waits for its upkeep, even when a check fails.
    const std::unique_ptr<HeldUpkeep, void (*)(HeldUpkeep*)> letGo(held.get(), [](HeldUpkeep* h) { h->release(); });

    monitor.save();
    ASSERT_TRUE(held->waitForStarts(1));
    // The next UTC day begins while the last day's upkeep still runs.
    rig.clock->advance(11);
    // Must return although the upkeep is held: if it waited, the release on the next line would
    // never be reached.
    monitor.save();
    held->release();
    monitor.upkeepTask().waitForFinished();
    EXPECT_EQ(held->starts(), 1) << "a second upkeep ran beside the first";
    // The day's upkeep runs at the next save.
    monitor.save();
    monitor.upkeepTask().waitForFinished();
    // The save that found the upkeep busy did not use up the new day, so a later save on that day
    // still starts it.
    EXPECT_EQ(held->starts(), 2);
}

TEST(MonitorSave, TheUpkeepCompactsFinishedDaysAndPrunesOldOnes) {
    test::TempDir dir;
    const Date today = Date::fromUnix(1765065600 + 3600);
    {
        // Scoped so that this archive is closed before a monitor opens the same folder.
        HistoryArchive archive(dir.path() / "data" / "History");
        // Oldest day first, each at 01:00 UTC, which gives forty finished days and nothing for
        // today.
        for (int day = 40; day >= 1; --day)
            archive.record({{Metric::cpuUser(), MinuteValue{0.5, 0.5}}}, today.adding(-day * 86400.0));
        ASSERT_TRUE(archive.flush());
    }
    const auto blocks = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "data" / "History"))
            count += entry.path().extension() == ".block";
        return count;
    };
    SettingsStore settings(dir.path() / "Tavrick.conf");
    test::MonitorRig rig(today);
    Monitor::Environment environment = rig.environment(&settings, dir.path() / "data");
    environment.upkeep = nullptr;
    {
        Monitor monitor(true, environment);
        monitor.save();
        monitor.upkeepTask().waitForFinished();
    }
    // No day limit is set yet, so all forty finished days are compacted into one block each and
    // none is pruned.
    EXPECT_EQ(blocks(), 40);
    settings.setInteger(SettingsKeys::historyDays, 30);
    {
        // A new monitor, because the first has already done the upkeep of this UTC day and the
        // clock stands still.
        Monitor monitor(true, environment);
        monitor.save();
        monitor.upkeepTask().waitForFinished();
        EXPECT_EQ(monitor.archive()->dayStarts().size(), 29u);
    }
    // Days 30 to 40 back are gone, eleven of the forty. That leaves 29, which fits a limit of 30
    // days with today counted as one of them.
    EXPECT_EQ(blocks(), 29);
}

// Collects what reaches the log.
struct LogCapture {
    // Static because Qt takes a plain function as its message handler, which has no object to
    // reach. Two captures at once would therefore share one list. The mutex is needed as warnings
    // also come from the archive's writer thread.
    static std::mutex mutex;
    static std::vector<std::string> warnings;
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Warnings and worse only (QtInfoMsg ranks above them in the enumeration).
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        std::lock_guard lock(mutex);
        warnings.push_back(message.toStdString());
    }
    LogCapture() {
        warnings.clear();
        // The earlier handler is kept and put back by the destructor, so later tests log as
        // before.
        previous = qInstallMessageHandler(handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return warnings.size();
    }
    QtMessageHandler previous;
};
std::mutex LogCapture::mutex;
std::vector<std::string> LogCapture::warnings;

TEST(MonitorSave, AHistoryFolderThatCannotBeWrittenKeepsSamplingAndSaysSoOnce) {
    test::TempDir dir;
    // A file where the data folder should be: no folder can be made below it.
    dir.write("data", "not a folder");
    SettingsStore settings(dir.path() / "Tavrick.conf");
    test::MonitorRig rig;
    // Made before the monitor and so destroyed after it: whatever is logged while the monitor goes
    // is still captured.
    LogCapture log;
    Monitor monitor(true, rig.environment(&settings, dir.path() / "data"));
    QCoro::waitFor(monitor.prepare());
    std::size_t afterFirstMinutes = 0;
    // Ten minutes of ticks, saving every 300 s as the loop does.
    for (int tick = 0; tick < 300; ++tick) {
        rig.clock->advance(2);
        QCoro::waitFor(monitor.tick());
        ASSERT_TRUE(monitor.reading());
        EXPECT_EQ(monitor.reading()->date, rig.clock->now());
        // The 91st tick, 182 s in: minutes have closed by now, but the first save, due after 300
        // s, is still ahead.
        if (tick == 90) {
            // The warnings come from the archive's writer: counted once it
            // has done what it was handed so far.
            monitor.archive()->waitForWriter();
            afterFirstMinutes = log.count();
        }
    }
    monitor.save();
    monitor.upkeepTask().waitForFinished();
    monitor.archive()->waitForWriter();
    EXPECT_GE(afterFirstMinutes, 1u);
    EXPECT_LE(afterFirstMinutes, 2u);
    std::string said;
    for (const auto& warning : LogCapture::warnings) said += warning + "\n";
    // The later saves, the last one by hand included, fail in silence, since the same trouble has
    // already been told.
    EXPECT_EQ(log.count(), afterFirstMinutes) << "nothing more after the first failure:\n" << said;
    EXPECT_EQ(monitor.ticks(), 300);
}

TEST(MonitorLoadDay, AWatchedMachinesMinutesAreHeldToTheLinksBounds) {
    ApplyFixture f(false);
    MinuteCulprits minute(f.rig.clock->now().adding(-120));
    // Nine apps valued 10 down to 2. The first five stay, so the last one kept has the value 10 -
    // 4 = 6.
    for (int i = 0; i < 9; ++i) minute.cpu.push_back({"app\x1b[31m" + std::to_string(i), 10.0 - i});
    minute.memory.push_back({std::string(300, 'm'), 1});
    f.monitor->loadDay({}, {minute}, {});
    const auto& minutes = f.monitor->culprits().minutes();
    ASSERT_EQ(minutes.size(), 1u);
    ASSERT_EQ(minutes[0].cpu.size(), 5u);
    // Only the escape character is taken out of the name; the printable "[31m" behind it stays.
    EXPECT_EQ(minutes[0].cpu[0].name, "app[31m0");
    EXPECT_EQ(minutes[0].cpu[4].value, 6.0);
    // The name of 300 characters is cut to 128.
    EXPECT_EQ(minutes[0].memory[0].name, std::string(128, 'm'));
}

// A watched machine's day is cut before it reaches the watcher, and the
// readings and busiest apps that came meanwhile are newer: they stay after
// it, never in place of it nor twice.
TEST(MonitorLoadDay, MinutesThatCameBeforeTheDayStayAfterIt) {
    ApplyFixture f(false);
    const Date start = f.rig.clock->now();
    // Four minutes of readings, two seconds apart.
    for (int i = 0; i <= 4 * 30; ++i) {
        // 121 readings cover 240 s, enough to close at least three minutes of the monitor's own
        // before the day arrives.
        f.monitor->apply(f.reading(P::cpu));
        f.rig.clock->advance(2);
    }
    const auto built = f.monitor->history().minutes();
    ASSERT_FALSE(built.empty());
    const Metric metric = built.begin()->first;
    const std::vector<HistoryPoint> ownMinutes = built.begin()->second;
    ASSERT_GE(ownMinutes.size(), 3u);
    // Dated at the monitor's newest own minute, so it must end up behind the culprits that the day
    // brings.
    MinuteCulprits late(Monitor::minuteStart(ownMinutes.back().date));
    late.cpu.push_back({"late", 1});
    f.monitor->appendCulprits(late, {{"late", "/usr/bin/late"}});

    // The day, cut before those minutes.
    const std::vector<HistoryPoint> day{{start.adding(-150), 0.25}, {start.adding(-90), 0.5}};
    MinuteCulprits early(Monitor::minuteStart(start.adding(-120)));
    early.cpu.push_back({"early", 2});
    f.monitor->loadDay({{metric, day}}, {early}, {{"early", "/usr/bin/early"}});
    std::vector<HistoryPoint> expected = day;
    expected.insert(expected.end(), ownMinutes.begin(), ownMinutes.end());
    EXPECT_EQ(f.monitor->history().minuteSeries(metric), expected);
    const auto& minutes = f.monitor->culprits().minutes();
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(minutes[0].cpu[0].name, "early");
    EXPECT_EQ(minutes[1].cpu[0].name, "late");
    EXPECT_EQ(f.monitor->culprits().paths().size(), 2u);

    // A day that holds every minute already here replaces them, with no copy.
    std::vector<HistoryPoint> whole = expected;
    // The dates stay the same and only the values change, so the comparison below shows which side
    // won: 0.75 everywhere means the day's points replaced those already here.
    for (HistoryPoint& point : whole) point.value = 0.75;
    MinuteCulprits wholeLate = late;
    wholeLate.cpu[0].name = "late, from the day";
    f.monitor->loadDay({{metric, whole}}, {early, wholeLate}, {});
    EXPECT_EQ(f.monitor->history().minuteSeries(metric), whole);
    ASSERT_EQ(f.monitor->culprits().minutes().size(), 2u);
    // Same minute, other name: the day's entry takes the place of the one appended earlier, and
    // the count stays at two.
    EXPECT_EQ(f.monitor->culprits().minutes()[1].cpu[0].name, "late, from the day");
}

TEST(MonitorEvents, KeepsTheLastDaySortedInRecordingOrder) {
    ApplyFixture f;
    const Date now = f.rig.clock->now();
    const auto event = [](Date date, const char* subject) {
        return HistoryEvent(date, HistoryEvent::Kind::alert, std::string(subject));
    };
    f.monitor->record(event(now.adding(-25 * 3600), "too old"));
    f.monitor->record(event(now.adding(-23 * 3600), "old"));
    f.monitor->record(event(now.adding(-60), "a"));
    f.monitor->record(event(now.adding(-60), "b"));
    f.monitor->record(event(now.adding(-60), "c"));
    // Recorded last but the oldest still within 24 hours, by 30 seconds. It must be listed first,
    // so the list goes by date, while "a", "b" and "c" share a date and keep the order they were
    // recorded in.
    f.monitor->record(event(now.adding(-24 * 3600 + 30), "earliest"));
    std::vector<std::string> subjects;
    for (const auto& listed : f.monitor->events()) subjects.push_back(*listed.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"earliest", "old", "a", "b", "c"}));
    ASSERT_TRUE(f.monitor->archive()->flush());
    // The archive has all six: the event 25 hours old is left out of the list only, not out of the
    // record.
    EXPECT_EQ(f.monitor->archive()->events(now.adding(-26 * 3600), now).size(), 6u);

    // A fresh event after a quiet day drops every listed event older than a day.
    f.rig.clock->advance(23.5 * 3600);
    // "a", "b" and "c" are now 23 hours and 31 minutes old and stay, while "old" has reached 46.5
    // hours and goes.
    f.monitor->record(event(f.rig.clock->now(), "fresh"));
    subjects.clear();
    for (const auto& listed : f.monitor->events()) subjects.push_back(*listed.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"a", "b", "c", "fresh"}));
}

TEST(MonitorPings, RecordLossAndLatencyOnlyForWhatWasPinged) {
    ApplyFixture f;
    const Date at = f.rig.clock->now();
    // An unanswered ping counts as loss 1 and has no latency; a host that was not pinged gets
    // neither value. An answer gives loss 0 and its latency in the next call.
    f.monitor->recordPings(Monitor::Ping::unanswered(), Monitor::Ping::notPinged(), at);
    f.monitor->recordPings(Monitor::Ping::answered(0.004), Monitor::Ping::answered(0.02), at.adding(10));
    const History& history = f.monitor->history();
    const auto values = [](const std::vector<HistoryPoint>& points) {
        std::vector<double> out;
        for (const auto& point : points) out.push_back(point.value);
        return out;
    };
    EXPECT_EQ(values(history[Metric::routerLoss()]), (std::vector<double>{1, 0}));
    EXPECT_EQ(values(history[Metric::routerLatency()]), (std::vector<double>{0.004}));
    EXPECT_EQ(values(history[Metric::internetLoss()]), (std::vector<double>{0}));
    EXPECT_EQ(values(history[Metric::internetLatency()]), (std::vector<double>{0.02}));
    // They count towards the minutes, which reach the archive once closed.
    f.monitor->recordPings(Monitor::Ping::unanswered(), Monitor::Ping::notPinged(), at.adding(120));
    ASSERT_TRUE(f.monitor->archive()->flush());
    const auto day = f.monitor->archive()->day(at);
    ASSERT_TRUE(day);
    EXPECT_TRUE(day->values.count(Metric::routerLoss()));
}

TEST(MonitorStart, ImportsTheSavedDayOnceAndRemovesTheFileOnlyAfterAnImport) {
    const Date now = Date::fromUnix(1765000000);
    std::map<Metric, std::vector<HistoryPoint>> minutes{{Metric::cpuUser(), {{now.adding(-600), 0.25}}}};
    const std::string good = HistoryStore::encode(minutes, CulpritHistory());

    struct Case {
        const char* name;
        std::string content;
        bool archiveHasDays;
        bool fileRemains;
        bool imported;
    };
    // The file stays only when it cannot be read. If the archive already has days, the file is
    // removed without being imported.
    const Case cases[] = {
        {"good file, empty archive", good, false, false, true},
        {"good file, archive with days", good, true, false, false},
        {"corrupt file, empty archive", "{\"series\":[", false, true, false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.write("data/history.json", c.content);
        const Date otherDay = now.adding(-5 * 86400);
        if (c.archiveHasDays) {
            HistoryArchive archive(dir.path() / "data" / "History");
            // Another metric on a day outside the last 24 hours, so the check on cpuUser below can
            // only be met by the import.
            archive.record({{Metric::gpu(), MinuteValue{0.1, 0.1}}}, otherDay);
            ASSERT_TRUE(archive.flush());
        }
        SettingsStore settings(dir.path() / "Tavrick.conf");
        test::MonitorRig rig(now);
        Monitor monitor(true, rig.environment(&settings, dir.path() / "data"));
        EXPECT_EQ(std::filesystem::exists(dir.path() / "data" / "history.json"), c.fileRemains) << c.name;
        // An imported day is restored into the history at once.
        EXPECT_EQ(!monitor.history().minuteSeries(Metric::cpuUser()).empty(), c.imported) << c.name;
    }
}

TEST(MonitorStart, RestoresTheLastDayFromTheArchive) {
    test::TempDir dir;
    const Date now = Date::fromUnix(1765000000);
    {
        HistoryArchive archive(dir.path() / "data" / "History");
        // The minute, the event and the culprits all lie within the hour or so before now, inside
        // the day that a new monitor restores.
        archive.record({{Metric::memoryUsed(), MinuteValue{1e9, 1e9}}}, Monitor::minuteStart(now.adding(-3600)));
        archive.record(HistoryEvent(now.adding(-1800), HistoryEvent::Kind::tavrickStarted));
        MinuteCulprits culprits(Monitor::minuteStart(now.adding(-3600)));
        culprits.cpu = {{"Editor", 0.5}};
        archive.record(culprits, {{"Editor", "/usr/bin/editor"}});
        ASSERT_TRUE(archive.flush());
    }
    SettingsStore settings(dir.path() / "Tavrick.conf");
    test::MonitorRig rig(now);
    Monitor monitor(true, rig.environment(&settings, dir.path() / "data"));
    // Checked straight after construction: the restore is done by then, with no prepare() or
    // tick().
    EXPECT_EQ(monitor.history().minuteSeries(Metric::memoryUsed()).size(), 1u);
    ASSERT_EQ(monitor.events().size(), 1u);
    EXPECT_EQ(monitor.events()[0].kind, HistoryEvent::Kind::tavrickStarted);
    ASSERT_EQ(monitor.culprits().minutes().size(), 1u);
    EXPECT_EQ(monitor.culprits().paths().at("Editor"), "/usr/bin/editor");
}

TEST(MonitorCopies, AFrozenCopyKeepsItsReadingAndAnErasedHistoryStillRecords) {
    ApplyFixture f;
    f.monitor->apply(f.reading(P::cpu));
    const auto copy = f.monitor->frozenCopy();
    EXPECT_FALSE(copy->isLive());
    EXPECT_EQ(copy->archive(), nullptr);
    const Date first = copy->reading()->date;
    // Replaces the live monitor's reading, which the frozen copy must not follow.
    f.monitor->apply(f.reading(P::cpu, 5));
    EXPECT_EQ(copy->reading()->date, first);
    EXPECT_NE(f.monitor->reading()->date, first);

    f.monitor->eraseHistory();
    EXPECT_TRUE(f.monitor->history().series().empty());
    EXPECT_TRUE(f.monitor->events().empty());
    // A minute closed after the erase still reaches the archive.
    f.monitor->apply(f.reading(P::cpu, 60));
    // 65 seconds after the reading before it, so a minute boundary lies between the two wherever
    // the clock stands, and the earlier minute closes.
    f.monitor->apply(f.reading(P::cpu, 125));
    ASSERT_TRUE(f.monitor->archive()->flush());
    EXPECT_FALSE(f.monitor->archive()->dayStarts().empty());
}

TEST(MonitorCopies, AWatchedMachinesMinutesNeverReachAnArchive) {
    ApplyFixture f(false);
    // Readings a minute apart close minutes, as they would on a live monitor, but with no archive
    // to take them the history must not collect closed minutes, and no folder may appear.
    for (int i = 0; i < 5; ++i) f.monitor->apply(f.reading(P::cpu, i * 60.0));
    EXPECT_FALSE(f.monitor->history().keepsClosed());
    EXPECT_FALSE(std::filesystem::exists(f.dataFolder() / "History"));
    EXPECT_EQ(f.rig.log->readingsSent, 0);
}

} // namespace
} // namespace tavrick
