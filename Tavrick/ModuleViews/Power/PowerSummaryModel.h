#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/HeadlineValue.h"
#include "Components/Rows/Notice.h"
#include "Components/Rows/StatRow.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/History.h"
#include "Readings/Power/BatteryReading.h"
#include "Readings/SystemReading.h"
#include "Support/Date.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

class Monitor;

// What the head of the power views shows: the power the machine draws (or
// draws from the adapter), the battery's charge and state, the chart of the
// system power, the adapter and battery rows and the warning of a battery
// that drains on the adapter.
struct PowerSummaryModel {
    static constexpr double spacing = 8;
    static constexpr double rowSpacing = 2;

    HeadlineValue headline;
    // Only with a battery.
    std::optional<QString> charge;
    QString state;
    HistoryChartModel chart;
    std::vector<StatRow> rows;
    std::optional<Notice> notice;
    // A machine with neither a battery nor the whole system's power (a
    // virtual machine, a desktop that reports no such figure): the sentence
    // that stands in place of the headline and the chart, which could only
    // ever show the dash and nothing.
    std::optional<QString> missing;

    // `isRemote` speaks of a watched machine in the sentence.
    static PowerSummaryModel make(const std::optional<SystemReading>& reading, const History& history,
                                  std::shared_ptr<const CulpritHistory> culprits, double chartHeight, double window,
                                  Date now = Date::now(), bool isRemote = false);
    static PowerSummaryModel make(const Monitor& monitor, double chartHeight, double window, bool isRemote = false);
};

// The battery's state under its charge: "Charging, full in 1h 5m", "Charging",
// "Fully charged", "Not charging", "3h 10m left", "On battery".
QString batteryStateText(const BatteryReading& battery);
// The label of the battery's power row: "Battery" for no flow to speak of
// (or none known), "Charging the battery" or "From the battery".
QString batteryFlowLabel(const BatteryReading& battery);
// "4382 of 4563 mAh", "4382 mAh", or the dash without a full-charge capacity.
QString capacityText(const BatteryReading& battery);
// More than 2 W come out of the battery although the adapter is connected.
bool drainsOnAdapter(const BatteryReading& battery);
// A duration of whole minutes as the battery reports them (any count, never
// overflowing), or nothing for a count that cannot be shown.
std::optional<double> minutesAsSeconds(std::optional<std::int64_t> minutes);

} // namespace tavrick
