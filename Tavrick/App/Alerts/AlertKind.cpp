/*
 * Holds the fixed catalogue of notification kinds: plain switches map a kind to its stored name,
 * section, label, explanation, threshold and dashboard page. The stored name from rawValue is the
 * root of the rest, since parsing and both settings keys are built on it. Texts are looked up
 * through Qt when asked for, so they follow the translation installed at that moment. The last
 * functions carry the catalogue into a SettingsStore passed in by the caller; apart from two
 * constant arrays, nothing is kept here between calls.
 */
#include "App/Alerts/AlertKind.h"

#include "App/Settings/SettingsStore.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace tavrick {

// The array is built on the first call and lives until the program ends, so callers may keep the
// reference. A kind left out of it could not be parsed by alertKindFromRawValue and would get no
// registered defaults. The size has to match the list: with too few entries the remaining slots
// become value 0, which is appBusy, listed a second time.
const std::array<AlertKind, 13>& allAlertKinds() {
    static const std::array<AlertKind, 13> kinds = {
        AlertKind::appBusy,        AlertKind::appMemoryGrowth, AlertKind::cpuHot,
        AlertKind::memoryCritical, AlertKind::thermalHeavy,    AlertKind::diskLow,
        AlertKind::batteryLow,     AlertKind::batteryCharged,  AlertKind::internetLost,
        AlertKind::networkChanged, AlertKind::publicAddressChanged,
        AlertKind::remoteOffline,  AlertKind::weeklySummary,
    };
    return kinds;
}

// The same pattern as allAlertKinds: a size larger than the list would fill the spare slots with
// apps, the enumerator of value 0.
const std::array<AlertGroup, 5>& allAlertGroups() {
    static const std::array<AlertGroup, 5> groups = {
        AlertGroup::apps, AlertGroup::thisMac, AlertGroup::network, AlertGroup::otherMacs,
        AlertGroup::summary};
    return groups;
}

// These strings end up inside settings keys and notification identifiers, so changing one cuts a
// user's stored switch and threshold off from the kind. They are views of literals and stay valid
// for the life of the program. The switch has no default, which lets the compiler warn when a new
// kind has no case.
std::string_view rawValue(AlertKind kind) {
    switch (kind) {
    case AlertKind::appBusy: return "appBusy";
    case AlertKind::appMemoryGrowth: return "appMemoryGrowth";
    case AlertKind::cpuHot: return "cpuHot";
    case AlertKind::memoryCritical: return "memoryCritical";
    case AlertKind::thermalHeavy: return "thermalHeavy";
    case AlertKind::diskLow: return "diskLow";
    case AlertKind::batteryLow: return "batteryLow";
    case AlertKind::batteryCharged: return "batteryCharged";
    case AlertKind::internetLost: return "internetLost";
    case AlertKind::networkChanged: return "networkChanged";
    case AlertKind::publicAddressChanged: return "publicAddressChanged";
    case AlertKind::remoteOffline: return "remoteOffline";
    case AlertKind::weeklySummary: return "weeklySummary";
    }
    // Reached when the value is none of the enumerators, for example after a cast from an integer.
    return {};
}

