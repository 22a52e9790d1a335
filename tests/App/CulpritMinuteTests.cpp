/*
 * Checks how the monitor ranks the apps of a minute once the next minute begins. A tick in a new
 * minute reads the processes and, if that works, the connections; the earlier reading is the
 * baseline, and the time between the two is what usage is measured over. The minute that has
 * passed then goes to the ranking, the archive and the widgets. The fixture moves a manual clock
 * and scripts the readings, so failed reads, sleep and a clock set back can be played through.
 */
#include "App/Monitor/Monitor.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"
#include "History/HistoryDay.h"

#include "MonitorFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using P = SampleParts;

ProcessUsage process(std::int32_t pid, const char* name, double cpu, std::uint64_t memory) {
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = name;
    usage.path = std::string("/usr/bin/") + name;
    usage.cpu = cpu;
    usage.memory = memory;
    usage.isExact = true;
    return usage;
}

// The byte counts are running totals, so a rate needs two readings of the same process.
NetTopProcess traffic(const char* name, std::int32_t pid, std::uint64_t in, std::uint64_t out) {
    NetTopProcess row;
    row.name = name;
    row.pid = pid;
    row.bytesIn = in;
    row.bytesOut = out;
    return row;
}

// The monitor is declared last and so destroyed first, while the settings, the folder and the rig
// it was given still exist.
struct MinuteFixture {
    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    // 10:00:30 UTC.
    test::MonitorRig rig{Date::fromUnix(1765015230)};
    std::unique_ptr<Monitor> monitor;

    MinuteFixture() {
        ProcessesReading processes;
        // Shifting by 20 turns MiB into bytes. The shift is done in int, where 900 still fits;
        // from 2048 on it would overflow.
        processes.processes = {process(100, "editor", 0.5, 200 << 20), process(200, "browser", 1.5, 900 << 20)};
        processes.count = 2;
        rig.script->minuteProcesses = processes;
        monitor = std::make_unique<Monitor>(true, rig.environment(&settings, dir.path() / "data"));
        // Blocks until the coroutine is done, so the monitor is ready before the first tick.
        QCoro::waitFor(monitor->prepare());
    }
    // A tick whose reading is dated `seconds` after the rig's start.
    void tickAt(double seconds) {
        // Counted from the rig's start and not from the last tick, so a smaller number than before
        // sets the clock back.
        rig.clock->setNow(Date::fromUnix(1765015230 + seconds));
        QCoro::waitFor(monitor->tick());
    }
    // The script notes the measured seconds at each process read, so the length of that list is
    // the number of reads.
    std::size_t processReads() const { return rig.script->minuteSeconds.size(); }
};

TEST(CulpritMinute, TheFirstMinuteOnlySetsBaselinesAndTheNextRanksIt) {
    MinuteFixture f;
    f.rig.connections = std::vector<NetTopProcess>{traffic("browser", 200, 1000, 0)};
    f.tickAt(0);
    EXPECT_EQ(f.processReads(), 1u);
    // Zero seconds, as there is no earlier reading to measure from.
    EXPECT_EQ(f.rig.script->minuteSeconds[0], 0);
    EXPECT_EQ(f.rig.connectionReads, 1);
    EXPECT_TRUE(f.monitor->culprits().minutes().empty());
    EXPECT_EQ(f.rig.log->widgetPublishes.size(), 1u);

    // More ticks of the same minute do nothing at all.
    f.tickAt(2);
    // 29.9 seconds after 10:00:30 is 10:00:59.9, the last moment of the same minute.
    f.tickAt(29.9);
    EXPECT_EQ(f.processReads(), 1u);
    EXPECT_EQ(f.rig.log->widgetPublishes.size(), 1u);

    // 10:01:00 opens the next minute and ranks 10:00 over the 30 s between.
    f.rig.connections = std::vector<NetTopProcess>{traffic("browser", 200, 61000, 0)};
    f.tickAt(30);
    ASSERT_EQ(f.processReads(), 2u);
    EXPECT_DOUBLE_EQ(f.rig.script->minuteSeconds[1], 30);
    ASSERT_EQ(f.monitor->culprits().minutes().size(), 1u);
    const MinuteCulprits& ranked = f.monitor->culprits().minutes()[0];
    // The ranking is dated by the start of the minute that has passed, 10:00:00, not by the tick
    // that made it.
    EXPECT_EQ(ranked.date, Date::fromUnix(1765015200));
    ASSERT_EQ(ranked.cpu.size(), 2u);
    EXPECT_EQ(ranked.cpu[0].name, "browser");
    ASSERT_EQ(ranked.network.size(), 1u);
    EXPECT_EQ(ranked.network[0].name, "browser");
    // From 1000 to 61000 bytes are 60000 in 30 seconds, so 2000 per second.
    EXPECT_DOUBLE_EQ(ranked.network[0].value, 2000);
    EXPECT_EQ(f.rig.log->appChecks, 1);
    ASSERT_EQ(f.rig.log->culpritsSent.size(), 1u);
    EXPECT_EQ(f.rig.log->widgetPublishes.size(), 2u);
    // Flushed first, so that the minute just ranked can be read back from the archive.
    ASSERT_TRUE(f.monitor->archive()->flush());
    const auto day = f.monitor->archive()->day(ranked.date);
    ASSERT_TRUE(day);
    EXPECT_FALSE(day->culprits.empty());
}

