/*
 * Hands histories of per-minute app usage to checkApps() and checks which apps are told, when, and
 * in what words. busyHistory() and growingHistory() build usage that meets a condition at a given
 * minute, and WatchedApp::busyAt() returns the apps told by that one check. The watcher is kept
 * across the calls of a scenario, since its memory of who is on the list and when a notice went
 * out is what most of these tests examine.
 */
#include "App/Alerts/AlertWatcher.h"

#include "AlertTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrick {
namespace {

const Date appStart = Date::fromUnix(1765000020);

// Negative numbers are allowed and give the minutes before appStart, which histories ending at
// minute 0 need.
Date minute(int n) { return appStart.adding(n * 60.0); }

// Ten minutes ending at minute `n` in which each of `names` used two cores.
CulpritHistory busyHistory(int n, const std::vector<std::string>& names) {
    CulpritHistory history;
    // Both ends are included: for minute 0 this runs from -9 to 0, ten minutes in all.
    for (int m = n - 9; m <= n; ++m) {
        MinuteCulprits culprits(minute(m));
        for (const std::string& name : names) culprits.cpu.push_back({name, 2.0});
        history.append(culprits, {});
    }
    return history;
}

// An hour ending at minute `n` in which each of `names` grew from 1 GB to 4 GB.
CulpritHistory growingHistory(int n, const std::vector<std::string>& names) {
    CulpritHistory history;
    const double gb = AlertWatcher::gibibyte;
    // Minutes before the end, paired by index with the sizes: 1 GB an hour ago, 2 GB half an hour
    // ago, 4 GB now.
    const int points[] = {60, 30, 0};
    const double sizes[] = {1 * gb, 2 * gb, 4 * gb};
    for (int i = 0; i < 3; ++i) {
        MinuteCulprits culprits(minute(n - points[i]));
        for (const std::string& name : names) culprits.memory.push_back({name, sizes[i]});
        history.append(culprits, {});
    }
    return history;
}

struct WatchedApp {
    test::AlertSettings settings;
    std::vector<AlertPost> posts;
    AlertWatcher watcher{settings.store, [this](const AlertPost& post) { posts.push_back(post); }};

