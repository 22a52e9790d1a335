/*
 * Checks the weekly summary from the moment it falls due to the page a click on it opens. The
 * fixture's tests drive one notifier with a hand-set clock and hand-fired delays, and its
 * callbacks record the weeks and sentences they receive. A test sets the clock and settings, runs
 * a check and reads those records. The marker of the last week sent stays in the settings between
 * checks, so the order of steps within a test matters. The later tests build summaries by hand to
 * pin their wording, and the last one sends a notice over a private D-Bus session.
 */
#include "App/Alerts/AlertKind.h"
#include "Entry/AppDelegate.h"
#include "App/Monitor/Monitor.h"
#include "App/Notifications/DesktopNotifications.h"
#include "App/Notifications/NotificationPoster.h"
#include "App/Settings/SettingsStore.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/WeekSentences.h"
#include "Dashboard/WeeklySummaryNotifier.h"
#include "History/HistoryArchive.h"
#include "TestSupport.h"

#include "../Alerts/FakeNotificationServer.h"
#include "DashboardTestSupport.h"
#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>

namespace tavrick {
namespace {

using test::local;

// The bounds one call of the summarising callback was given. The end is the following Monday's
// midnight, so one week's end is the next week's start.
struct Summarised {
    Date from;
    Date to;
};

// Members are destroyed in reverse order, so the notifier goes before the settings, clock and
// records that its callbacks reach through this fixture.
struct Weekly : ::testing::Test {
    // A locale whose weeks begin on Sunday: the summary's still begin on Monday.
    test::CalendarScope scope{"en_US", "Europe/Berlin"};
    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    std::shared_ptr<HistoryArchive> archive = std::make_shared<HistoryArchive>(dir.path() / "History");
    // Read at each call of the archive callback, so a test can take the archive away and give it
    // back while the notifier lives.
    bool hasArchive = true;
    // The Sunday evening before Monday 9 March 2026, 13 hours short of nine o'clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 8, 20));
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>();
    std::vector<Summarised> summarised;
    std::vector<QStringList> posted;
    std::unique_ptr<WeeklySummaryNotifier> notifier;

    void SetUp() override {
        WeeklySummaryNotifier::Environment environment;
        environment.clock = clock;
        environment.settings = &settings;
        environment.archive = [this] { return hasArchive ? archive : nullptr; };
        environment.delays = delays;
        // Answers before it returns, so a check that sends has its week and sentences recorded by
        // the time it comes back.
        environment.summarize = [this](std::shared_ptr<HistoryArchive>, Date from, Date to, const std::string&,
                                       std::stop_token, std::function<void(WeekSummary)> done) {
            summarised.push_back({from, to});
            WeekSummary summary;
            // A full week of minutes: 7 * 24 * 60 = 10080.
            summary.minutes = 10080;
            summary.sleeps = 3;
            summary.asleep = 20 * 3600;
            done(summary);
        };
        environment.post = [this](const WeekSummary&, const QStringList& sentences) { posted.push_back(sentences); };
        notifier = std::make_unique<WeeklySummaryNotifier>(environment);
    }
};

// The refusals come first: once a week is sent its marker is stored, and a later refusal could be
// due to that alone.
TEST_F(Weekly, DueFromMondayNineOnceAWeek) {
    clock->setNow(local(2026, 3, 9, 10));
    EXPECT_FALSE(notifier->check());  // off by default
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);
    hasArchive = false;
    EXPECT_FALSE(notifier->check());
    // Without an archive no marker may be written, or the week would count as sent and be lost
    // when the archive is back.
    EXPECT_FALSE(settings.contains(WeeklySummaryNotifier::sentKey));
    hasArchive = true;

