/*
 * Turns a system reading and the temperature history into the values the sensor widget draws: row
 * texts, colors, a chart description and notices. The overload that takes a Monitor collects its
 * inputs and passes them to the longer one. That one returns an empty model when there is no
 * sensors part, then fills the rows, the chart and the pressure notice independently of each
 * other.
 */
#include "ModuleViews/Sensors/SensorSummaryModel.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/ChartLabels.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Style/TemperatureColor.h"
#include "History/Metric.h"
#include "ModuleViews/Sensors/ThermalPressureNotice.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>

namespace tavrick {

QString sensorGroupSymbol(SensorGroup group) {
    switch (group) {
    case SensorGroup::cpu: return QStringLiteral("cpu");
    case SensorGroup::gpu: return QStringLiteral("rectangle.3.group");
    case SensorGroup::memory: return QStringLiteral("memorychip");
    case SensorGroup::storage: return QStringLiteral("internaldrive");
    case SensorGroup::battery: return QStringLiteral("battery.75percent");
    case SensorGroup::other: return QStringLiteral("thermometer.medium");
    }
    // Reached only by a value outside the enumerators, since each listed case returns; such a
    // group gets the same symbol as other.
    return QStringLiteral("thermometer.medium");
}

SensorSummaryModel SensorSummaryModel::make(const std::optional<SystemReading>& reading, const History& history,
                                            std::shared_ptr<const CulpritHistory> culprits, double chartHeight,
                                            double window, bool fahrenheit, Date now) {
    SensorSummaryModel model;
    // The reading's own date replaces the passed one, so the history query and the chart's reading
    // date use the same moment as the figures in the rows.
    if (reading) now = reading->date;
    if (!reading || !reading->sensors) return model;
    const SensorsReading& sensors = *reading->sensors;
    // Set before the groups are looked at: a sensors part without groups is not empty, as it still
    // has a notice to show.
    model.isEmpty = false;
    if (sensors.groups.empty())
        model.noSensors = Notice{
            QStringLiteral("thermometer.slash"),
            QCoreApplication::translate("SensorSummary", "This computer reports no temperature sensors Tavrick can name.",
                                        "In place of the temperatures when no sensor belongs to a named group")};
    for (const SensorGroupReading& group : sensors.groups) {
        GroupRow row;
        row.group = group.group;
        row.symbol = sensorGroupSymbol(group.group);
        row.color = temperatureColor(group.maximum);
        row.name = sensorGroupName(group.group);
        // A count no machine has reads as the dash alone.
        row.count = isSensible(Quantity::count, static_cast<double>(group.sensors))
                        ? QCoreApplication::translate("SensorSummary", "%n sensors",
                                                      "How many temperature sensors a group has",
                                                      translationCount(group.sensors))
                        : missingValueText();
        row.average =
            QCoreApplication::translate("SensorSummary", "avg %1", "A group's average temperature, before its hottest")
                .arg(formatTemperature(group.average, fahrenheit, true));
        row.hottest = formatTemperature(group.maximum, fahrenheit, false);
        model.rows.push_back(std::move(row));
    }
    if (!sensors.groups.empty()) {
        HistoryChartModel chart;
        // Takes the first two groups in the order of the reading, so five groups give two series
        // and a single group gives one.
        for (std::size_t i = 0; i < sensors.groups.size() && i < 2; ++i) {
            const SensorGroup group = sensors.groups[i].group;
            chart.series.push_back({sensorGroupName(group),
                                    ThemeColor{group == SensorGroup::cpu ? ColorName::orange : ColorName::purple},
                                    history.recent(Metric::temperature(group), window, now), std::nullopt});
        }
        chart.window = window;
        // The scale is fixed from 0 to 110 and doesn't follow the data, so a curve keeps its
        // height from one refresh to the next. The chosen unit only reaches the label function
        // below.
        chart.maximum = chartMaximum;
        chart.minimum = 0;
        chart.height = chartHeight;
        // Captures the flag by value because the function is stored in the chart and runs after
        // this call has returned.
        chart.format = [fahrenheit](double value) { return shortTemperatureLabel(value, fahrenheit); };
        chart.showsScale = true;
        chart.culprits = CulpritKind::energy;
        chart.showsTimeAxis = true;
        chart.readingDate = now;
        chart.culpritHistory = std::move(culprits);
        model.chart = std::move(chart);
    }
    // Tested apart from the groups, so a machine without named sensors can still show a pressure
    // notice. At nominal the sentence is absent and no notice is made.
    if (sensors.thermalPressure)
        if (auto sentence = thermalPressureNotice(*sensors.thermalPressure))
            model.pressure = Notice{QStringLiteral("thermometer.sun"), *sentence};
    return model;
}

SensorSummaryModel SensorSummaryModel::make(const Monitor& monitor, double chartHeight, double window, bool fahrenheit) {
    // Points at the monitor's culprit history without owning it: the owner given here is empty, so
    // no copy of the pointer ever deletes the history. The monitor therefore has to outlive each
    // model whose chart holds this pointer.
    std::shared_ptr<const CulpritHistory> culprits(std::shared_ptr<const CulpritHistory>(), &monitor.culprits());
    return make(monitor.reading(), monitor.history(), std::move(culprits), chartHeight, window, fahrenheit);
}

} // namespace tavrick
