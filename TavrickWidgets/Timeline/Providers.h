#pragma once

#include "History/WidgetSnapshot.h"
#include "Support/Date.h"
#include "Timeline/WidgetMeasure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tavrick::widgets {

// What a widget draws until the next timeline: the moment the entry was
// made (against which the snapshot's age is judged) and the snapshot, absent
// when none could be read.
struct SnapshotEntry {
    Date date;
    std::optional<WidgetSnapshot> snapshot;
};

struct BusiestAppsEntry {
    Date date;
    std::optional<WidgetSnapshot> snapshot;
    WidgetMeasure measure = WidgetMeasure::cpu;
};

// One entry, and when to make the next one.
template <typename Entry>
struct Timeline {
    Entry entry;
    Date reloadAfter;
};

// A timeline is remade this long after its entry, or earlier when the
// application asks.
inline constexpr double reloadSeconds = 300;

// Reads the published snapshot; none when it cannot be read.
using SnapshotLoader = std::function<std::optional<WidgetSnapshot>()>;

// The snapshot in `folder`: none when the file is missing, larger than a
// snapshot can be (refused by its size, before a byte is read), cut short
// or not a snapshot.
inline constexpr std::uintmax_t largestSnapshotFile = 4u << 20;
std::optional<WidgetSnapshot> readSnapshot(const std::filesystem::path& folder);
// The same for the shared folder; none without one.
std::optional<WidgetSnapshot> readPublishedSnapshot();

// Sixty values base + swing × sin(phase + i / 6).
std::vector<std::optional<double>> sampleSeries(double base, double swing, double phase);
// The made-up machine the gallery and placeholders draw.
WidgetSnapshot sampleSnapshot(Date at);

// The This Computer and Other Computers widgets' entries. Pure: the clock and the
// snapshot are handed in.
struct SnapshotProvider {
    // Drawn before anything is read: the sample.
    static SnapshotEntry placeholder(Date now);
    // For a preview (the gallery) the sample; otherwise the snapshot, or the
    // sample when there is none.
    static SnapshotEntry snapshot(Date now, bool isPreview, const SnapshotLoader& load);
    // The snapshot as read (absent when none: never the sample), remade
    // 300 s later.
    static Timeline<SnapshotEntry> timeline(Date now, const SnapshotLoader& load);
};

// The Busiest Apps widget's entries, with the measure it was configured with.
struct BusiestAppsProvider {
    // The sample, ranked by CPU.
    static BusiestAppsEntry placeholder(Date now);
    static BusiestAppsEntry snapshot(Date now, bool isPreview, WidgetMeasure measure, const SnapshotLoader& load);
    static Timeline<BusiestAppsEntry> timeline(Date now, WidgetMeasure measure, const SnapshotLoader& load);
};

} // namespace tavrick::widgets
