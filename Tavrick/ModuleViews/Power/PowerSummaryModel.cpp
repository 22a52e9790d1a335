/*
 * Works out what the power summary shows from a reading and the history. The headline and the
 * chart are filled first, since they need no battery; the charge, the state and the rows follow
 * when there is one. Small functions turn the battery's raw fields into texts, and figures that
 * are not finite are treated as missing before they are compared. The overload for a monitor
 * gathers the inputs and calls the other, which depends on its arguments alone.
 */
#include "ModuleViews/Power/PowerSummaryModel.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/ChartLabels.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "History/Metric.h"
#include "ModuleViews/MissingPart.h"

#include <QCoreApplication>

#include <cmath>

namespace tavrick {

namespace {

// Makes NaN and infinity the same as no value, so callers have one case to handle. NaN fails every
// comparison, so without this it would slip past the thresholds below.
std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

} // namespace

// Durations are formatted from seconds, while the battery counts minutes: 65 minutes become 3900
// seconds, shown as 1h 5m. An unknown time stays unknown rather than becoming zero.
std::optional<double> minutesAsSeconds(std::optional<std::int64_t> minutes) {
    if (!minutes) return std::nullopt;
    // In floating point: a count near the integer limit must not overflow.
    return static_cast<double>(*minutes) * 60.0;
}

// The order of the tests decides. Charging comes first, whatever the adapter field says, and there
// the remaining time means the time until full. On the adapter without charging, the time is
// ignored. Off the adapter the same field is the time left: 130 minutes read as 2h 10m left.
QString batteryStateText(const BatteryReading& battery) {
    const auto remaining = minutesAsSeconds(battery.timeRemaining);
    if (battery.isCharging) {
        if (remaining)
            return QCoreApplication::translate("PowerSummary", "Charging, full in %1",
                                               "The battery's state under its charge: charging, with the time until "
                                               "it is full (an abbreviated duration such as 1h 5m)")
                .arg(formatDuration(remaining));
        return QCoreApplication::translate("PowerSummary", "Charging", "The battery's state under its charge");
    }
    if (battery.externalPower) {
        if (battery.isFullyCharged)
            return QCoreApplication::translate("PowerSummary", "Fully charged",
                                               "The battery's state under its charge: on the adapter");
        return QCoreApplication::translate("PowerSummary", "Not charging",
                                           "The battery's state under its charge: on the adapter, not charging");
    }
    if (remaining)
        return QCoreApplication::translate(
                   "PowerSummary", "%1 left",
                   "The battery's state under its charge: on battery, with the time left (an abbreviated "
                   "duration such as 3h 10m)")
            .arg(formatDuration(remaining));
    return QCoreApplication::translate(
        "PowerSummary", "On battery",
        "The battery's state under its charge: running on the battery, time left unknown");
}

// The sign gives the direction: positive flows into the battery, negative out of it. Below 0.05 W
// either way the label names no direction, so a reading that wavers around zero does not flip
// between the two: -0.04 gives the plain label, -0.05 gives the one for power from the battery.
QString batteryFlowLabel(const BatteryReading& battery) {
    const auto watts = finite(battery.watts);
    if (!watts || std::abs(*watts) < 0.05)
        return QCoreApplication::translate(
            "PowerSummary", "Battery",
            "Label of the row of the power flowing into or out of the battery, when little or "
            "nothing flows");
    if (*watts > 0)
        return QCoreApplication::translate("PowerSummary", "Charging the battery",
                                           "Label of the row of the power flowing into the battery");
    return QCoreApplication::translate("PowerSummary", "From the battery",
                                       "Label of the row of the power the battery gives");
}

QString capacityText(const BatteryReading& battery) {
    if (!battery.maxCapacity) return missingValueText();
    if (!battery.designCapacity)
        return QCoreApplication::translate("PowerSummary", "%1 mAh",
                                           "The battery's full-charge capacity in milliampere-hours")
            .arg(formatCount(battery.maxCapacity));
    // Both numbers go into one arg call, which fills the two places in a single pass. Without a
    // design capacity the full-charge figure stands alone, and without a full-charge figure the
    // design capacity is not shown either.
    return QCoreApplication::translate(
               "PowerSummary", "%1 of %2 mAh",
               "The battery's full-charge capacity of its design capacity, in milliampere-hours")
        .arg(formatCount(battery.maxCapacity), formatCount(battery.designCapacity));
}

// The margin of 2 W keeps a small flow out of the battery from raising the warning. At -1.5 W on
// the adapter the row still says the power comes from the battery, but without the colour and the
// notice; at -3 W it has both. Exactly -2 W does not count, nor does an unknown flow.
bool drainsOnAdapter(const BatteryReading& battery) {
    const auto watts = finite(battery.watts);
    return battery.externalPower && watts && *watts < -2.0;
}

PowerSummaryModel PowerSummaryModel::make(const std::optional<SystemReading>& reading, const History& history,
                                          std::shared_ptr<const CulpritHistory> culprits, double chartHeight,
                                          double window, Date now, bool isRemote) {
    PowerSummaryModel model;
    // The reading's own time replaces the caller's, so that the chart ends at the moment the
    // figures belong to. The time passed in counts only while there is no reading.
    if (reading) now = reading->date;
    const std::optional<BatteryReading> battery = reading ? reading->battery : std::nullopt;
    const std::optional<double> system = reading && reading->power ? reading->power->system : std::nullopt;
    // Needs a reading: before the first one nothing is known to be missing. A power part without
    // the system's figure gets a different sentence from no power part at all.
    if (reading && !battery && !system)
        model.missing = missingPartText(reading->power ? MissingPart::systemPower : MissingPart::power, isRemote);

    model.headline.color = {ColorName::primary};
    if (system) {
        model.headline.value = formatWatts(system);
        model.headline.caption = QCoreApplication::translate("PowerSummary", "System power",
                                                             "Caption of the power the whole machine draws now");
    } else {
        // The adapter's input stands in when the system's power is unknown, under its own caption
        // because it is a different quantity: it can include what charges the battery.
        model.headline.value = formatWatts(battery ? battery->adapterInputWatts : std::nullopt);
        model.headline.caption = QCoreApplication::translate(
            "PowerSummary", "From the adapter", "Caption of the power the machine draws from its adapter now");
    }

    HistoryChartModel& chart = model.chart;
    chart.series = {{QCoreApplication::translate("PowerSummary", "System",
                                                 "Power.System: name of the series of the whole machine's power "
                                                 "in the power chart"),
                     Palette::power, history.recent(Metric::systemPower(), window, now), std::nullopt}};
    chart.window = window;
    chart.maximum = std::nullopt;
    // The scale starts at zero, and the maximum is left open rather than fixed here.
    chart.minimum = 0;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatWholeWatts(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::energy;
    chart.showsTimeAxis = true;
    chart.readingDate = now;
    chart.culpritHistory = std::move(culprits);

    // Everything below reads the battery. A desktop with the system's power leaves here with its
    // headline and chart complete, and with no charge, rows or notice.
    if (!battery) return model;
    model.charge = formatPercent(battery->charge, 0);
    model.state = batteryStateText(*battery);
    // The adapter's value falls back from its name to its rating, then to a plain word, so the row
    // is never blank. An empty name counts as none: with a rating of 65 W the row shows the
    // rating.
    if (battery->externalPower) {
        QString adapter;
        if (battery->adapterName && !battery->adapterName->empty())
            adapter = outsideText(*battery->adapterName);
        else if (finite(battery->adapterWatts))
            adapter = formatWatts(battery->adapterWatts);
        else
            adapter = QCoreApplication::translate(
                "PowerSummary", "Connected",
                "The adapter row's value when the adapter gives neither a name nor a rating");
        model.rows.push_back(
            {QCoreApplication::translate("PowerSummary", "Adapter", "Label of the power adapter's row"), adapter,
             std::nullopt, std::nullopt});
        model.rows.push_back({QCoreApplication::translate("PowerSummary", "Drawing from adapter",
                                                          "Label of the row of the power drawn from the adapter now"),
                              formatWatts(battery->adapterInputWatts), std::nullopt, std::nullopt});
    }
    const bool drains = drainsOnAdapter(*battery);
    const auto watts = finite(battery->watts);
    // The label already tells the direction, so the figure is shown without its sign: -3.2 W reads
    // as 3.2 W from the battery. An unknown flow is passed on as missing, not as zero.
    model.rows.push_back({batteryFlowLabel(*battery), formatWatts(watts ? std::optional(std::abs(*watts)) : std::nullopt),
                          drains ? std::optional(ThemeColor{ColorName::orange}) : std::nullopt, std::nullopt});
    if (drains)
        model.notice = Notice{QStringLiteral("exclamationmark.triangle"),
                              QCoreApplication::translate(
                                  "PowerSummary",
                                  "The computer draws more than the adapter gives: the battery makes up the difference.",
                                  "Warning under the battery's power row while the battery drains on the adapter")};
    return model;
}

// The pointer made here has no owner: it shares no count and deletes nothing. A model, or a chart
// holding a copy of it, must therefore not use the culprits after the monitor is gone.
PowerSummaryModel PowerSummaryModel::make(const Monitor& monitor, double chartHeight, double window, bool isRemote) {
    // The history of culprits lives as long as the monitor; the chart only
    // borrows it.
    std::shared_ptr<const CulpritHistory> culprits(std::shared_ptr<const CulpritHistory>(), &monitor.culprits());
    return make(monitor.reading(), monitor.history(), std::move(culprits), chartHeight, window, Date::now(), isRemote);
}

} // namespace tavrick
