#pragma once

#include "App/BatteryStory.h"
#include "Components/Rows/SectionTitle.h"
#include "ModuleViews/Power/BatteryChargeChartModel.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class Monitor;

// The battery over the last hours: charge and state in the title, the
// charge chart, the last stretch on battery and the apps whose energy it
// went to. Empty without a battery.
struct BatteryDrainModel {
    static constexpr double spacing = 8;
    static constexpr double rowSpacing = 5;

    struct AppRow {
        QString name;
        std::optional<std::string> path;
        // The app's share of the stretch's energy (not capped), when known.
        std::optional<QString> share;
        QString total;
        bool operator==(const AppRow&) const = default;
    };

    bool isEmpty = true;
    SectionTitle title;
    BatteryChargeChartModel chart;
    // Only with a story of the last stretch.
    std::optional<QString> stretch;
    std::optional<QString> energyLine;
    // Only with apps in the story.
    bool showsApps = false;
    SectionTitle appsTitle;
    std::vector<AppRow> apps;
    int count = 0;
    QString emptyText;
    QString footnote;

    static BatteryDrainModel make(const std::optional<SystemReading>& reading, const History& history,
                                  const CulpritHistory& culprits, std::shared_ptr<const CulpritHistory> chartCulprits,
                                  double window, double chartHeight, int count);
    static BatteryDrainModel make(const Monitor& monitor, double window, double chartHeight, int count);
};

// The state after the charge in the title, in lower case: "full in 1h 5m",
// "charging", "charged", "on the adapter", "2h 10m left at 7.40 W",
// "2h 10m left", "on battery at 7.40 W", "on battery".
QString batteryStateAfterCharge(const BatteryReading& battery);
// "On battery since 09:12, 5h 48m", "On battery since at least 15:01",
// "Last on battery 09:12–13:40, 4h 28m".
QString stretchText(const BatteryStory& story, Date now);
// What the apps' energy was of the stretch's, and what the rest went to.
QString drainFootnote(const BatteryStory& story);

} // namespace tavrick