    // One second short of nine is refused and nine itself is accepted.
    clock->setNow(local(2026, 3, 9, 8, 59, 59));
    EXPECT_FALSE(notifier->check());
    clock->setNow(local(2026, 3, 9, 9));
    EXPECT_TRUE(notifier->check());
    ASSERT_EQ(summarised.size(), 1u);
    // The week ends at Monday's midnight, not at the time of the check.
    EXPECT_EQ(summarised[0].from, local(2026, 3, 2));
    EXPECT_EQ(summarised[0].to, local(2026, 3, 9));
    // The marker is the end of the week sent, Monday 00:00 local time in Unix seconds, whatever
    // the hour of the check.
    EXPECT_EQ(settings.number(WeeklySummaryNotifier::sentKey, 0), local(2026, 3, 9).unixSeconds());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], QStringList{QStringLiteral("The computer slept 20h 0m.")});

    // Later that week: sent already. Thursday of the next week: due again.
    clock->setNow(local(2026, 3, 12, 9));
    EXPECT_FALSE(notifier->check());
    clock->setNow(local(2026, 3, 19, 15));
    EXPECT_TRUE(notifier->check());
    // A late check still sums up the last whole week, here 9 to 16 March, and leaves out the days
    // since Monday.
    EXPECT_EQ(summarised.back().from, local(2026, 3, 9));
}

TEST_F(Weekly, AWeekAsleepCountsOnTheBootClock) {
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);
    // On Sunday 8 March the latest Monday is still 2 March, so this marker means nothing is due
    // when the notifier starts.
    settings.setNumber(WeeklySummaryNotifier::sentKey, local(2026, 3, 2).unixSeconds());
    notifier->start();
    // A second start must not add a second wait: one pending delay is expected below.
    notifier->start();
    EXPECT_TRUE(summarised.empty());
    ASSERT_EQ(delays->pending().size(), 1u);
    EXPECT_EQ(delays->pending()[0]->seconds, WeeklySummaryNotifier::checkInterval);
    // Asleep from Sunday evening through the next Monday morning: the hour's
    // wait on the boot-time clock ends at the wake.
    clock->advance(7 * 86400 + 16 * 3600);
    // Sunday 8 March 20:00 plus 7 days and 16 hours is Monday 16 March 12:00. Firing the delay
    // runs the check at that time.
    ASSERT_TRUE(delays->fire());
    // Two Mondays passed during the sleep, yet one summary goes out, for the latest whole week.
    // The week of 2 to 9 March is passed over.
    ASSERT_EQ(summarised.size(), 1u);
    EXPECT_EQ(summarised[0].from, local(2026, 3, 9));
    EXPECT_EQ(summarised[0].to, local(2026, 3, 16));
    // The check that sent has set the next wait, so the hourly round goes on.
    EXPECT_EQ(delays->pending().size(), 1u);
}

TEST_F(Weekly, AMarkerAheadOfNowOrNoNumberCountsAsNone) {
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);
    clock->setNow(local(2026, 3, 10, 12));
    // If believed, a marker of January 2027 would hold back the summaries until then, as after a
    // clock that once ran ahead.
    settings.setNumber(WeeklySummaryNotifier::sentKey, local(2027, 1, 4).unixSeconds());
    EXPECT_TRUE(notifier->check());
    // The sending replaces the bad marker with this Monday's, so the next check compares with a
    // date that has passed.
    EXPECT_EQ(settings.number(WeeklySummaryNotifier::sentKey, 0), local(2026, 3, 9).unixSeconds());
}

// The check a new time zone brings: Monday 09:00 and the week summed up are
// those of the zone the machine is in now.
TEST_F(Weekly, ANewTimeZoneMovesMondayNineAndTheWeek) {
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);
    settings.setNumber(WeeklySummaryNotifier::sentKey, local(2026, 3, 2).unixSeconds());
    // 08:30 on Monday in Berlin is 16:30 in Tokyo.
    clock->setNow(local(2026, 3, 9, 8, 30));
    EXPECT_FALSE(notifier->check());
    test::CalendarScope tokyo{"en_US", "Asia/Tokyo"};
    // The clock has not moved since the refusal above, so the zone alone makes the week due.
    EXPECT_TRUE(notifier->check());
    ASSERT_EQ(summarised.size(), 1u);
    EXPECT_EQ(summarised[0].from, local(2026, 3, 2));
    EXPECT_EQ(summarised[0].to, local(2026, 3, 9));
    EXPECT_EQ(settings.number(WeeklySummaryNotifier::sentKey, 0), local(2026, 3, 9).unixSeconds());
}

