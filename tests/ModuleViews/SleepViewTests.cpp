/*
 * Checks the texts of the sleep screens against a fixed moment, so that clock times and weekdays
 * come out the same on each run. Small builders place sessions, dark wakes and blockers a number
 * of hours before that moment. SleepSummaryModel turns one session into its lines, while
 * SleepViewModel combines the current blockers with the list of sessions and cuts both to the
 * limits it is given. It reads the sessions through a pointer, so each test keeps its vector alive
 * while it calls make.
 */
#include "../Components/PinnedLocale.h"

#include "ModuleViews/Sleep/SleepSummaryModel.h"
#include "ModuleViews/Sleep/SleepViewModel.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// A Saturday, 06:13:20 UTC.
const Date sleepNow{800000000};
// Fractions count: 1.5 is 90 minutes before sleepNow. Whole hours keep the minutes, so 5 gives
// 01:13:20.
Date hoursAgo(double hours) { return sleepNow.adding(-hours * 3600); }

// Both times are hours before sleepNow, so the start is the larger number. Without an end the
// session is still open. It begins on battery at 80 percent, which the battery line is later
// worked out from.
SleepSession session(double start, std::optional<double> end, std::string reason = "Idle Sleep") {
    SleepSession s(hoursAgo(start), std::move(reason), 80, true);
    if (end) s.end = hoursAgo(*end);
    return s;
}

// Leaves the charge unset; a request, if given, names the process that asked for the wake.
PowerEvent darkWake(double hours, std::string reason, std::optional<WakeRequest> request = std::nullopt) {
    return {hoursAgo(hours), PowerEvent::Kind::darkWake, std::move(reason), std::nullopt, true, std::move(request)};
}

struct SleepViewTest : ::testing::Test {
    test::PinnedLocale locale{test::english24};
};

TEST_F(SleepViewTest, SpanIsATimeTodayAndAWeekdayBefore) {
    // Started yesterday at 23:40, ended today at 05:05.
    SleepSession overnight(sleepNow.adding(-(22400 + 1200)), "Idle Sleep", 80, true);
    // sleepNow is 22400 seconds after midnight, so this is 22400 − 18000 − 300 = 4100 seconds
    // earlier, 05:05. The start lies 1200 seconds before midnight.
    overnight.end = sleepNow.adding(-(22400 - 5 * 3600 - 300));
    EXPECT_EQ(sleepSpanText(overnight, sleepNow), "Fri 23:40 – 05:05");
    auto today = session(5, 2);
    EXPECT_EQ(sleepSpanText(today, sleepNow), "01:13 – 04:13");
    auto open = session(2, std::nullopt);
    // An open sleep shows its start alone, and with the weekday even when that is today.
    EXPECT_EQ(sleepSpanText(open, sleepNow), "Sat 04:13");
    // Midnight lies between the two: seven hours back is Friday 23:13, six hours back is Saturday
    // 00:13.
    EXPECT_FALSE(sameLocalDay(hoursAgo(7), sleepNow));
    EXPECT_TRUE(sameLocalDay(hoursAgo(6), sleepNow));
}

