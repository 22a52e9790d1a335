#pragma once

#include "Components/Rows/FixedRows.h"
#include "Components/Support/AccessibleView.h"
#include "Models/Network/TrafficMonitor.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The processes moving the most data over the network now, with their
// download and upload rates, in a list that always takes `count` rows.
struct TopTrafficModel {
    static constexpr double spacing = 5;
    static constexpr double rateWidth = 70;

    struct Row {
        std::int32_t pid = 0;
        QString name;
        // The executable whose icon the row shows.
        std::optional<std::string> iconPath;
        QString inRate;
        QString outRate;
        QString toolTip;
    };

    QString title;
    // The socket table could not be read: the notice stands in for the rows.
    std::optional<QString> notice;
    std::vector<Row> rows;
    // No measured rates yet: a spinner in the first slot.
    bool waiting = false;
    QString emptyText;
    FixedRows plan;

    // A list under the title, a row per process ("name, in, out"), and the
    // notice or the empty text when it stands in for them.
    AccessibleView accessibleView() const;

    static TopTrafficModel make(const std::vector<TrafficMonitor::ProcessTraffic>& processes,
                                const std::optional<Date>& updated, bool failed, int count);

    // The indexes of the processes moving data, by in + out largest first
    // (equal sums keep the monitor's order), at most `count`.
    static std::vector<std::size_t> busiest(const std::vector<TrafficMonitor::ProcessTraffic>& processes, int count);
    static Row row(const TrafficMonitor::ProcessTraffic& process);
};

} // namespace tavrick
