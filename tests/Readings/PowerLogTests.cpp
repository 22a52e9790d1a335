#include "Readings/Power/PowerLog.h"

#include "Shim/PowerLogRecords.h"
#include "Support/ToolRunner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <filesystem>

namespace tavrick {
namespace {

using Kind = PowerEvent::Kind;
using Record = PowerLog::Record;

// Local days are UTC days while a test runs.
class UTCDays {
public:
    UTCDays() : saved_(icu::TimeZone::createDefault()) { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC")); }
    ~UTCDays() { icu::TimeZone::adoptDefault(saved_); }

private:
    icu::TimeZone* saved_;
};

// 2024-03-04 22:00:00 UTC, the evening of the recorded night.
constexpr double evening = 1709589600;

Record record(double time, const char* domain, std::string message, std::map<std::string, std::string> more = {}) {
    Record r = std::move(more);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", time);
    r["Time"] = text;
    r["com.apple.iokit.domain"] = domain;
    r["Message"] = std::move(message);
    return r;
}

TEST(PowerLog, SleepReasonIsTheFirstQuotedPhrase) {
    auto events = PowerLog::events({
        record(1, "Sleep", "Entering Sleep state due to 'Idle Sleep':TCPKeepAlive=active Using Batt (Charge:85%)"),
        record(2, "Sleep", "Entering sleep state 'suspend'..."),
        record(3, "Sleep", "Entering sleep state 'suspend"), // one apostrophe: the whole message
        record(4, "Sleep", "Clamshell Sleep"),
        record(5, "Sleep", "''"),
    });
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].reason, "Idle Sleep");
    EXPECT_EQ(events[1].reason, "suspend");
    EXPECT_EQ(events[2].reason, "Entering sleep state 'suspend");
    EXPECT_EQ(events[3].reason, "Clamshell Sleep");
    EXPECT_EQ(events[4].reason, "");
    for (const auto& e : events) {
        EXPECT_EQ(e.kind, Kind::sleep);
        EXPECT_FALSE(e.requested);
    }
}

TEST(PowerLog, WakeReasonFollowsDueTo) {
    auto events = PowerLog::events({
        record(1, "DarkWake", "DarkWake from Deep Idle [CDNPB] : due to XHC1/UserActivity \t "),
        record(2, "Wake", "  System returned from sleep state.  "),
        record(3, "Wake", "Wake Due to lid"), // the phrase is case-sensitive
    });
    EXPECT_EQ(events[0].kind, Kind::darkWake);
    EXPECT_EQ(events[0].reason, "XHC1/UserActivity");
    EXPECT_EQ(events[1].kind, Kind::wake);
    EXPECT_EQ(events[1].reason, "  System returned from sleep state.  ");
    EXPECT_EQ(events[2].reason, "Wake Due to lid");
}

TEST(PowerLog, ChargeAndPowerSource) {
    auto events = PowerLog::events({
        record(1, "Sleep", "", {{"batterypercentage", "85"}, {"powersource", "AC"}}),
        record(2, "Sleep", "", {{"batterypercentage", "85%"}, {"powersource", "Batt"}}),
        record(3, "Sleep", "", {{"batterypercentage", "-3"}, {"powersource", ""}}),
        record(4, "Sleep", "", {{"batterypercentage", " 7"}}),
        record(5, "Sleep", "", {{"batterypercentage", "+7"}}),
        record(6, "Sleep", "", {{"batterypercentage", "99999999999999999999"}}),
    });
    EXPECT_EQ(events[0].charge, 85);
    EXPECT_EQ(events[0].onBattery, false);
    EXPECT_FALSE(events[1].charge);
    EXPECT_EQ(events[1].onBattery, true);
    EXPECT_EQ(events[2].charge, -3);
    EXPECT_EQ(events[2].onBattery, true);
    EXPECT_FALSE(events[3].charge);
    EXPECT_FALSE(events[3].onBattery);
    EXPECT_EQ(events[4].charge, 7);
    EXPECT_FALSE(events[5].charge);
}

TEST(PowerLog, RecordsWithoutATimeOrADomainAreSkipped) {
    std::vector<Record> records;
    for (const char* time : {"", " 5", "5 ", "0x10", "nan", "inf", "-inf", "1e999", "1,5", "five", "+"}) {
        Record r = record(0, "Sleep", "x");
        r["Time"] = time;
        records.push_back(r);
    }
    Record noTime = record(0, "Sleep", "x");
    noTime.erase("Time");
    records.push_back(noTime);
    Record noDomain = record(9, "Sleep", "x");
    noDomain.erase("com.apple.iokit.domain");
    records.push_back(noDomain);
    records.push_back(record(10, "Assertions", "x"));
    records.push_back(record(11, "ThermalEvent", "x"));
    records.push_back(record(12, "sleep", "x"));
    EXPECT_TRUE(PowerLog::events(records).empty());

    // Numbers in any decimal form are times.
    std::vector<Record> forms = {record(0, "Sleep", "a"), record(0, "Sleep", "b"), record(0, "Sleep", "c")};
    forms[0]["Time"] = "1.5e3";
    forms[1]["Time"] = "-20";
    forms[2]["Time"] = ".5";
    auto events = PowerLog::events(forms);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].date, Date::fromUnix(-20));
    EXPECT_EQ(events[1].date, Date::fromUnix(0.5));
    EXPECT_EQ(events[2].date, Date::fromUnix(1500));
}

