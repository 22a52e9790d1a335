/*
 * Feeds the providers a loader and a fixed time, and tells by the snapshot's name whether an entry
 * came from the file or from the sample. The loader is passed in as a function, so no real file is
 * needed and the reads can be counted. The last tests cover the sample itself and the table of
 * widget kinds.
 */
#include "Timeline/Providers.h"
#include "Support/Json.h"
#include "Timeline/WidgetKind.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrick::widgets {
namespace {

const Date now = Date::fromUnix(1'781'000'000);

WidgetSnapshot published() {
    WidgetSnapshot snapshot;
    snapshot.date = now.adding(-30);
    snapshot.name = "published";
    return snapshot;
}

struct CountingLoader {
    // Left empty, this is what a missing file looks like to a provider.
    std::optional<WidgetSnapshot> result;
    int calls = 0;
    // The function holds a pointer to this object, so calls keeps counting here when the function
    // is copied, and the object must outlive it.
    SnapshotLoader loader() {
        return [this] {
            ++calls;
            return result;
        };
    }
};

TEST(SnapshotProvider, PreviewsAndPlaceholdersShowTheSampleEvenWithAFile) {
    CountingLoader file{published()};
    const SnapshotEntry preview = SnapshotProvider::snapshot(now, true, file.loader());
    ASSERT_TRUE(preview.snapshot);
    EXPECT_EQ(preview.snapshot->name, "MacBook Pro");
    // The preview flag decides before the loader is called: the file is not even read.
    EXPECT_EQ(file.calls, 0);
    const BusiestAppsEntry busiest = BusiestAppsProvider::snapshot(now, true, WidgetMeasure::disk, file.loader());
    EXPECT_EQ(busiest.snapshot->name, "MacBook Pro");
    EXPECT_EQ(busiest.measure, WidgetMeasure::disk);
    EXPECT_EQ(SnapshotProvider::placeholder(now).snapshot->name, "MacBook Pro");
    // A new Busiest Apps widget and its placeholder rank by CPU.
    EXPECT_EQ(BusiestAppsProvider::placeholder(now).measure, WidgetMeasure::cpu);
}

TEST(SnapshotProvider, WithoutAFileASnapshotRequestGetsTheSampleButATimelineGetsNothing) {
    CountingLoader none;
    EXPECT_EQ(SnapshotProvider::snapshot(now, false, none.loader()).snapshot->name, "MacBook Pro");
    EXPECT_FALSE(SnapshotProvider::timeline(now, none.loader()).entry.snapshot);
    EXPECT_FALSE(BusiestAppsProvider::timeline(now, WidgetMeasure::cpu, none.loader()).entry.snapshot);
    CountingLoader file{published()};
    EXPECT_EQ(SnapshotProvider::snapshot(now, false, file.loader()).snapshot->name, "published");
    EXPECT_EQ(SnapshotProvider::timeline(now, file.loader()).entry.snapshot->name, "published");
}

TEST(SnapshotProvider, ATimelineIsOneEntryReloadedExactly300SecondsLater) {
    CountingLoader file{published()};
    const auto timeline = SnapshotProvider::timeline(now, file.loader());
    EXPECT_EQ(timeline.entry.date, now);
    // Counted from the time of the request, not from the snapshot's date 30 seconds before it,
    // which would give 330 from that date.
    EXPECT_EQ(timeline.reloadAfter.secondsSince(now), 300);
    const auto busiest = BusiestAppsProvider::timeline(now, WidgetMeasure::memory, file.loader());
    EXPECT_EQ(busiest.reloadAfter.secondsSince(now), 300);
    EXPECT_EQ(busiest.entry.measure, WidgetMeasure::memory);
    // Every request reads the file anew.
    EXPECT_EQ(file.calls, 2);
}

TEST(SampleSnapshot, HoldsTheMadeUpMachine) {
    const WidgetSnapshot sample = sampleSnapshot(now);
    EXPECT_EQ(sample.date, now);
    EXPECT_EQ(sample.hour.size(), 6u);
    EXPECT_FALSE(sample.hour.count("sent"));
    const auto& cpu = sample[WidgetSnapshot::Series::cpu];
    ASSERT_EQ(cpu.size(), 60u);
    // sin(1.0) is about 0.841, so this point is near 0.351. A point may be missing, hence the
    // dereference.
    EXPECT_DOUBLE_EQ(*cpu[6], 0.25 + 0.12 * std::sin(1.0));
    ASSERT_EQ(sample.busiest.size(), 1u);
    EXPECT_EQ(sample.busiestApps(CulpritKind::cpu).front().name, "Xcode");
    ASSERT_EQ(sample.others.size(), 2u);
    EXPECT_TRUE(sample.others[0].isConnected);
    // No CPU figure here, so the sample also holds the case of a missing reading.
    EXPECT_FALSE(sample.others[1].cpu);
    // Fresh identifiers each time, in the upper-case form the links use.
    EXPECT_NE(sample.others[0].id, sampleSnapshot(now).others[0].id);
    EXPECT_EQ(sample.others[0].id, QString::fromStdString(sample.others[0].id).toUpper().toStdString());
    // The sample is a snapshot the application could have written.
    EXPECT_EQ(WidgetSnapshot::fromJson(sample.toJson()), sample);
}

TEST(WidgetKinds, FamiliesAndLinks) {
    EXPECT_TRUE(offers(WidgetKind::thisMac, WidgetFamily::large));
    EXPECT_FALSE(offers(WidgetKind::busiestApps, WidgetFamily::small));
    EXPECT_FALSE(offers(WidgetKind::otherMacs, WidgetFamily::large));
    EXPECT_EQ(describe(WidgetKind::thisMac).link->toString().toStdString(), "tavrick://dashboard/overview");
    EXPECT_EQ(describe(WidgetKind::busiestApps).link->toString().toStdString(), "tavrick://dashboard/processes");
    EXPECT_FALSE(describe(WidgetKind::otherMacs).link);
    // describe and kindFromRegistry have to undo each other for each kind, or a registered widget
    // would come back as another kind or as none.
    for (WidgetKind kind : allKinds) EXPECT_EQ(kindFromRegistry(describe(kind).registryKind), kind);
    // The word overview is the page in thisMac's link, not its registry name.
    EXPECT_FALSE(kindFromRegistry("overview"));
}

} // namespace
} // namespace tavrick::widgets
