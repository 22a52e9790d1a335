/*
 * Puts the battery's recent story into words and rows: a title with the current state, the charge
 * chart, the last stretch on battery, its energy and the apps behind it. The model is filled in
 * stages, and each early return leaves a usable part: nothing without a battery, title and chart
 * without a stretch, the stretch's text without apps. Times are measured from the reading's date,
 * not from the clock. Energy is in watt-hours throughout, and is shown or divided by just after it
 * has been checked against the stretch's length.
 */
#include "ModuleViews/Power/BatteryDrainModel.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/Power/PowerSummaryModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Treats infinite and not-a-number values as missing, so that callers need a single test for
// presence.
std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

} // namespace

// The branches go by precedence: charging, then external power, then battery. The same remaining
// time therefore means time until full in the first and time left in the last, and the middle one
// leaves it out.
QString batteryStateAfterCharge(const BatteryReading& battery) {
    const auto remaining = minutesAsSeconds(battery.timeRemaining);
    const auto watts = finite(battery.watts);
    if (battery.isCharging) {
        if (remaining)
            return QCoreApplication::translate("BatteryDrain", "full in %1",
                                               "After the battery's charge in its title: the time until it is full")
                .arg(formatDuration(remaining));
        return QCoreApplication::translate("BatteryDrain", "charging", "After the battery's charge in its title");
    }
    if (battery.externalPower) {
        if (battery.isFullyCharged)
            return QCoreApplication::translate("BatteryDrain", "charged",
                                               "After the battery's charge in its title: fully charged");
        return QCoreApplication::translate("BatteryDrain", "on the adapter",
                                           "After the battery's charge in its title: on the adapter, not charging");
    }
    // Tries the fullest text first and drops whichever part is unknown. The sign of the watts is
    // removed, so a drain given as -12 reads as 12.
    if (remaining && watts)
        return QCoreApplication::translate("BatteryDrain", "%1 left at %2",
                                           "After the battery's charge in its title: the time left and the watts drawn")
            .arg(formatDuration(remaining), formatWatts(std::abs(*watts)));
    if (remaining)
        return QCoreApplication::translate("BatteryDrain", "%1 left",
                                           "After the battery's charge in its title: the time left")
            .arg(formatDuration(remaining));
    if (watts)
        return QCoreApplication::translate("BatteryDrain", "on battery at %1",
                                           "After the battery's charge in its title: the watts drawn")
            .arg(formatWatts(std::abs(*watts)));
    return QCoreApplication::translate("BatteryDrain", "on battery", "After the battery's charge in its title");
}

// An end marks a finished stretch, so its length is fixed; without one it is still running and is
// measured up to `now`. When the start was not seen as an unplugging, it is just the earliest
// known moment, so no duration is claimed.
QString stretchText(const BatteryStory& story, Date now) {
    if (story.end)
        return QCoreApplication::translate(
                   "BatteryDrain", "Last on battery %1–%2, %3",
                   "The last stretch on battery: its start and end times (joined by an en dash) and its length")
            .arg(formatShortTime(story.start), formatShortTime(*story.end),
                 formatDuration(story.end->secondsSince(story.start)));
    if (story.startIsUnplug)
        return QCoreApplication::translate("BatteryDrain", "On battery since %1, %2",
                                           "The stretch on battery under way: when it began and how long ago")
            .arg(formatShortTime(story.start), formatDuration(now.secondsSince(story.start)));
    return QCoreApplication::translate(
               "BatteryDrain", "On battery since at least %1",
               "The stretch on battery under way since before the oldest point of the day's history")
        .arg(formatShortTime(story.start));
}

QString drainFootnote(const BatteryStory& story) {
    // The share needs a positive, finite divisor; otherwise the text explains the figures without
    // a percentage.
    if (story.energy && std::isfinite(*story.energy) && *story.energy > 0) {
        // Capped because the apps' energies are estimates: 3 of 12 Wh gives 25 %, while 6 of 5 Wh
        // gives 100 % and not 120 %.
        const double share = std::min(story.appsEnergy() / *story.energy, 1.0);
        return QCoreApplication::translate(
                   "BatteryDrain",
                   "Apps used %1 of it, on the CPU and GPU; the display, radios and the rest of the computer the remainder.",
                   "Under the apps that drained the battery: their share of the stretch's energy")
            .arg(formatPercent(share, 0));
    }
    return QCoreApplication::translate(
        "BatteryDrain",
        "The CPU and GPU energy each app used; the display, radios and the rest of the computer are no app's.",
        "Under the apps that drained the battery, when the stretch's energy is not known");
}