// Searches the catalogue by comparing with rawValue, so the two directions cannot drift apart. The
// comparison is exact and case-sensitive: "cpuHot" gives the kind, "CpuHot" gives nothing.
std::optional<AlertKind> alertKindFromRawValue(std::string_view raw) {
    for (AlertKind kind : allAlertKinds()) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

// Kinds of one section stand next to each other in allAlertKinds too, so walking that array meets
// each section as one unbroken run.
AlertGroup group(AlertKind kind) {
    switch (kind) {
    case AlertKind::appBusy:
    case AlertKind::appMemoryGrowth: return AlertGroup::apps;
    case AlertKind::cpuHot:
    case AlertKind::memoryCritical:
    case AlertKind::thermalHeavy:
    case AlertKind::diskLow:
    case AlertKind::batteryLow:
    case AlertKind::batteryCharged: return AlertGroup::thisMac;
    case AlertKind::internetLost:
    case AlertKind::networkChanged:
    case AlertKind::publicAddressChanged: return AlertGroup::network;
    case AlertKind::remoteOffline: return AlertGroup::otherMacs;
    case AlertKind::weeklySummary: return AlertGroup::summary;
    }
    return AlertGroup::summary;
}

// QT_TRANSLATE_NOOP marks the literal for Qt's extraction tool and returns it untranslated. The
// text is therefore also the lookup key: rewording it here loses its existing translations until
// they are redone. The lines starting with a colon are notes that the tool passes on to
// translators.
const char* englishTitle(AlertKind kind) {
    switch (kind) {
    case AlertKind::appBusy:
        //: A switch in Settings ▸ Notifications, followed by a share of one core: "… above 200 %"
        return QT_TRANSLATE_NOOP("AlertKind", "An app keeps the CPU busy above");
    case AlertKind::appMemoryGrowth:
        //: A switch in Settings ▸ Notifications, followed by an amount of memory in an hour: "… more than 2 GB"
        return QT_TRANSLATE_NOOP("AlertKind", "An app's memory grows by more than");
    case AlertKind::cpuHot:
        //: A switch in Settings ▸ Notifications, followed by a temperature: "… above 95 °C"
        return QT_TRANSLATE_NOOP("AlertKind", "CPU temperature above");
    case AlertKind::memoryCritical:
        //: A switch in Settings ▸ Notifications, without a threshold: the kernel reports memory pressure as critical
        return QT_TRANSLATE_NOOP("AlertKind", "Memory pressure is critical");
    case AlertKind::thermalHeavy:
        //: A switch in Settings ▸ Notifications, without a threshold: the processor is throttled because it is hot
        return QT_TRANSLATE_NOOP("AlertKind", "Linux slows the chip to cool it");
    case AlertKind::diskLow:
        //: A switch in Settings ▸ Notifications, followed by a share of the startup disk free: "… below 10 % free"
        return QT_TRANSLATE_NOOP("AlertKind", "Startup disk space below");
    case AlertKind::batteryLow:
        //: A switch in Settings ▸ Notifications, followed by a battery charge: "… below 20 %"
        return QT_TRANSLATE_NOOP("AlertKind", "Battery below");
    case AlertKind::batteryCharged:
        //: A switch in Settings ▸ Notifications, followed by a battery charge reached while charging: "… to 100 %"
        return QT_TRANSLATE_NOOP("AlertKind", "Battery charged to");
    case AlertKind::internetLost:
        //: A switch in Settings ▸ Notifications, without a threshold: the internet check gets no answer
        return QT_TRANSLATE_NOOP("AlertKind", "The internet stops answering");
    case AlertKind::networkChanged:
        //: A switch in Settings ▸ Notifications, without a threshold: another network joined, or a new local address
        return QT_TRANSLATE_NOOP("AlertKind", "The network or this computer's address changes");
    case AlertKind::publicAddressChanged:
        //: A switch in Settings ▸ Notifications, without a threshold: the address the internet sees changes
        return QT_TRANSLATE_NOOP("AlertKind", "The public address changes");
    case AlertKind::remoteOffline:
        //: A switch in Settings ▸ Notifications, without a threshold: a watched computer no longer answers
        return QT_TRANSLATE_NOOP("AlertKind", "A computer you watch stops answering");
    case AlertKind::weeklySummary:
        //: A switch in Settings ▸ Notifications, without a threshold: a notification each week summing it up
        return QT_TRANSLATE_NOOP("AlertKind", "What the computer did last week");
    }
    return "";
}

// The context "AlertKind" must be the one used in the marks of englishTitle, or the lookup finds
// nothing. Without a matching translation Qt returns the English text itself.
std::string title(AlertKind kind) {
    return QCoreApplication::translate("AlertKind", englishTitle(kind)).toStdString();
}

// Unlike the labels, these texts pass a third argument to translate. It is a disambiguation and
// takes part in the lookup, so editing that note affects which translation is found, not just what
// translators read.
std::optional<std::string> footnote(AlertKind kind) {
    switch (kind) {
    case AlertKind::appBusy:
        // arg replaces the %1 and leaves the lone percent sign after it, since no digit follows
        // that sign: "For 10 minutes; 100 % is one core."
        return QCoreApplication::translate("AlertKind",
                                           "For 10 minutes; %1 % is one core. A loop, or a job left running.",
                                           "Under \"An app keeps the CPU busy above\"; %1 is 100, a CPU share of "
                                           "100 % being one core busy")
            .arg(100)
            .toStdString();
    case AlertKind::appMemoryGrowth:
        return QCoreApplication::translate("AlertKind", "In an hour, and still growing: often a leak.",
                                           "Under \"An app's memory grows by more than\"")
            .toStdString();
    case AlertKind::internetLost:
        return QCoreApplication::translate("AlertKind",
                                           "For 30 seconds; and again when it is back. Without the internet "
                                           "check, when the router stops answering.",
                                           "Under \"The internet stops answering\"; the internet check is the "
                                           "switch Check the internet connection of the General tab")
            .toStdString();
    case AlertKind::publicAddressChanged:
        return QCoreApplication::translate("AlertKind", "Needs Settings ▸ General ▸ Check the internet connection.",
                                           "General is a tab of the settings and Check the internet connection "
                                           "a switch there")
            .toStdString();
    case AlertKind::remoteOffline:
        return QCoreApplication::translate("AlertKind", "For two minutes; and again when it is back.",
                                           "Tells when the notice comes")
            .toStdString();
    case AlertKind::weeklySummary:
        return QCoreApplication::translate("AlertKind",
                                           "On Monday morning: the busiest apps, sleep, heat, the network.",
                                           "Tells when the summary comes and what it tells")
            .toStdString();
    // The remaining kinds explain themselves by their label and get no line below the switch.
    default: return std::nullopt;
    }
}

// The values stand in the order default, lowest, highest, step, unit. A kind without a threshold
// gives nothing, and then registerAlertDefaults registers no threshold key for it and
// AlertWatcher::thresholdValue returns 0.
std::optional<AlertThreshold> threshold(AlertKind kind) {
    switch (kind) {
    // Percent of one core, not of the whole processor: the range runs from half a core to 2400 /
    // 100 = 24 cores.
    case AlertKind::appBusy: return AlertThreshold{100, 50, 2400, 50, "%"};
    case AlertKind::appMemoryGrowth:
        // The number counts gigabytes and may be a half; AlertWatcher::checkApps multiplies it by
        // gibibyte to get bytes.
        return AlertThreshold{2, 0.5, 32, 0.5,
                              QCoreApplication::translate("AlertThreshold", "GB",
                                                          "The unit after the threshold of \"An app's memory "
                                                          "grows by more than\", in gigabytes")
                                  .toStdString()};
    case AlertKind::cpuHot: return AlertThreshold{95, 60, 110, 5, "°C"};
    case AlertKind::diskLow:
        // The percent sign is inserted as an argument, giving "% free", so a translation can put
        // it where its language wants it.
        return AlertThreshold{10, 1, 50, 1,
                              QCoreApplication::translate("AlertThreshold", "%1 free",
                                                          "The unit after the threshold of \"Startup disk space "
                                                          "below\", a share of the disk free; %1 is the percent sign")
                                  .arg(QStringLiteral("%"))
                                  .toStdString()};
    case AlertKind::batteryLow: return AlertThreshold{20, 5, 50, 5, "%"};
    // The default is also the highest value, a full battery. AlertWatcher::isMet compares with "at
    // least" for this kind, so 100 can be reached.
    case AlertKind::batteryCharged: return AlertThreshold{100, 50, 100, 5, "%"};
    default: return std::nullopt;
    }
}

// Uses its own context, "AlertGroup", so a word such as "Network" can be translated here
// independently of other places.
std::string title(AlertGroup group) {
    switch (group) {
    case AlertGroup::apps:
        return QCoreApplication::translate("AlertGroup", "Apps",
                                           "A section of Settings ▸ Notifications: the notifications about one "
                                           "app (its CPU, its memory)")
            .toStdString();
    case AlertGroup::thisMac:
        return QCoreApplication::translate("AlertGroup", "This Computer",
                                           "A section of Settings ▸ Notifications: the notifications about this "
                                           "computer (temperature, memory, disk, battery)")
            .toStdString();
    case AlertGroup::network:
        return QCoreApplication::translate("AlertGroup", "Network",
                                           "A section of Settings ▸ Notifications: the notifications about the "
                                           "network and the internet connection")
            .toStdString();
    case AlertGroup::otherMacs:
        return QCoreApplication::translate("AlertGroup", "Other Computers",
                                           "A section of Settings ▸ Notifications: the notifications about the "
                                           "computers this one watches")
            .toStdString();
    case AlertGroup::summary:
        return QCoreApplication::translate("AlertGroup", "Summary",
                                           "A section of Settings ▸ Notifications: the weekly summary's "
                                           "notification")
            .toStdString();
    }
    return {};
}

// The pages are finer than the sections of group: the thisMac kinds alone spread over memory,
// sensors, disk and power.
const char* page(AlertKind kind) {
    switch (kind) {
    case AlertKind::appBusy: return "processes";
    case AlertKind::appMemoryGrowth:
    case AlertKind::memoryCritical: return "memory";
    case AlertKind::cpuHot:
    case AlertKind::thermalHeavy: return "sensors";
    case AlertKind::diskLow: return "disk";
    case AlertKind::batteryLow:
    case AlertKind::batteryCharged: return "power";
    case AlertKind::internetLost:
    case AlertKind::networkChanged:
    case AlertKind::publicAddressChanged: return "network";
    case AlertKind::remoteOffline: return "overview";
    case AlertKind::weeklySummary: return "week";
    }
    // A value outside the enumerators still yields a usable page name instead of a null pointer.
    return "overview";
}

// For cpuHot this gives "alerts.cpuHot.enabled". Registering defaults and reading the switch both
// go through this function, so the spelling lives in one place.
std::string enabledKey(AlertKind kind) {
    return "alerts." + std::string(rawValue(kind)) + ".enabled";
}

// Builds a key for whichever kind is passed, even one without a threshold; callers check threshold
// first.
std::string thresholdKey(AlertKind kind) {
    return "alerts." + std::string(rawValue(kind)) + ".threshold";
}

// Collects the defaults in one map and hands them over in a single call. With 13 kinds, 6 of which
// have a threshold, that makes 19 entries.
void registerAlertDefaults(SettingsStore& settings) {
    std::map<std::string, SettingsStore::Value> defaults;
    for (AlertKind kind : allAlertKinds()) {
        defaults[enabledKey(kind)] = false;
        // For appMemoryGrowth this adds "alerts.appMemoryGrowth.threshold" with the value 2, in
        // the unit the stepper shows, not in bytes.
        if (auto limit = threshold(kind)) {
            defaults[thresholdKey(kind)] = limit->defaultValue;
        }
    }
    settings.registerDefaults(defaults);
}

// The list is taken by value, so sorting leaves the caller's copy as it was. It replaces the
// stored list as a whole: to add one app, read ignoredApps, append and store the result.
// Duplicates are kept. The order goes by bytes, so "Zoom" comes before "calendar".
void setIgnoredApps(SettingsStore& settings, std::vector<std::string> apps) {
    std::sort(apps.begin(), apps.end());
    settings.setStringList(ignoredAppsKey, apps);
}

// A list that was not stored reads as empty, meaning that no app is ignored.
std::vector<std::string> ignoredApps(const SettingsStore& settings) {
    return settings.stringList(ignoredAppsKey).value_or(std::vector<std::string>{});
}

} // namespace tavrick