// A journey across zones around Monday 09:00: each week goes out once, in
// whatever zone the machine is when it falls due, and never again after a
// move puts this Monday's midnight later than the one it was sent in.
TEST_F(Weekly, AMoveOfZoneNeverSendsTheSameWeekTwice) {
    using test::utc;
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);
    // One check: the zone it is made in and its instant, given in UTC so that a change of zone
    // leaves it where it is.
    struct Step {
        const char* zone;
        Date at;
        // The week summed up when one is sent: its start and end.
        std::optional<std::pair<Date, Date>> sends;
    };
    // The steps share the stored marker, so what one step sends decides what the later ones may
    // send.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Tokyo is UTC+9, Berlin UTC+1 and New York UTC-4 that week.
    const auto tokyoWeek = std::make_pair(utc(2026, 3, 1, 15), utc(2026, 3, 8, 15));
    // Berlin's Monday begins at 23:00 UTC on Sunday, 8 hours after Tokyo's.
    const auto berlinWeek = std::make_pair(utc(2026, 3, 1, 23), utc(2026, 3, 8, 23));
    const auto nextBerlinWeek = std::make_pair(utc(2026, 3, 8, 23), utc(2026, 3, 15, 23));
    const auto nextNewYorkWeek = std::make_pair(utc(2026, 3, 9, 4), utc(2026, 3, 16, 4));
    // In the first case Tokyo sends at 10:00 its time and the marker is 8 March 15:00 UTC.
    // Berlin's Monday begins at 23:00 UTC, 8 hours past that marker, so merely asking whether the
    // marker is older than this Monday would send the week again. At 08:00 UTC on 16 March it is
    // nine in Berlin and the next week goes out.
    const Case cases[] = {
        {"west, past Monday nine in both zones",
         {{"Asia/Tokyo", utc(2026, 3, 9, 1), tokyoWeek},
          {"Europe/Berlin", utc(2026, 3, 9, 9), std::nullopt},
          {"Europe/Berlin", utc(2026, 3, 12, 9), std::nullopt},
          {"Europe/Berlin", utc(2026, 3, 16, 8), nextBerlinWeek}}},
        {"west, to Monday nine once more in the new zone",
         {{"Europe/Berlin", utc(2026, 3, 9, 8, 30), berlinWeek},
          {"America/New_York", utc(2026, 3, 9, 8, 30), std::nullopt},
          {"America/New_York", utc(2026, 3, 9, 13), std::nullopt},
          {"America/New_York", utc(2026, 3, 16, 13), nextNewYorkWeek}}},
        {"east, after it was sent",
         {{"America/New_York", utc(2026, 3, 9, 13, 30), std::make_pair(utc(2026, 3, 2, 4), utc(2026, 3, 9, 4))},
          {"Europe/Berlin", utc(2026, 3, 9, 13, 30), std::nullopt},
          {"Europe/Berlin", utc(2026, 3, 16, 8), nextBerlinWeek}}},
        {"east before nine, there past it, then back west",
         {{"America/New_York", utc(2026, 3, 9, 8), std::nullopt},
          {"Europe/Berlin", utc(2026, 3, 9, 8), berlinWeek},
          {"America/New_York", utc(2026, 3, 9, 13), std::nullopt}}},
    };
    // One notifier and one settings store serve these cases, so the marker is put back to an old
    // Monday before each. Otherwise the week sent in one case would be refused in the next.
    for (const Case& c : cases) {
        // What an older run stored: the start of a week long gone.
        settings.setNumber(WeeklySummaryNotifier::sentKey, utc(2026, 1, 5).unixSeconds());
        summarised.clear();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Lives for one step, so a zone is given up before the next one is set.
            test::CalendarScope zone{"en_US", step.zone};
            clock->setNow(step.at);
            const std::size_t before = summarised.size();
            EXPECT_EQ(notifier->check(), step.sends.has_value()) << c.name << ", step " << i;
            if (!step.sends) continue;
            // Stops the test before back() is read, which is undefined on an empty vector.
            ASSERT_EQ(summarised.size(), before + 1) << c.name << ", step " << i;
            EXPECT_EQ(summarised.back().from, step.sends->first) << c.name << ", step " << i;
            EXPECT_EQ(summarised.back().to, step.sends->second) << c.name << ", step " << i;
        }
    }
}