TEST(PowerLog, EventsAreSortedStably) {
    auto events = PowerLog::events({record(5, "Wake", "late"), record(1, "Sleep", "first"),
                                    record(3, "DarkWake", "a"), record(3, "DarkWake", "b")});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].reason, "first");
    EXPECT_EQ(events[1].reason, "a");
    EXPECT_EQ(events[2].reason, "b");
    EXPECT_EQ(events[3].reason, "late");
}

TEST(PowerLog, WakeRequestsMatchWithinTwoMinutesOnce) {
    UTCDays utc;
    // 2024-03-05 08:00:00 UTC.
    const double eight = 1709625600;
    auto request = [&](double at) {
        return record(at, "ClientWakeRequests", "",
                      {{"WakeRequestChosen", "2"},
                       {"WakeAppName2", "backupd"},
                       {"WakeType2", "Maintenance"},
                       {"WakeClientInfo2", "hourly"},
                       {"WakeTime2", "2024-03-05 08:00:00"},
                       {"WakeAppName1", "other"}});
    };
    auto events = PowerLog::events({request(eight - 600), record(eight + 90, "DarkWake", "due to RTC/Alarm"),
                                    record(eight + 95, "DarkWake", "due to RTC/Alarm")});
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events[0].requested);
    EXPECT_EQ(events[0].requested->process, "backupd");
    EXPECT_EQ(events[0].requested->type, "Maintenance");
    EXPECT_EQ(events[0].requested->info, "hourly");
    EXPECT_EQ(events[0].requested->date, Date::fromUnix(eight));
    EXPECT_FALSE(events[1].requested); // consumed
    EXPECT_EQ(events[0].cause(), WakeCause::scheduled("backupd"));

    // 150 s late: no match, and still forgotten.
    events = PowerLog::events({request(eight), record(eight + 150, "DarkWake", "x"), record(eight + 10, "Wake", "y")});
    EXPECT_FALSE(events[0].requested || events[1].requested);

    // Requests without a chosen one, without its app, or with a bad time.
    Record noChoice = request(eight);
    noChoice.erase("WakeRequestChosen");
    Record noApp = request(eight);
    noApp["WakeRequestChosen"] = "1";
    noApp.erase("WakeAppName1");
    Record badTime = request(eight);
    badTime["WakeTime2"] = "2024-03-05T08:00:00";
    for (const auto& r : {noChoice, noApp, badTime})
        EXPECT_FALSE(PowerLog::events({r, record(eight, "DarkWake", "x")})[0].requested);
    // A later request replaces an earlier one; a request without a match is replaced by none.
    events = PowerLog::events({request(eight), noApp, record(eight, "DarkWake", "x")});
    EXPECT_FALSE(events[0].requested);
}

