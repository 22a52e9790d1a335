/*
 * Turns the stored notification settings into what a settings page shows, and writes changes back.
 * Reading goes from sections through row to shownThreshold and thresholdText, so a caller gets
 * finished titles, notes, switches and labels. Nothing is cached here: each call reads the store
 * it is given, and a Row is a copy that goes stale once the store changes. Writes go through the
 * same keys, and a threshold is put on its range and step both when it is stored and when it is
 * read.
 */
#include "Settings/NotificationSettingsModel.h"

#include "App/Settings/SettingsStore.h"
#include "Components/Formatting/NumberFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick::NotificationSettingsModel {

// Only the apps and summary notes depend on `actions`, since only they mention a button or a
// click.
QString note(AlertGroup group, bool actions) {
    switch (group) {
    case AlertGroup::apps:
        if (!actions)
            //: The note under the Apps section of Settings ▸ Notifications, on a desktop whose notifications have
            //: no buttons
            return QCoreApplication::translate("NotificationSettings",
                                               "Read from each minute's busiest apps. The notification names the "
                                               "app; this desktop's notifications have no buttons.");
        //: The note under the Apps section of Settings ▸ Notifications
        return QCoreApplication::translate("NotificationSettings",
                                           "Read from each minute's busiest apps. The notification names the app, "
                                           "and its Don't Watch button stops it for that app.");
    case AlertGroup::thisMac:
        //: The note under the This Computer section of Settings ▸ Notifications
        return QCoreApplication::translate("NotificationSettings",
                                           "Each notifies once when it starts, and again only after it has cleared.");
    case AlertGroup::network:
        //: The note under the Network section of Settings ▸ Notifications
        return QCoreApplication::translate("NotificationSettings",
                                           "Tavrick pings the router every 10 seconds, and the internet too when "
                                           "it may (Settings ▸ General).");
    case AlertGroup::otherMacs:
        //: The note under the Other Computers section of Settings ▸ Notifications
        return QCoreApplication::translate("NotificationSettings",
                                           "The computers this one watches, in Settings ▸ Other Computers.");
    case AlertGroup::summary:
        if (!actions)
            //: The note under the Summary section of Settings ▸ Notifications, on a desktop whose notifications
            //: can't be clicked
            return QCoreApplication::translate("NotificationSettings",
                                               "Read from the history kept on this computer. This desktop's notifications "
                                               "can't be clicked: This Week is on the dashboard.");
        //: The note under the Summary section of Settings ▸ Notifications
        return QCoreApplication::translate("NotificationSettings",
                                           "Read from the history kept on this computer. Its click opens This Week on "
                                           "the dashboard.");
    }
    // Reached only by a value that matches no case; without a default label, a compiler that
    // checks switches over enums can report a group left out.
    return {};
}

// With a range of 5 to 100 and a step of 10, a stored 98 is 9.3 steps above 5, rounds to 9 and
// gives 95. The range must have lowest no greater than highest, or std::clamp is undefined.
double shownThreshold(const AlertThreshold& threshold, std::optional<double> stored) {
    if (!stored || !std::isfinite(*stored)) return threshold.defaultValue;
    const double clamped = std::clamp(*stored, threshold.lowest, threshold.highest);
    // Written as a negation so that a NaN step is caught along with zero and negative ones, before
    // the division.
    if (!(threshold.step > 0)) return clamped;
    const double steps = std::round((clamped - threshold.lowest) / threshold.step);
    // Rounding up can pass the top when the range is no whole number of steps: in the same range
    // 100 rounds to 10 steps, 105, and is held at 100.
    return std::min(threshold.highest, threshold.lowest + steps * threshold.step);
}

QString thresholdText(const AlertThreshold& threshold, double value) {
    const bool whole = std::floor(value) == value;
    return formatNumber(value, whole ? 0 : 1) + u' ' + QString::fromStdString(threshold.unit);
}

Row row(const SettingsStore& settings, AlertKind kind) {
    Row row;
    row.kind = kind;
    row.title = QString::fromStdString(title(kind));
    if (auto text = footnote(kind)) row.footnote = QString::fromStdString(*text);
    // A kind whose switch was never stored reads as off.
    row.enabled = settings.boolean(enabledKey(kind), false);
    row.threshold = threshold(kind);
    if (row.threshold) {
        row.value = shownThreshold(*row.threshold, settings.number(thresholdKey(kind)));
        row.valueText = thresholdText(*row.threshold, row.value);
    }
    return row;
}

std::vector<Section> sections(const SettingsStore& settings, bool actions) {
    std::vector<Section> result;
    for (const AlertGroup each : allAlertGroups()) {
        Section section;
        section.group = each;
        section.title = QString::fromStdString(title(each));
        section.note = note(each, actions);
        // Rows follow the order of allAlertKinds within each group, and a group without kinds
        // still gets a section, with no rows.
        for (const AlertKind kind : allAlertKinds())
            if (group(kind) == each) section.rows.push_back(row(settings, kind));
        result.push_back(std::move(section));
    }
    return result;
}

void setEnabled(SettingsStore& settings, AlertKind kind, bool enabled) { settings.setBoolean(enabledKey(kind), enabled); }

void setThreshold(SettingsStore& settings, AlertKind kind, double value) {
    const auto range = threshold(kind);
    // A non-finite value must stop here: shownThreshold would turn it into the default, which
    // would then replace the stored threshold.
    if (!range || !std::isfinite(value)) return;
    settings.setNumber(thresholdKey(kind), shownThreshold(*range, value));
}

void watchAgain(SettingsStore& settings, const std::string& name) {
    std::vector<std::string> apps = ignoredApps(settings);
    // std::remove keeps the order of the remaining names, and the list is written back even if the
    // name wasn't in it.
    apps.erase(std::remove(apps.begin(), apps.end(), name), apps.end());
    setIgnoredApps(settings, std::move(apps));
}

} // namespace tavrick::NotificationSettingsModel
