#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/Notice.h"
#include "History/History.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

class Monitor;

// The temperatures by group: a row per group with its count, average and
// hottest value, a chart of the first two groups, and notices for a machine
// without named sensors and for raised thermal pressure.
struct SensorSummaryModel {
    static constexpr double spacing = 6;
    static constexpr double hottestWidth = 48;
    static constexpr double chartMaximum = 110;

    struct GroupRow {
        SensorGroup group = SensorGroup::other;
        QString symbol;
        ThemeColor color;
        QString name;
        QString count;
        QString average;
        QString hottest;
        bool operator==(const GroupRow&) const = default;
    };

    // Nothing at all without a sensors part.
    bool isEmpty = true;
    std::optional<Notice> noSensors;
    std::vector<GroupRow> rows;
    std::optional<HistoryChartModel> chart;
    std::optional<Notice> pressure;

    static SensorSummaryModel make(const std::optional<SystemReading>& reading, const History& history,
                                   std::shared_ptr<const CulpritHistory> culprits, double chartHeight, double window,
                                   bool fahrenheit, Date now = Date::now());
    static SensorSummaryModel make(const Monitor& monitor, double chartHeight, double window, bool fahrenheit);
};

// The symbol of a sensor group's row.
QString sensorGroupSymbol(SensorGroup group);

} // namespace tavrick
