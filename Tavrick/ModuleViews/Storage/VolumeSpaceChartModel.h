#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Style/ThemeColor.h"
#include "History/History.h"
#include "History/HistorySlice.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

// How the space in use on up to four volumes moved over a span: per volume
// its name, a one-line summary of the change and a chart of used bytes.
struct VolumeSpaceChartModel {
    static constexpr std::size_t mostVolumes = 4;
    static constexpr double smallestChange = 100'000'000;
    static constexpr double smallestPad = 1'000'000'000;
    static constexpr double spacing = 8;
    static constexpr double blockSpacing = 2;

    // One charted volume.
    struct Entry {
        std::string path;
        // Bytes in use at each point, oldest first.
        std::vector<HistoryPoint> used;
        // Bytes available at the last point.
        std::optional<double> available;
    };

    struct Block {
        Entry entry;
        QString name;
        QString summary;
        ThemeColor color;
        double minimum = 0;
        double maximum = 1;
    };

    QString title;
    std::vector<Block> blocks;

    bool isEmpty() const { return blocks.empty(); }

    // Live when `slice` is null: the history of the last `window` seconds
    // before `now` (the live reading's date). Looking back, the volumes the
    // slice holds, each series from the slice, else from that live history;
    // a point without a total of its date takes the live reading's total.
    static VolumeSpaceChartModel make(const std::optional<SystemReading>& reading, const History& history,
                                      const std::shared_ptr<const HistorySlice>& slice, double window, Date now);

    static std::vector<Entry> entries(const std::optional<SystemReading>& reading, const History& history,
                                      const std::shared_ptr<const HistorySlice>& slice, double window, Date now);
    // "/" first, then by plain string comparison; at most four.
    static std::vector<std::string> orderedPaths(std::vector<std::string> paths);
    // The chart's vertical range {minimum, maximum} of a used series.
    static std::pair<double, double> range(const std::vector<HistoryPoint>& used);
    static QString name(const std::string& path, const std::optional<SystemReading>& reading);
    static QString changeSummary(const std::vector<HistoryPoint>& used, std::optional<double> available);
    // Blue, teal, indigo, orange: the colour of the entry at each position.
    static ThemeColor color(std::size_t position);

    // The chart of one block, as the widget draws it.
    static HistoryChartModel chart(const Block& block, double chartHeight, double window,
                                   const std::shared_ptr<const HistorySlice>& slice);
};

} // namespace tavrick