TEST(CulpritMinute, MinutesStartOnWholeUTCMinutes) {
    struct Case {
        double unix;
        double minute;
    };
    // A thousandth of a second before 10:00 still belongs to 9:59. The last row lies half a minute
    // before the start of 2001: counted from there it is -30 seconds, which must go down to -60,
    // while cutting off towards zero would give 0.
    const Case cases[] = {{1765015200, 1765015200},
                          {1765015199.999, 1765015140},
                          {1765015259.5, 1765015200},
                          {978307200 - 30, 978307200 - 60}};
    for (const Case& c : cases)
        EXPECT_EQ(Monitor::minuteStart(Date::fromUnix(c.unix)), Date::fromUnix(c.minute)) << c.unix;
    // Half a second before midnight UTC belongs to the day before, and midnight itself opens the
    // new day.
    EXPECT_EQ(Monitor::utcDayStart(Date::fromUnix(1765065599.5)), Date::fromUnix(1765065600 - 86400));
    EXPECT_EQ(Monitor::utcDayStart(Date::fromUnix(1765065600)), Date::fromUnix(1765065600));
}

TEST(CulpritMinute, TheHelperIsAskedForPrivilegedUsageOnlyWhenInstalled) {
    for (const bool installed : {false, true}) {
        // A new fixture in each round, so that the counts start from zero.
        MinuteFixture f;
        if (installed) f.rig.helper->current = HelperService::State::installed;
        f.tickAt(0);
        ASSERT_EQ(f.rig.script->minutePrivileged.size(), 1u);
        EXPECT_EQ(f.rig.script->minutePrivileged[0], installed);
        EXPECT_EQ(f.rig.helper->usageAsked, installed ? 1 : 0);
    }
}

TEST(CulpritMinute, AFailedConnectionReadLeavesOnlyTheNetworkListEmpty) {
    MinuteFixture f;
    // No value stands for a read that failed, which is not the same as an empty list of
    // connections.
    f.rig.connections = std::nullopt;
    f.tickAt(0);
    f.tickAt(40);
    ASSERT_EQ(f.monitor->culprits().minutes().size(), 1u);
    const MinuteCulprits& ranked = f.monitor->culprits().minutes()[0];
    EXPECT_FALSE(ranked.cpu.empty());
    EXPECT_FALSE(ranked.memory.empty());
    EXPECT_TRUE(ranked.network.empty());
}

TEST(CulpritMinute, AFailedProcessReadSkipsTheMinuteButMovesOn) {
    MinuteFixture f;
    f.tickAt(0);
    // A copy, to put the reading back after the failed minute.
    const auto processes = f.rig.script->minuteProcesses;
    f.rig.script->minuteProcesses.reset();
    f.tickAt(40);
    EXPECT_TRUE(f.monitor->culprits().minutes().empty());
    // The monitor has moved on to 10:01 although nothing was ranked. Without that, each further
    // tick would try the lost minute again.
    EXPECT_EQ(f.monitor->culpritMinute(), Date::fromUnix(1765015260));
    EXPECT_EQ(f.rig.connectionReads, 1) << "no connections are read for a skipped minute";
    EXPECT_EQ(f.rig.log->widgetPublishes.size(), 2u);
    // The next minute is measured from the skipped minute's reading.
    f.rig.script->minuteProcesses = processes;
    f.tickAt(100);
    // From 10:01:10 to 10:02:10. Measured from the last good reading it would be 100 seconds, and
    // 10:01 would be charged with part of 10:00's usage.
    EXPECT_DOUBLE_EQ(f.rig.script->minuteSeconds.back(), 60);
    ASSERT_EQ(f.monitor->culprits().minutes().size(), 1u);
    EXPECT_EQ(f.monitor->culprits().minutes()[0].date, Date::fromUnix(1765015260));
}