BatteryDrainModel BatteryDrainModel::make(const std::optional<SystemReading>& reading, const History& history,
                                          const CulpritHistory& culprits,
                                          std::shared_ptr<const CulpritHistory> chartCulprits, double window,
                                          double chartHeight, int count) {
    BatteryDrainModel model;
    if (!reading || !reading->battery) return model;
    const BatteryReading& battery = *reading->battery;
    // One moment for the chart's span, the story and the durations, so they agree with each other.
    const Date now = reading->date;
    model.isEmpty = false;
    // A negative count becomes 0, which the loop below then meets at once, adding no rows.
    model.count = std::max(0, count);
    model.title = {
        QCoreApplication::translate("BatteryDrain", "Battery", "Title of the battery's charge chart and drain"),
        QCoreApplication::translate("BatteryDrain", "%1 · %2", "The battery's charge and its state in the title")
            .arg(formatPercent(battery.charge, 0), batteryStateAfterCharge(battery))};
    // Comes before the story is looked for, so the chart is there even when the battery has no
    // stretch to tell of.
    model.chart = BatteryChargeChartModel::make(history, std::move(chartCulprits), window, chartHeight, now);
    const auto story = BatteryStory::make(history, culprits, battery, now);
    if (!story) return model;
    model.stretch = stretchText(*story, now);
    // What the stretch took, and each app of it, is bounded by its length.
    const double stretch = story->end.value_or(now).secondsSince(story->start);
    // Watt-hours times 3600 are watt-seconds, the form a total of watts over seconds takes: 5 Wh
    // is 18000, which over 7200 s averages 2.5 W.
    const bool energyKnown =
        story->energy && isSensibleTotal(Quantity::watts, *story->energy * 3600, stretch);
    if (energyKnown)
        model.energyLine =
            QCoreApplication::translate("BatteryDrain", "%1 of the battery, %2 Wh",
                                        "The share of the battery and the watt-hours the stretch took")
                .arg(formatPercent(story->chargeThen - story->chargeNow, 0), formatNumber(story->energy, 1));
    if (story->apps.empty()) return model;
    model.showsApps = true;
    model.appsTitle = {QCoreApplication::translate("BatteryDrain", "Where it went",
                                                   "Title of the apps whose energy the battery's stretch went to"),
                       std::nullopt};
    model.emptyText = QCoreApplication::translate("BatteryDrain", "No app's energy recorded for it",
                                                  "In place of the apps when none used energy");
    // Zero energy can count as known, so it is excluded here to keep the rows' shares from
    // dividing by it.
    const bool shares = energyKnown && *story->energy > 0;
    const auto& paths = culprits.paths();
    // Takes the apps in the story's order and stops at the count, so that order decides which ones
    // are left out.
    for (const Culprit& app : story->apps) {
        if (static_cast<int>(model.apps.size()) >= model.count) break;
        AppRow row;
        row.name = outsideText(app.name);
        // Looked up by the raw name, as the paths are keyed by it and not by the displayed text.
        // An app without an entry keeps an empty path.
        if (auto found = paths.find(app.name); found != paths.end()) row.path = found->second;
        // An app's estimate may pass the battery's own: not capped at 100 %.
        if (shares) row.share = formatPercent(app.value / *story->energy, 0, Quantity::rating);
        row.total = formatWattHours(app.value, stretch);
        model.apps.push_back(std::move(row));
    }
    model.footnote = drainFootnote(*story);
    return model;
}

BatteryDrainModel BatteryDrainModel::make(const Monitor& monitor, double window, double chartHeight, int count) {
    // Shares ownership with an empty pointer, so this one points at the monitor's culprits without
    // ever deleting them. The chart in the returned model holds it, so the model must not be used
    // after the monitor is gone.
    std::shared_ptr<const CulpritHistory> culprits(std::shared_ptr<const CulpritHistory>(), &monitor.culprits());
    return make(monitor.reading(), monitor.history(), monitor.culprits(), std::move(culprits), window, chartHeight,
                count);
}

} // namespace tavrick
