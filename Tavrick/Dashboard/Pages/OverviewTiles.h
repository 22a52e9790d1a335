#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Dashboard/DashboardPage.h"
#include "History/History.h"
#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// One tile of the Overview: the module's title and symbol, a headline value,
// a line under it (" " when there is none, so every tile keeps its height)
// and a small chart of the recent history. Pure.
struct OverviewTile {
    DashboardPage page = DashboardPage::cpu;
    QString title;
    QString symbol;
    QString value;
    QString detail;
    HistoryChartModel chart;

    // What a screen reader reads: "CPU: 25%. User 20% · System 5%", or
    // only the title and value when there is no line under it.
    QString accessibleName() const;
};

namespace OverviewTiles {
// CPU, GPU, Memory, Network, Disks, Sensors, Power: network before disks.
const std::vector<DashboardPage>& order();
// The tile of a module page from the latest reading (none before the first)
// and the history, its charts `window` seconds back from the reading's date.
OverviewTile make(DashboardPage page, const std::optional<SystemReading>& reading, const History& history,
                  double window, Date now, bool fahrenheit);
} // namespace OverviewTiles

// The facts card's texts; nothing without facts. Pure.
struct MacFactsText {
    QString symbol;
    QString name;
    QString hardware;
    QString system;

    // The name is the facts' product name, else their model, else
    // `machineName` (the machine's pretty host name: virtual machines and
    // many ARM boards have neither), else "Computer".
    static std::optional<MacFactsText> make(const std::optional<MacFacts>& facts,
                                            const std::optional<SystemReading>& reading,
                                            const std::string& machineName = {});
    // "8 cores (4P+4E)", or "8 cores" without tiers.
    static QString coresText(const MacFacts& facts);
    // "10-core GPU".
    static QString gpuCoresText(std::int64_t cores);
};

} // namespace tavrick