TEST(CulpritMinute, ASleepIsMeasuredWholeAndAClockSetBackRanksNothingTwice) {
    MinuteFixture f;
    f.tickAt(0);
    // Two hours asleep: the minute before is measured over the whole time.
    f.tickAt(7200);
    EXPECT_DOUBLE_EQ(f.rig.script->minuteSeconds.back(), 7200);
    ASSERT_EQ(f.monitor->culprits().minutes().size(), 1u);
    EXPECT_EQ(f.monitor->culprits().minutes()[0].date, Date::fromUnix(1765015200));

    // The clock set back ten minutes: gathered afresh, nothing ranked.
    f.tickAt(7200 - 600);
    EXPECT_EQ(f.monitor->culprits().minutes().size(), 1u);
    // A minute after the new baseline the ranking goes on as usual, with 11:50 as the second
    // minute.
    f.tickAt(7200 - 540);
    EXPECT_EQ(f.monitor->culprits().minutes().size(), 2u);
}

// Minutes ranked and archived before the clock was set back are ranked again
// as the clock lives through them a second time: the archive keeps the first
// ranking of each, once, and takes the minutes after them as usual.
TEST(CulpritMinute, MinutesRankedBeforeAClockSetBackAreArchivedOnce) {
    MinuteFixture f;
    // Ticks from 10:00:30 to 10:04:30 rank 10:00 to 10:03, with browser ahead. 10:04 is still
    // open.
    for (int m = 0; m <= 4; ++m) f.tickAt(60.0 * m);
    ProcessesReading later = *f.rig.script->minuteProcesses;
    // Now editor leads, so the name on top tells which pass a ranking came from.
    later.processes = {process(100, "editor", 3, 200 << 20), process(200, "browser", 0.2, 900 << 20)};
    f.rig.script->minuteProcesses = later;
    // The clock goes back to 10:02:31, which ranks nothing. The next ticks come to 10:02 and 10:03
    // a second time, and the last one, at 10:05:31, ranks 10:04 for the first time, with editor
    // ahead.
    for (int m = 2; m <= 5; ++m) f.tickAt(60.0 * m + 1);

    const Date first = Monitor::minuteStart(Date::fromUnix(1765015230));
    std::vector<Date> listed;
    for (const MinuteCulprits& minute : f.monitor->culprits().minutes()) listed.push_back(minute.date);
    EXPECT_EQ(listed, (std::vector<Date>{first, first.adding(60), first.adding(120), first.adding(180),
                                         first.adding(240)}));
    ASSERT_TRUE(f.monitor->archive());
    const std::optional<HistoryDay> day = f.monitor->archive()->day(first);
    ASSERT_TRUE(day);
    std::vector<std::pair<Date, std::string>> busiest;
    for (const auto& [index, minute] : day->culprits)
        busiest.emplace_back(day->dateOfMinute(index), minute.cpu.empty() ? "" : minute.cpu.front().name);
    EXPECT_EQ(busiest, (std::vector<std::pair<Date, std::string>>{{first, "browser"},
                                                                   {first.adding(60), "browser"},
                                                                   {first.adding(120), "browser"},
                                                                   {first.adding(180), "browser"},
                                                                   {first.adding(240), "editor"}}));
}

TEST(CulpritMinute, ProcessStartsAndEndsBecomeEvents) {
    MinuteFixture f;
    f.tickAt(0);
    ProcessesReading later = *f.rig.script->minuteProcesses;
    // Editor goes and compiler comes, while browser is in both readings and must give no event.
    later.processes.erase(later.processes.begin());
    later.processes.push_back(process(300, "compiler", 3, 1 << 30));
    f.rig.script->minuteProcesses = later;
    f.tickAt(40);
    std::vector<std::pair<HistoryEvent::Kind, std::string>> events;
    // The first reading gave no starts for editor and browser, since there was nothing to compare
    // it with. Starts are listed before ends.
    for (const auto& event : f.monitor->events()) events.emplace_back(event.kind, event.subject.value_or(""));
    EXPECT_EQ(events, (std::vector<std::pair<HistoryEvent::Kind, std::string>>{
                          {HistoryEvent::Kind::processStarted, "compiler"},
                          {HistoryEvent::Kind::processEnded, "editor"}}));
}

} // namespace
} // namespace tavrick