TEST_F(SleepViewTest, SleepSummaryLines) {
    auto s = session(5, 2, "Clamshell Sleep");
    // The session began at 80 percent, so 77 gives the 3% lost.
    s.chargeAfter = 77;
    s.wake = PowerEvent{hoursAgo(2), PowerEvent::Kind::wake, "lid open", 77, true, std::nullopt};
    auto model = SleepSummaryModel::make(s, std::nullopt, sleepNow);
    // With no title passed in, the time span is the heading. When a title is given further down,
    // the span moves to the trailing text.
    EXPECT_EQ(model.heading.title, "01:13 – 04:13");
    EXPECT_FALSE(model.heading.trailing);
    EXPECT_EQ(model.sleepLine, "Slept 3h 0m, after the lid closed");
    EXPECT_EQ(model.darkWakeLine, "Never woke in the dark");
    EXPECT_EQ(model.batteryLine, "Lost 3% of the battery, woken by you");
    EXPECT_TRUE(model.toolTip.isEmpty());

    // Fourteen wakes over five causes: only the three most frequent.
    const char* reasons[] = {"rtc", "rtc", "rtc", "rtc", "rtc", "wlan", "wlan", "wlan", "wlan", "usb xhc", "usb xhc",
                             "usb xhc", "acattach", "mystery"};
    // The wakes run from 4.5 to 3.2 hours ago, oldest first and all inside the sleep. The causes
    // occur 5, 4, 3, 1 and 1 times, so the last two drop out of the line but still count toward
    // the 14.
    for (int i = 0; i < 14; ++i) s.darkWakes.push_back(darkWake(4.5 - i * 0.1, reasons[i]));
    // In seconds, like the 20 further down.
    s.awake = 29 * 60;
    model = SleepSummaryModel::make(s, QStringLiteral("Last Sleep"), sleepNow);
    EXPECT_EQ(model.heading.title, "Last Sleep");
    EXPECT_EQ(model.heading.trailing, "01:13 – 04:13");
    EXPECT_EQ(model.darkWakeLine,
              "Woke 14 times in the dark, up 29m: a timer 5, the network or Bluetooth 4, a USB device 3");
    // Thirteen breaks make fourteen lines: unlike the summary line, the tooltip lists every wake.
    EXPECT_EQ(model.toolTip.count('\n'), 13);

    // One short wake counts as a minute; its tooltip names the request's type without info.
    auto one = session(5, 2);
    // Off battery the line leaves out the charge and keeps just who woke the computer.
    one.onBattery = false;
    // The request outranks the reason: \"rtc\" alone would read as a timer, but the requesting
    // process gives Time Machine.
    one.darkWakes = {darkWake(3, "rtc", WakeRequest{"backupd", "wake", std::nullopt, std::nullopt})};
    one.awake = 20;
    one.wake = PowerEvent{hoursAgo(2), PowerEvent::Kind::wake, "lid", std::nullopt, false, std::nullopt};
    model = SleepSummaryModel::make(one, std::nullopt, sleepNow);
    EXPECT_EQ(model.darkWakeLine, "Woke once in the dark, up 1m: Time Machine 1");
    EXPECT_EQ(model.toolTip, "03:13 backupd wake");
    EXPECT_EQ(model.batteryLine, "Woken by you");

    // With neither a battery loss nor a wake event to report, the line is empty.
    auto quiet = session(5, 2);
    quiet.onBattery = false;
    EXPECT_EQ(SleepSummaryModel::make(quiet, std::nullopt, sleepNow).batteryLine, "");
}

SystemReading withBlockers(int count) {
    SystemReading reading(sleepNow, 2);
    // Starts with an empty list, since the field is optional and push_back needs a vector to be
    // there.
    reading.blockers = std::vector<SleepBlocker>{};
    // The first blocker has no reason and the second alone has a start time, so that one list
    // covers both tooltip forms and both age cases.
    for (int i = 0; i < count; ++i)
        reading.blockers->push_back({std::to_string(i), i, "proc" + std::to_string(i), "App " + std::to_string(i),
                                     std::nullopt, SleepBlocker::Kind::idle, i == 0 ? "" : "busy",
                                     i == 1 ? std::optional(hoursAgo(1.5)) : std::nullopt});
    return reading;
}