TEST(PowerLog, WakeCauses) {
    struct Case {
        Kind kind;
        const char* reason;
        bool requested;
        WakeCause cause;
    };
    const Case cases[] = {
        {Kind::wake, "EC.LidOpen/Lid Open", true, WakeCause::person()},
        {Kind::darkWake, "EC.LidOpen/Lid Open", true, WakeCause::scheduled("backupd")},
        {Kind::darkWake, "LID", false, WakeCause::person()},
        {Kind::wake, "power button", false, WakeCause::person()},
        {Kind::darkWake, "MAINTENANCE", false, WakeCause::scheduled()},
        {Kind::darkWake, "RTC alarm", false, WakeCause::scheduled()},
        {Kind::darkWake, "XHC1", false, WakeCause::usb()},
        {Kind::darkWake, "wlan", false, WakeCause::network()},
        {Kind::darkWake, "bluetooth keyboard", false, WakeCause::person()}, // person words come first
        {Kind::darkWake, "ACAttach", false, WakeCause::powerAdapter()},
        {Kind::wake, "", false, WakeCause::unknown()},
        {Kind::wake, "System returned from sleep state.", false, WakeCause::unknown()},
    };
    for (const auto& c : cases) {
        PowerEvent e{Date{0}, c.kind, c.reason, std::nullopt, std::nullopt, std::nullopt};
        if (c.requested) e.requested = WakeRequest{"backupd", "Maintenance", std::nullopt, std::nullopt};
        EXPECT_EQ(e.cause(), c.cause) << c.reason;
    }
}

TEST(PowerLog, WakeCauseKeysRoundTrip) {
    const std::vector<std::pair<WakeCause, std::string>> cases = {
        {WakeCause::scheduled(), "scheduled"},     {WakeCause::scheduled("backupd"), "scheduled:backupd"},
        {WakeCause::scheduled(""), "scheduled:"},  {WakeCause::person(), "person"},
        {WakeCause::network(), "network"},         {WakeCause::usb(), "usb"},
        {WakeCause::powerAdapter(), "adapter"},    {WakeCause::unknown(), "unknown"},
    };
    for (const auto& [cause, key] : cases) {
        EXPECT_EQ(cause.key(), key);
        EXPECT_EQ(WakeCause::fromKey(key), cause) << key;
    }
    EXPECT_EQ(WakeCause::fromKey("Person"), WakeCause::unknown());
    EXPECT_EQ(WakeCause::fromKey("powerAdapter"), WakeCause::unknown());
    EXPECT_NE(WakeCause::scheduled(), WakeCause::scheduled(""));
    EXPECT_NE(std::hash<WakeCause>()(WakeCause::scheduled("a")), std::hash<WakeCause>()(WakeCause::scheduled("b")));
}

// ---- sessions ------------------------------------------------------------------

PowerEvent event(double hours, Kind kind, std::optional<std::int64_t> charge = std::nullopt,
                 std::optional<bool> onBattery = std::nullopt, std::string reason = "") {
    return PowerEvent{Date{hours * 3600}, kind, std::move(reason), charge, onBattery, std::nullopt};
}

TEST(SleepSession, ANightWithDarkWakes) {
    // 22:00 sleep, dark wakes at 01:00 and 03:00 with sleeps 2 and 5 minutes later, wake at 07:00.
    auto sessions = PowerLog::sessions({
        event(22, Kind::sleep, 80, true, "Idle Sleep"),
        event(25, Kind::darkWake, std::nullopt, std::nullopt, "wlan"),
        event(25 + 2.0 / 60, Kind::sleep),
        event(27, Kind::darkWake, std::nullopt, std::nullopt, "rtc"),
        event(27 + 5.0 / 60, Kind::sleep),
        event(31, Kind::wake, 74, true, "lid"),
    });
    ASSERT_EQ(sessions.size(), 1u);
    const SleepSession& s = sessions[0];
    EXPECT_EQ(s.start, Date{22 * 3600});
    EXPECT_EQ(s.reason, "Idle Sleep");
    EXPECT_EQ(s.darkWakes.size(), 2u);
    EXPECT_NEAR(s.awake, 420, 1e-6);
    EXPECT_EQ(s.duration(), 32400);
    EXPECT_EQ(s.chargeBefore, 80);
    EXPECT_EQ(s.chargeAfter, 74);
    EXPECT_EQ(s.chargeLost(), 6);
    ASSERT_TRUE(s.wake);
    EXPECT_EQ(s.wake->reason, "lid");
}