    // The apps told at this minute.
    std::vector<std::string> busyAt(int n, const std::vector<std::string>& names) {
        // posts keeps growing over the scenario, so the count before the check marks where this
        // call's own posts begin.
        const std::size_t before = posts.size();
        // The history is built anew and holds just its own ten minutes. Whatever links one call to
        // the next is therefore the watcher's state.
        watcher.checkApps(busyHistory(n, names), minute(n));
        std::vector<std::string> told;
        // A post without an app turns into "?" and fails the comparison instead of throwing.
        for (std::size_t i = before; i < posts.size(); ++i) told.push_back(posts[i].app.value_or("?"));
        return told;
    }
};

using Names = std::vector<std::string>;

TEST(AppAlerts, AnAppIsToldOncePerStretchAndAgainOnlyAnHourAfterItsNotice) {
    struct Step {
        int minute;
        Names busy;
        Names told;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first case the return at minute 30 falls within an hour of the notice at 0, so that
    // stretch stays untold, even at 61 and 90 when the hour is over. Leaving at 91 ends it, and
    // the return at 92 is told. Exactly 60 minutes is enough for a new notice; 59 is not, and
    // still being there at 60 does not make up for it.
    const std::vector<Case> cases = {
        {"leaves and returns 30 minutes after its notice: untold for that whole stretch",
         {{0, {"Xcode"}, {"Xcode"}},
          {10, {}, {}},
          {30, {"Xcode"}, {}},
          {61, {"Xcode"}, {}},
          {90, {"Xcode"}, {}},
          {91, {}, {}},
          {92, {"Xcode"}, {"Xcode"}}}},
        {"returns exactly an hour after its notice",
         {{0, {"Xcode"}, {"Xcode"}}, {1, {}, {}}, {60, {"Xcode", "Safari"}, {"Xcode", "Safari"}}}},
        {"returns 59 minutes after its notice",
         {{0, {"Xcode"}, {"Xcode"}}, {1, {}, {}}, {59, {"Xcode"}, {}}, {60, {"Xcode"}, {}}}},
        {"several apps in the order given",
         {{0, {"B", "A"}, {"B", "A"}}, {1, {"A", "C"}, {"C"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedApp watched;
        watched.settings.enable(AlertKind::appBusy);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.minute);
            EXPECT_EQ(watched.busyAt(step.minute, step.busy), step.told);
        }
    }

    // Three hours on the list: told once.
    WatchedApp watched;
    watched.settings.enable(AlertKind::appBusy);
    std::size_t told = 0;
    // The hour since the notice passes during this run, but it matters just for an app that
    // returns, and Xcode does not leave the list.
    for (int n = 0; n < 180; ++n) told += watched.busyAt(n, {"Xcode"}).size();
    EXPECT_EQ(told, 1u);
}

TEST(AppAlerts, IgnoredAppsAndSwitchedOffKindsAreSilent) {
    WatchedApp watched;
    EXPECT_EQ(watched.busyAt(0, {"Xcode"}), Names{}) << "off by default";

    watched.settings.enable(AlertKind::appBusy);
    setIgnoredApps(watched.settings.store, {"Xcode"});
    EXPECT_EQ(watched.busyAt(1, {"Xcode", "Safari"}), Names{"Safari"});
    // Watched again: told only when it newly enters the list.
    setIgnoredApps(watched.settings.store, {});
    // Xcode was on the list while ignored, so it does not count as newly arrived. It has to leave
    // at minute 3 first; no earlier notice holds it back at 4, as it was not told before.
    EXPECT_EQ(watched.busyAt(2, {"Xcode", "Safari"}), Names{});
    EXPECT_EQ(watched.busyAt(3, {"Safari"}), Names{});
    EXPECT_EQ(watched.busyAt(4, {"Xcode", "Safari"}), Names{"Xcode"});
}

TEST(AppAlerts, TheThresholdIsInHundredthsOfACore) {
    WatchedApp watched;
    watched.settings.enable(AlertKind::appBusy);
    watched.settings.store.setNumber(thresholdKey(AlertKind::appBusy), 250);
    EXPECT_EQ(watched.busyAt(0, {"Xcode"}), Names{}) << "two cores are below 250 %";
    watched.settings.store.setNumber(thresholdKey(AlertKind::appBusy), 200);
    // Two cores are exactly 200, and for this kind reaching the threshold is enough, unlike
    // cpuHot, where an equal value is not met.
    EXPECT_EQ(watched.busyAt(1, {"Xcode"}), Names{"Xcode"});
}

TEST(AppAlerts, BusyAndGrowingAreToldIndependentlyWithTheirTexts) {
    test::EnglishLocale english;
    WatchedApp watched;
    watched.settings.enable(AlertKind::appBusy);
    watched.settings.enable(AlertKind::appMemoryGrowth);

    // One history that holds both: busy for ten minutes, grown over the hour.
    CulpritHistory history;
    const double gb = AlertWatcher::gibibyte;
    for (int m = -60; m <= 0; ++m) {
        MinuteCulprits culprits(minute(m));
        // Minutes -9 to 0 give the ten busy minutes. 4.12 cores are written both as 412% and,
        // rounded, as 4.1 cores.
        if (m >= -9) culprits.cpu = {{"Xcode", 4.12}};
        if (m == -60) culprits.memory = {{"Xcode", 1.2 * gb}};
        if (m == -30) culprits.memory = {{"Xcode", 2 * gb}};
        if (m == 0) culprits.memory = {{"Xcode", 4 * gb}};
        history.append(culprits, {});
    }
    watched.watcher.checkApps(history, minute(0));
    ASSERT_EQ(watched.posts.size(), 2u);
    EXPECT_EQ(watched.posts[0].kind, AlertKind::appBusy);
    EXPECT_EQ(watched.posts[0].title, QStringLiteral("Xcode keeps the CPU busy"));
    EXPECT_EQ(watched.posts[0].detail, QStringLiteral("It has used 412% CPU, about 4.1 cores, for the last 10 minutes."));
    // The identifier holds both kind and app, so two notices about Xcode stay distinct.
    EXPECT_EQ(notificationIdentifier(watched.posts[0]), "tavrick.appBusy.Xcode");
    EXPECT_EQ(watched.posts[1].kind, AlertKind::appMemoryGrowth);
    EXPECT_EQ(watched.posts[1].title, QStringLiteral("Xcode's memory keeps growing"));
    EXPECT_EQ(watched.posts[1].detail, QStringLiteral("From 1.20 GB to 4.00 GB in the last hour."));
    EXPECT_EQ(notificationIdentifier(watched.posts[1]), "tavrick.appMemoryGrowth.Xcode");

    watched.posts.clear();
    // The busy alert is still on, but this history has no CPU figures, so a single post is
    // expected.
    watched.watcher.checkApps(growingHistory(200, {"Safari"}), minute(200));
    ASSERT_EQ(watched.posts.size(), 1u);
    EXPECT_EQ(watched.posts[0].detail, QStringLiteral("From 1.00 GB to 4.00 GB in the last hour."));
    // Mail was not listed an hour ago: its growth is a lower bound.
    CulpritHistory unlisted;
    for (int back : {60, 30, 0}) {
        MinuteCulprits culprits(minute(400 - back));
        // The older minutes are still appended, with empty lists: the history reaches back an hour
        // while Mail has no earlier size to subtract. Hence the growth equals the full 3.00 GB.
        if (back == 0) culprits.memory = {{"Mail", 3 * gb}};
        unlisted.append(culprits, {});
    }
    watched.posts.clear();
    watched.watcher.checkApps(unlisted, minute(400));
    ASSERT_EQ(watched.posts.size(), 1u);
    EXPECT_EQ(watched.posts[0].detail, QStringLiteral("Up at least 3.00 GB in the last hour, to 3.00 GB."));
}

} // namespace
} // namespace tavrick
