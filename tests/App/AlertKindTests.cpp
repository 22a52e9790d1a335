/*
 * Pins down the table of alert kinds: their stored names, groups, thresholds, defaults and texts,
 * and how the ignored apps are kept. The first tests go through the kinds alone, the later ones
 * through a settings store in a temporary folder where the defaults have been registered. Much of
 * it is compared as literal text, because settings already saved under a key or name are found
 * again only while the spelling stays the same.
 */
#include "App/Alerts/AlertKind.h"
#include "App/Settings/SettingsStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// The folder is declared before the store, so it exists when the store gets its path and is
// removed after the store is gone.
struct AlertStore {
    test::TempDir dir;
    SettingsStore store{dir.path() / "Tavrick" / "Tavrick.conf"};
    AlertStore() { registerAlertDefaults(store); }
};

TEST(AlertKind, RawValuesNameExactlyTheThirteenKinds) {
    for (AlertKind kind : allAlertKinds()) {
        EXPECT_EQ(alertKindFromRawValue(rawValue(kind)), kind) << rawValue(kind);
    }
    EXPECT_EQ(alertKindFromRawValue("appMemoryGrowth"), AlertKind::appMemoryGrowth);
    // The match is exact: a capital first letter, an empty name, a space at the end and the mere
    // beginning of cpuHot are all refused.
    for (const char* bad : {"AppMemoryGrowth", "", "appBusy ", "cpu"}) {
        EXPECT_EQ(alertKindFromRawValue(bad), std::nullopt) << bad;
    }
}

TEST(AlertKind, GroupsListTheirKindsInOrder) {
    std::vector<std::string> listed;
    // Going by group first and then by kind gives the order of the sections. A kind whose group is
    // not listed would be missing from the result.
    for (AlertGroup section : allAlertGroups()) {
        for (AlertKind kind : allAlertKinds()) {
            if (group(kind) == section) {
                listed.emplace_back(rawValue(kind));
            }
        }
    }
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "appBusy", "appMemoryGrowth", "cpuHot", "memoryCritical", "thermalHeavy",
                          "diskLow", "batteryLow", "batteryCharged", "internetLost",
                          "networkChanged", "publicAddressChanged", "remoteOffline",
                          "weeklySummary"}));
    EXPECT_EQ(title(AlertGroup::otherMacs), "Other Computers");
}

TEST(AlertKind, ThresholdsStepsAndUnits) {
    struct Case {
        AlertKind kind;
        double start, lowest, highest, step;
        std::string unit;
    } cases[] = {
        {AlertKind::appBusy, 100, 50, 2400, 50, "%"},
        {AlertKind::appMemoryGrowth, 2, 0.5, 32, 0.5, "GB"},
        {AlertKind::cpuHot, 95, 60, 110, 5, "°C"},
        {AlertKind::diskLow, 10, 1, 50, 1, "% free"},
        {AlertKind::batteryLow, 20, 5, 50, 5, "%"},
        {AlertKind::batteryCharged, 100, 50, 100, 5, "%"},
    };
    int withThreshold = 0;
    for (AlertKind kind : allAlertKinds()) {
        // A bool adds 1 or 0, so this counts the kinds that have a threshold. The total of 6 shows
        // that the table above leaves none out.
        withThreshold += threshold(kind).has_value();
    }
    EXPECT_EQ(withThreshold, 6);
    AlertStore settings;
    for (const Case& c : cases) {
        auto limit = threshold(c.kind);
        ASSERT_TRUE(limit) << rawValue(c.kind);
        // Exact comparison works for these doubles, as whole numbers and 0.5 have exact binary
        // forms.
        EXPECT_EQ(limit->defaultValue, c.start);
        EXPECT_EQ(limit->lowest, c.lowest);
        EXPECT_EQ(limit->highest, c.highest);
        EXPECT_EQ(limit->step, c.step);
        EXPECT_EQ(limit->unit, c.unit);
        // The registered default is the stepper's start.
        EXPECT_EQ(settings.store.number(thresholdKey(c.kind)), c.start);
    }
}

TEST(AlertKind, DefaultsBeforeThePersonTouchesAnything) {
    AlertStore settings;
    for (AlertKind kind : allAlertKinds()) {
        EXPECT_EQ(settings.store.boolean(enabledKey(kind)), false) << rawValue(kind);
    }
    EXPECT_EQ(enabledKey(AlertKind::cpuHot), "alerts.cpuHot.enabled");
    // The key is spelled out here instead of built with thresholdKey(), so a change in how keys
    // are formed is noticed.
    EXPECT_EQ(settings.store.number("alerts.cpuHot.threshold"), 95.0);
    // A kind without a threshold has no key: it reads as zero.
    EXPECT_EQ(settings.store.number(thresholdKey(AlertKind::memoryCritical), 0), 0.0);
    EXPECT_TRUE(ignoredApps(settings.store).empty());
    // Reading the list gives an empty one without writing the key.
    EXPECT_FALSE(settings.store.contains(ignoredAppsKey));
}

TEST(AlertKind, IgnoredAppsAreStoredSortedAndReplaced) {
    AlertStore settings;
    setIgnoredApps(settings.store, {"Mail", "Firefox", "Zed", "bash"});
    // Sorting goes by character code, so capitals come before small letters and bash ends up after
    // Zed.
    EXPECT_EQ(ignoredApps(settings.store),
              (std::vector<std::string>{"Firefox", "Mail", "Zed", "bash"}));
    // Setting an empty list replaces the old names and still keeps the key, unlike a list that was
    // never set.
    setIgnoredApps(settings.store, {});
    EXPECT_TRUE(settings.store.contains(ignoredAppsKey));
    EXPECT_TRUE(ignoredApps(settings.store).empty());
}

TEST(AlertKind, FootnotesOnlyWhereThereIsMoreToSay) {
    EXPECT_EQ(footnote(AlertKind::appBusy),
              "For 10 minutes; 100 % is one core. A loop, or a job left running.");
    EXPECT_EQ(footnote(AlertKind::cpuHot), std::nullopt);
    EXPECT_EQ(footnote(AlertKind::networkChanged), std::nullopt);
    // No other language is chosen in this test, so the title shown and the English one used for
    // records agree.
    EXPECT_EQ(title(AlertKind::thermalHeavy), englishTitle(AlertKind::thermalHeavy));
}

} // namespace
} // namespace tavrick