TEST_F(SleepViewTest, BlockersRowsAndTheLineForMore) {
    std::vector<SleepSession> none;
    // The first flag says whether the journal can be read, the second whether reading it has
    // finished; the last test turns each off in turn.
    const SleepViewModel::Sleeps history{&none, true, true};
    // The two numbers before the date limit the blocker rows and the sleeps. Seven blockers
    // against a limit of six leave one for the closing line; exactly six leave none.
    auto model = SleepViewModel::make(withBlockers(7), history, false, 6, 12, sleepNow);
    EXPECT_EQ(model.rows.size(), 6u);
    EXPECT_EQ(model.more, "and 1 more");
    EXPECT_EQ(model.rows[0].kind, "Awake");
    EXPECT_EQ(model.rows[0].toolTip, "Keeps the computer awake: proc0");
    EXPECT_EQ(model.rows[1].toolTip, "Keeps the computer awake: proc1, “busy”");
    EXPECT_EQ(model.rows[1].age, "1h 30m");
    EXPECT_FALSE(model.rows[0].age);
    EXPECT_FALSE(SleepViewModel::make(withBlockers(6), history, false, 6, 12, sleepNow).more);
    EXPECT_TRUE(SleepViewModel::make(std::nullopt, history, false, 3, 1, sleepNow).rows.empty());

    // Names from any process are cleaned of controls and overrides.
    SystemReading hostile(sleepNow, 2);
    // The escape in the app name ends at 07 because p is not a hex digit, so the text is A, a
    // control character, then pp. Angle brackets in the reason are kept as plain characters.
    hostile.blockers = std::vector<SleepBlocker>{{"x", 1, "p\u202E\n", "A\x07pp", std::nullopt,
                                                  SleepBlocker::Kind::system, "<b>why</b>\n", std::nullopt}};
    model = SleepViewModel::make(hostile, history, false, 3, 1, sleepNow);
    EXPECT_EQ(model.rows[0].app, "App");
    EXPECT_EQ(model.rows[0].toolTip, "Keeps the computer from sleeping: p, “<b>why</b>”");
}

TEST_F(SleepViewTest, ListedSleepsAndTheEmptyStates) {
    std::vector<SleepSession> sessions;
    // Fifteen finished sleeps, oldest first: the first began 46 hours ago and the last, at index
    // 14, ended three hours ago. The open one added next is the newest of all, yet must not be
    // listed.
    for (int i = 15; i > 0; --i) sessions.push_back(session(i * 3 + 1, i * 3));
    sessions.push_back(session(0.5, std::nullopt));
    const SleepViewModel::Sleeps history{&sessions, true, true};
    auto page = SleepViewModel::make(std::nullopt, history, false, 6, 12, sleepNow);
    ASSERT_EQ(page.sleeps.size(), 12u);
    EXPECT_FALSE(page.sleeps[0].heading.trailing);
    EXPECT_EQ(page.sleeps[0].heading.title, sleepSpanText(sessions[14], sleepNow)) << "newest finished first";
    EXPECT_FALSE(page.sleepsTitle);

    auto menu = SleepViewModel::make(std::nullopt, history, false, 3, 1, sleepNow);
    ASSERT_EQ(menu.sleeps.size(), 1u);
    // A limit of one changes the form: the single sleep is titled, where the longer list shows
    // bare spans.
    EXPECT_EQ(menu.sleeps[0].heading.title, "Last Sleep");

    // The flag set here drops the sleeps and also their title and empty text, so the whole section
    // disappears.
    auto remote = SleepViewModel::make(std::nullopt, history, true, 3, 1, sleepNow);
    EXPECT_TRUE(remote.sleeps.empty());
    EXPECT_FALSE(remote.sleepsTitle);
    EXPECT_FALSE(remote.sleepsEmptyText);

    // An open sleep alone counts as no sleep, which brings up the title and a text saying why the
    // list is empty.
    std::vector<SleepSession> unfinished{session(2, std::nullopt)};
    auto empty = SleepViewModel::make(std::nullopt, {&unfinished, true, true}, false, 3, 1, sleepNow);
    EXPECT_EQ(empty.sleepsTitle->title, "Last Sleep");
    EXPECT_EQ(empty.sleepsEmptyText, "No sleep in the last two days");
    // Journal access is judged before the sessions: the same vector now gives a different
    // explanation.
    EXPECT_EQ(SleepViewModel::make(std::nullopt, {&unfinished, false, true}, false, 6, 12, sleepNow).sleepsEmptyText,
              "The journal, where sleeps are logged, is readable only to the systemd-journal, adm and wheel groups");
    EXPECT_EQ(SleepViewModel::make(std::nullopt, {&unfinished, true, false}, false, 6, 12, sleepNow).sleepsTitle->title,
              "Sleeps");
    EXPECT_EQ(SleepViewModel::make(std::nullopt, {&unfinished, true, false}, false, 6, 12, sleepNow).sleepsEmptyText,
              "Reading the journal…");
}

} // namespace
} // namespace tavrick