TEST(WeeklySummaryBody, KeepsItsSentencesInOrder) {
    test::CalendarScope scope("en_US", "UTC");
    WeekSummary summary;
    // An empty summary gives no sentences, rather than some that report zeros.
    EXPECT_TRUE(WeekSentences::weeklySummaryBody(summary).isEmpty());
    summary.sleeps = 2;
    summary.asleep = 3600 * 10;
    EXPECT_EQ(WeekSentences::weeklySummaryBody(summary), QStringList{QStringLiteral("The computer slept 10h 0m.")});
    // An average of 0.8 cores names the app without a figure, while 1.0 below gives one. The CPU
    // sentence also goes ahead of the sleep sentence, though the sleep was set first.
    summary.busiest[CulpritKind::cpu] = {{"Compiler", 0.8}};
    EXPECT_EQ(WeekSentences::weeklySummaryBody(summary).front(), QStringLiteral("Compiler used the most CPU."));
    summary.busiest[CulpritKind::cpu] = {{"Compiler", 1.0}};
    EXPECT_EQ(WeekSentences::weeklySummaryBody(summary).front(),
              QStringLiteral("Compiler used the most CPU, 1.0 cores on average."));
    // More cores than any machine has is a broken figure: no number is told.
    summary.busiest[CulpritKind::cpu] = {{"Compiler", 1e17}};
    EXPECT_EQ(WeekSentences::weeklySummaryBody(summary).front(), QStringLiteral("Compiler used the most CPU."));
    summary.busiest[CulpritKind::cpu] = {{"Compiler", 1.0}};
    summary.outages = 1;
    summary.offline = 300;
    summary.slowed = 600;
    const QStringList all = WeekSentences::weeklySummaryBody(summary);
    // Asserted because the indexing below needs it. The 300 seconds offline read as 5m and the 600
    // slowed as 10m.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[1], QStringLiteral("The connection dropped once, 5m in all."));
    EXPECT_EQ(all[2], QStringLiteral("Linux slowed the chip to cool it for 10m."));
}

TEST(WeekSentencesText, SleepHeatDiskAndApps) {
    test::CalendarScope scope("en_US", "UTC");
    WeekSummary summary;
    EXPECT_EQ(WeekSentences::sleep(summary), QStringList{QStringLiteral("It didn't sleep, or the sleeps weren't recorded.")});
    summary.sleeps = 1;
    summary.asleep = 7200;
    // 4 + 2 + 1 makes the 7 wakes told below. A count of one is not written out as a number in
    // brackets.
    summary.wakeCauses = {{"network", 4}, {"rtc", 2}, {"usb", 1}};
    const QStringList sleep = WeekSentences::sleep(summary);
    ASSERT_EQ(sleep.size(), 2);
    EXPECT_EQ(sleep[0], QStringLiteral("Slept 2h 0m, once."));
    EXPECT_TRUE(sleep[1].startsWith(QStringLiteral("Woke in the dark 7 times, most for "))) << sleep[1].toStdString();
    EXPECT_FALSE(sleep[1].contains(QStringLiteral("(1)")));
    // With no battery or disk figures the result is empty, so it has to be tested before it is
    // indexed.
    EXPECT_EQ(WeekSentences::batteryAndDisk(summary), std::nullopt);
    // A health of 1.02 is told as 100.0%, and ten cycles at both ends leave the cycles out. The
    // disk goes from 5 GB to 4 GB, with a GB of 1e9 bytes.
    summary.health = WeekSummary::Change{0.9, 1.02};
    summary.cycles = WeekSummary::Change{10, 10};
    summary.startupSpace = WeekSummary::Change{5e9, 4e9};
    const auto lines = WeekSentences::batteryAndDisk(summary);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0], QStringLiteral("Battery health 100.0%."));
    EXPECT_EQ((*lines)[1], QStringLiteral("The startup disk has 1.00 GB less available: 4.00 GB."));
    // A gain of 0.9 GB reads as no change, where the loss of 1 GB above was told.
    summary.startupSpace = WeekSummary::Change{5e9, 5.9e9};
    EXPECT_EQ(WeekSentences::batteryAndDisk(summary)->at(1),
              QStringLiteral("The startup disk has 5.90 GB available, as at the start."));
    summary.appsOpened = {{"Browser", 3}, {"Mail", 1}};
    EXPECT_TRUE(WeekSentences::appsOpened(summary).contains(QStringLiteral("Mail once")));

    // Counts no machine keeps: a wake count and a cycle count past any
    // battery's read as nothing, not as their digits.
    summary.wakeCauses = {{"network", 10'000'000'000'000}, {"rtc", 2}};
    EXPECT_TRUE(WeekSentences::sleep(summary)[1].contains(QStringLiteral("(–)"))) << WeekSentences::sleep(summary)[1].toStdString();
    // A counter that jumped (0 to 5 billion) holds no week's cycles either,
    // however the difference would fit a count.
    for (const WeekSummary::Change change : {WeekSummary::Change{-5, 1e15}, WeekSummary::Change{0, 5e9}}) {
        summary.cycles = change;
        EXPECT_EQ(WeekSentences::batteryAndDisk(summary)->at(0), QStringLiteral("Battery health 100.0%."));
    }
    // A believable difference, 12 - 10 = 2, brings the cycles back into the sentence.
    summary.cycles = WeekSummary::Change{10, 12};
    EXPECT_EQ(WeekSentences::batteryAndDisk(summary)->at(0), QStringLiteral("Battery health 100.0%, 2 cycles."));
}

