#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Support/AccessibleView.h"
#include "Style/ThemeColor.h"
#include "History/History.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// How busy the disks are: a chart of the bytes read and written each second,
// then one entry per disk with its rates, whether it is built in, and its
// latencies and totals since boot in a tooltip.
struct DiskActivityModel {
    static constexpr double spacing = 6;
    // From this many disks on, compact tiles in a grid.
    static constexpr std::size_t tilesFrom = 4;
    static constexpr double tileMinimumWidth = 80;
    static constexpr double tilePadding = 6;
    static constexpr double tileSpacing = 6;

    struct Disk {
        std::string id;
        QString idText;
        // The product name, or the id.
        QString name;
        // "Internal" or "External".
        QString kind;
        QString readRate;
        QString writeRate;
        // Tile lines: "R %1" and "W %1", coloured while the disk moves data.
        QString readLine;
        QString writeLine;
        ThemeColor readColor;
        ThemeColor writeColor;
        QString toolTip;
        // What a screen reader reads for it: what its block or tile shows.
        QString reading;
    };

    // Without a disk part nothing shows.
    bool isShown = false;
    QString title;
    HistoryChartModel chart;
    std::vector<Disk> disks;
    bool usesTiles = false;

    // The disks as a list a screen reader reads, a disk to a row.
    AccessibleView accessibleView() const;

    static DiskActivityModel make(const std::optional<SystemReading>& reading, const History& history, double chartHeight,
                                  double window, Date now);

    // Milliseconds with two decimals ("0.12 ms"); the dash when missing or
    // not a finite number.
    static QString formatLatency(std::optional<double> seconds);
    // Columns of the tile grid at a width: as many of the minimum width as fit.
    static int tileColumns(double width);
};

} // namespace tavrick