TEST(SleepSession, DarkWakeTimeAndStrayEvents) {
    // A wake and a dark wake before any sleep are ignored; two sleeps open one
    // session; two dark wakes count only from the second; the last dark wake
    // runs until the wake.
    auto sessions = PowerLog::sessions({
        event(0, Kind::wake),
        event(0.5, Kind::darkWake),
        event(1, Kind::sleep),
        event(1.5, Kind::sleep),
        event(2, Kind::darkWake),
        event(3, Kind::darkWake),
        event(3.5, Kind::sleep),
        event(4, Kind::darkWake),
        event(4.25, Kind::wake),
        event(5, Kind::sleep, 50, false),
    });
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].start, Date{3600});
    EXPECT_EQ(sessions[0].darkWakes.size(), 3u);
    EXPECT_NEAR(sessions[0].awake, 0.5 * 3600 + 0.25 * 3600, 1e-6);
    // The last sleep has not ended.
    EXPECT_FALSE(sessions[1].end);
    EXPECT_FALSE(sessions[1].duration());
    EXPECT_FALSE(sessions[1].chargeLost());
    EXPECT_FALSE(sessions[1].onBattery);
}

TEST(SleepSession, ChargeLostOnlyOnBatteryThroughout) {
    auto lost = [](std::optional<std::int64_t> before, std::optional<bool> sleepOnBattery,
                   std::optional<std::int64_t> after, std::optional<bool> wakeOnBattery) {
        return PowerLog::sessions({event(0, Kind::sleep, before, sleepOnBattery),
                                   event(1, Kind::wake, after, wakeOnBattery)})[0]
            .chargeLost();
    };
    EXPECT_EQ(lost(50, true, 60, true), 0); // charged while asleep
    EXPECT_EQ(lost(50, true, 40, true), 10);
    EXPECT_FALSE(lost(50, false, 40, true));
    EXPECT_FALSE(lost(50, std::nullopt, 40, true));
    EXPECT_FALSE(lost(50, true, 40, std::nullopt));
    EXPECT_FALSE(lost(50, true, 40, false));
    EXPECT_FALSE(lost(std::nullopt, true, 40, true));
    // Charges from a broken log cannot overflow the difference.
    EXPECT_EQ(lost(INT64_MAX, true, -5, true), INT64_MAX);
    EXPECT_EQ(lost(INT64_MIN, true, 5, true), 0);
}

TEST(SleepSession, DarkWakeCausesByCount) {
    auto causes = [](std::vector<const char*> reasons) {
        SleepSession s(Date{0}, "", std::nullopt, false);
        for (const char* r : reasons) s.darkWakes.push_back(event(1, Kind::darkWake, std::nullopt, std::nullopt, r));
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& [cause, count] : s.darkWakeCauses()) out.emplace_back(cause.key(), count);
        return out;
    };
    using Counts = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(causes({"wlan", "lid", "wlan"}), (Counts{{"network", 2}, {"person", 1}}));
    EXPECT_EQ(causes({"wlan", "lid", "lid", "wlan"}), (Counts{{"network", 2}, {"person", 2}}));
    EXPECT_EQ(causes({"wlan", "lid", "lid", "wlan", "lid"}), (Counts{{"person", 3}, {"network", 2}}));
    EXPECT_TRUE(causes({}).empty());
}

// ---- the recorded night, end to end ------------------------------------------------

std::vector<Record> nightRecords() {
    auto entries = shim::parseJournalExport(test::readFile(test::fixturePath("powerlog/night.export")));
    std::vector<Record> records;
    for (const auto& r : shim::powerLogRecords(entries, 0, ~0ULL)) records.emplace_back(r.begin(), r.end());
    return records;
}