// A click on the posted summary opens the dashboard on This Week, as the
// application wires it: the notice names its page, the delegate routes it.
TEST(WeeklySummaryNotice, AClickOpensThisWeek) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    test::CalendarScope scope("en_US", "UTC");
    test::FakeNotificationServer server(bus.address(), QStringLiteral("weeklyServer"),
                                        {QStringLiteral("body"), QStringLiteral("actions")});
    ASSERT_TRUE(server.isServing());
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    registerAlertDefaults(settings);
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);
    DesktopNotifications desktop(QDBusConnection::connectToBus(bus.address(), QStringLiteral("weeklyClient")));
    NotificationPoster poster(settings, &desktop);
    // The notification protocol gives no notice the id 0, so 0 can stand for "not shown yet".
    uint shown = 0;
    QObject::connect(&desktop, &DesktopNotifications::shown, [&](const QString&, uint id) { shown = id; });

    Monitor monitor(false, Monitor::Environment{});
    DashboardController dashboard(monitor, DashboardWindow::Environment{});
    AppDelegate::Actions actions;
    actions.openDashboardPage = [&](const std::string& page) { dashboard.show(page); };
    AppDelegate delegate(std::move(actions));
    // The way of a click: the poster asks for a page, the page becomes a tavrick URL, and the
    // delegate routes that URL to the action that shows the dashboard.
    QObject::connect(&poster, &NotificationPoster::pageRequested, &delegate, [&](const QString& page) {
        delegate.open({"tavrick://dashboard/" + page.toStdString()});
    });

    WeekSummary summary;
    summary.minutes = 100;
    summary.sleeps = 1;
    summary.asleep = 3600;
    poster.notifyWeeklySummary(summary, WeekSentences::weeklySummaryBody(summary));
    // The server's answer comes in on the event loop, and the click below needs the id it carries.
    ASSERT_TRUE(test::waitUntil([&] { return shown != 0; }));
    ASSERT_FALSE(server.calls.empty());
    EXPECT_EQ(server.calls.back().summary, QStringLiteral("Last week on this computer"));
    // Posting alone opens no window, so the one found later is the click's doing.
    EXPECT_EQ(dashboard.window(), nullptr);

    // The notification specification gives the key "default" to a click on the notice itself.
    server.sendActionInvoked(shown, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return dashboard.window() != nullptr; }));
    EXPECT_EQ(dashboard.model().selection(), DashboardPage::week);
    EXPECT_TRUE(dashboard.window()->isVisible());
    EXPECT_EQ(dashboard.window()->page()->objectName(), QStringLiteral("weekPage"));
    // Qt keeps a named connection until it is disconnected by that name.
    QDBusConnection::disconnectFromBus(QStringLiteral("weeklyClient"));
}

} // namespace
} // namespace tavrick