TEST(PowerLog, RecordedNightGivesItsSessionsAndCauses) {
    auto events = PowerLog::events(nightRecords());
    ASSERT_EQ(events.size(), 10u);
    auto sessions = PowerLog::sessions(events);
    ASSERT_EQ(sessions.size(), 3u);

    // The night: suspended at 22:00:02, woken twice in the dark by the alarm
    // (up 5 s and 4 s), hibernated, woken at 07:00 by opening the lid.
    const SleepSession& night = sessions[0];
    EXPECT_EQ(night.start, Date::fromUnix(evening + 2));
    EXPECT_EQ(night.reason, "suspend");
    EXPECT_EQ(night.end, Date::fromUnix(evening + 9 * 3600));
    EXPECT_EQ(night.duration(), 9 * 3600 - 2);
    ASSERT_EQ(night.darkWakes.size(), 2u);
    EXPECT_EQ(night.awake, 9);
    ASSERT_EQ(night.darkWakeCauses().size(), 1u);
    EXPECT_EQ(night.darkWakeCauses()[0].first, WakeCause::scheduled());
    EXPECT_EQ(night.darkWakeCauses()[0].second, 2);
    ASSERT_TRUE(night.wake);
    EXPECT_EQ(night.wake->reason, "lid opened");
    EXPECT_EQ(night.wake->cause(), WakeCause::person());
    EXPECT_FALSE(night.chargeLost()); // the journal records no charge

    // The afternoon nap, ended by the power key.
    EXPECT_EQ(sessions[1].reason, "suspend");
    EXPECT_NEAR(*sessions[1].duration(), 15 * 60 + 0.3, 1e-6);
    EXPECT_EQ(sessions[1].wake->cause(), WakeCause::person());

    // A sleep that failed at once.
    EXPECT_EQ(sessions[2].duration(), 1);
    EXPECT_EQ(sessions[2].wake->cause(), WakeCause::unknown());
    EXPECT_TRUE(sessions[2].darkWakes.empty());
}

// ---- reading the journal through the shim ------------------------------------------

bool writeJournal(const std::filesystem::path& folder) {
    const char* remote = "/lib/systemd/systemd-journal-remote";
    if (!std::filesystem::exists(remote)) return false;
    return runTool(remote, {"-o", (folder / "night.journal").string(),
                            test::fixturePath("powerlog/night.export").string()})
        .has_value();
}

TEST(PowerLog, ReadsTheDaysOfTheSpanFromTheJournal) {
    UTCDays utc;
    test::TempDir dir;
    if (!writeJournal(dir.path())) GTEST_SKIP() << "systemd-journal-remote is not installed";
    const std::string folder = dir.path().string();

    // 21:00 to 23:00 on the 4th: that day only, which holds the first sleep.
    auto first = PowerLog::records(FileSystemRoot(), Date::fromUnix(evening - 3600), Date::fromUnix(evening + 3600), folder);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].at("com.apple.iokit.domain"), "Sleep");

    // From 23:00 on the 4th to 02:00 on the 5th: all of the 5th, including
    // what came after 02:00.
    auto events = PowerLog::read(FileSystemRoot(), Date::fromUnix(evening + 3600), Date::fromUnix(evening + 4 * 3600), folder);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 9u);
    EXPECT_EQ((*events)[0].kind, Kind::darkWake);
    EXPECT_EQ(events->back().date, Date::fromUnix(evening + 20 * 3600 + 1));

    // A span ending before its first day begins reads nothing.
    EXPECT_FALSE(PowerLog::records(FileSystemRoot(), Date::fromUnix(evening + 2 * 86400), Date::fromUnix(evening), folder));
    // A folder that cannot be opened is no log at all; an empty one is an empty log.
    EXPECT_FALSE(PowerLog::read(FileSystemRoot(), Date::fromUnix(0), Date::fromUnix(evening), folder + "/missing"));
    test::TempDir empty;
    auto none = PowerLog::read(FileSystemRoot(), Date::fromUnix(0), Date::fromUnix(evening), empty.path().string());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(PowerLog, ThisMachinesJournalReadsWithoutFailing) {
    // The machine's journal opens even when it holds no files yet.
    auto events = PowerLog::read(FileSystemRoot(), Date::now().adding(-7 * 86400), Date::now());
    ASSERT_TRUE(events);
    for (const auto& session : PowerLog::sessions(*events)) EXPECT_GE(session.awake, 0);
}

} // namespace
} // namespace tavrick
