/*
 * Decides when the machine's state or an app's behaviour deserves a notification, and hands the
 * finished post to the sink. There are two entry points: check judges one reading at a time, while
 * checkApps looks back over the recorded culprits and posts per app. Both read switches and
 * thresholds from the settings on each call, and both measure time by the dates they are given,
 * not by a clock. Repeats are held back by state in the watcher: since_ and notified_ for the
 * first path, holding_ and named_ for the second.
 */
#include "App/Alerts/AlertWatcher.h"

#include "App/BatteryStory.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/EnglishPluralForms.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// The kinds that isMet can judge from a single reading. A kind added here also needs a case in
// isMet, which otherwise returns nothing and makes check skip it, and one in alertSentences for
// its text.
constexpr AlertKind perReadingKinds[] = {AlertKind::cpuHot,  AlertKind::memoryCritical, AlertKind::thermalHeavy,
                                         AlertKind::diskLow, AlertKind::batteryLow,     AlertKind::batteryCharged};

QString qtext(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Seconds a condition must last before check posts it, so that a short spike stays silent. Kinds
// that return 0 are posted on the first reading that meets them.
double AlertWatcher::hold(AlertKind kind) {
    switch (kind) {
    case AlertKind::cpuHot:
    case AlertKind::memoryCritical: return 30;
    case AlertKind::thermalHeavy: return 15;
    default: return 0;
    }
}

AlertWatcher::AlertWatcher(SettingsStore& settings, AlertPostSink post) : settings_(settings), post_(std::move(post)) {}

// Falls back to false, the same value registerAlertDefaults registers, so a kind stays silent
// until it is switched on.
bool AlertWatcher::enabled(AlertKind kind) const { return settings_.boolean(enabledKey(kind), false); }

// Clamping keeps a stored number outside the stepper's range from taking effect: 200 for cpuHot
// counts as 110. Kinds without a threshold get 0, which isMet does not look at for them.
double AlertWatcher::thresholdValue(AlertKind kind) const {
    const auto limits = threshold(kind);
    if (!limits) return 0;
    const double stored = settings_.number(thresholdKey(kind), limits->defaultValue);
    return std::clamp(stored, limits->lowest, limits->highest);
}

// The answer has three states: met, not met, and nothing when the reading lacks the data. check
// depends on the difference, since "not met" resets a kind while "nothing" leaves its state alone.
std::optional<bool> AlertWatcher::isMet(AlertKind kind, const SystemReading& reading, double threshold) {
    switch (kind) {
    case AlertKind::cpuHot: {
        if (!reading.sensors) return std::nullopt;
        const auto cpu = reading.sensors->group(SensorGroup::cpu);
        if (!cpu) return std::nullopt;
        // Strictly above: with a threshold of 95, a maximum of exactly 95 is not yet hot.
        return cpu->maximum > threshold;
    }
    case AlertKind::memoryCritical:
        if (!reading.memory || !reading.memory->pressure) return std::nullopt;
        return *reading.memory->pressure == MemoryPressure::critical;
    case AlertKind::thermalHeavy:
        if (!reading.sensors || !reading.sensors->thermalPressure) return std::nullopt;
        // Covers the levels beyond heavy as well, which relies on ThermalPressure being ordered by
        // severity.
        return *reading.sensors->thermalPressure >= ThermalPressure::heavy;
    case AlertKind::diskLow: {
        if (!reading.volumes) return std::nullopt;
        const auto root = std::find_if(reading.volumes->begin(), reading.volumes->end(),
                                       [](const VolumeReading& volume) { return volume.isRoot; });
        // Without a root volume in the list there is nothing to judge; other volumes do not count.
        if (root == reading.volumes->end()) return std::nullopt;
        // Raises a total of zero or less to 1, so the division below cannot be by zero. With 45 GB
        // available of 500 GB the share is 9, which is below a threshold of 10.
        const double total = root->total <= 1 ? 1.0 : static_cast<double>(root->total);
        return static_cast<double>(root->available) / total * 100 < threshold;
    }
    case AlertKind::batteryLow:
        if (!reading.battery) return std::nullopt;
        // External power makes the condition false, so plugging in also resets the kind, and a
        // later unplugging at low charge can notify again.
        return reading.battery->charge * 100 < threshold && !reading.battery->externalPower;
    case AlertKind::batteryCharged:
        if (!reading.battery) return std::nullopt;
        // The comparison includes the threshold itself: at the default of 100 a charge of 1.0
        // meets it, which a strict comparison would not allow. Unplugging makes it false and
        // resets the kind.
        return reading.battery->charge * 100 >= threshold && reading.battery->externalPower;
    default: return std::nullopt;
    }
}

// Takes the history and culprits from the monitor; the overload below does the work and needs no
// Monitor.
void AlertWatcher::check(const SystemReading& reading, const Monitor& monitor) {
    check(reading, monitor.history(), monitor.culprits());
}

// Each kind moves from unmet, to met and waiting, to notified, and goes back to unmet when isMet
// answers false. Nothing runs between readings, so a hold can end only when a later reading
// arrives.
void AlertWatcher::check(const SystemReading& reading, const History& history, const CulpritHistory& culprits) {
    for (AlertKind kind : perReadingKinds) {
        if (!enabled(kind)) continue;
        const auto met = isMet(kind, reading, thresholdValue(kind));
        // A gap in the data neither restarts the wait nor allows a second notice for the same
        // episode.
        if (!met) continue;
        if (!*met) {
            // The episode is over: the next one starts its hold afresh and may notify again.
            since_.erase(kind);
            notified_.erase(kind);
            continue;
        }
        // try_emplace leaves an existing date in place, so this is the first reading that met the
        // condition. For cpuHot first met at second 0, a reading at second 20 waits and one at
        // second 30 posts, because 30 is not less than the hold.
        const Date began = since_.try_emplace(kind, reading.date).first->second;
        if (notified_.count(kind)) continue;
        if (reading.date.secondsSince(began) < hold(kind)) continue;
        // Keeps later readings of the same episode silent, however long it lasts.
        notified_.insert(kind);
        const ResolvedTexts texts = resolvedTexts(alertSentences(kind, reading, history, culprits));
        // Without an app or key the identifier is the kind's alone, such as "tavrick.cpuHot".
        post_(AlertPost{kind, QStringLiteral("Tavrick"), texts.body, texts.detail, std::nullopt, std::nullopt});
    }
}

// Names up to two apps from the newest recorded minute, or gives nothing when that minute is too
// old or has no entry for the kind.
std::optional<QString> AlertWatcher::latestCulpritList(const CulpritHistory& culprits, CulpritKind kind, Date at) {
    if (culprits.minutes().empty()) return std::nullopt;
    const MinuteCulprits& newest = culprits.minutes().back();
    // Old culprits would blame apps for a load they may no longer cause. An age of exactly
    // culpritsFresh already counts as too old.
    if (!(at.secondsSince(newest.date) < culpritsFresh)) return std::nullopt;
    const auto& list = newest[kind];
    if (list.empty()) return std::nullopt;
    QStringList items;
    // Takes the first two entries in the order the list holds them, each as name and value, such
    // as "Safari 45%".
    for (std::size_t i = 0; i < list.size() && i < 2; ++i) {
        items << qtext(list[i].name) + u' ' + formatCulpritRate(kind, list[i].value);
    }
    return formatAndList(items);
}

// Adds the apps that used the most energy to the low battery notice. It gives nothing unless the
// story began with an unplugging, is still running and names at least one app, since the sentence
// claims all three.
std::optional<AlertSentence> AlertWatcher::batterySentence(const SystemReading& reading, const History& history,
                                                           const CulpritHistory& culprits) {
    if (!reading.battery) return std::nullopt;
    const auto story = BatteryStory::make(history, culprits, *reading.battery, reading.date);
    if (!story || !story->startIsUnplug || story->end || story->apps.empty()) return std::nullopt;
    QStringList apps;
    // An app's energy is bounded by the time since the unplugging.
    const double stretch = reading.date.secondsSince(story->start);
    for (std::size_t i = 0; i < story->apps.size() && i < 2; ++i) {
        apps << qtext(story->apps[i].name) + QStringLiteral(" (") + formatWattHours(story->apps[i].value, stretch) +
                    u')';
    }
    return AlertSentence{"Alerts",
                         QT_TRANSLATE_NOOP("Alerts", "Unplugged %1 ago; the most energy went to %2."),
                         "Follows \"The battery is at …\"; %1 is a duration such as 2h 5m, %2 a list of one or two "
                         "apps with their energy",
                         {formatDuration(reading.date.secondsSince(story->start)), formatStandardAndList(apps)}};
}

// Returns the body as separate sentences, most important first. The second one may be absent when
// no culprits are known, and resolvedTexts then leaves it out without a stray space.
std::vector<std::optional<AlertSentence>> AlertWatcher::alertSentences(AlertKind kind, const SystemReading& reading,
                                                                       const History& history,
                                                                       const CulpritHistory& culprits) const {
    // Wraps the culprit list in a sentence. Callers pass the wording through QT_TRANSLATE_NOOP
    // themselves, because extraction needs a literal and cannot see through this parameter.
    const auto busiest = [&](CulpritKind culpritKind, const char* english, const char* comment) {
        std::optional<AlertSentence> sentence;
        if (auto list = latestCulpritList(culprits, culpritKind, reading.date)) {
            sentence = AlertSentence{"Alerts", english, comment, {*list}};
        }
        return sentence;
    };
    // Shared by cpuHot and thermalHeavy, whose second sentence is identical, so both look up the
    // same translation.
    const char* cpuListComment =
        "A notification's body, after the first sentence: %1 is a list of up to two apps, each with its CPU share "
        "(Xcode 310%, Safari 45%)";
    switch (kind) {
    case AlertKind::cpuHot: {
        const auto cpu = reading.sensors ? reading.sensors->group(SensorGroup::cpu) : std::nullopt;
        const bool fahrenheit = currentTemperatureUnit(settings_) == TemperatureUnit::fahrenheit;
        const QString temperature = formatTemperature(cpu ? std::optional<double>(cpu->maximum) : std::nullopt,
                                                      fahrenheit, false);
        return {AlertSentence{"Alerts", QT_TRANSLATE_NOOP("Alerts", "The CPU is at %1."),
                              "A notification's body: the CPU is hotter than the threshold set in the settings; %1 "
                              "is a temperature such as 96 °C",
                              {temperature}},
                busiest(CulpritKind::cpu, QT_TRANSLATE_NOOP("Alerts", "Busiest: %1."), cpuListComment)};
    }
    case AlertKind::memoryCritical:
        return {AlertSentence{"Alerts",
                              QT_TRANSLATE_NOOP("Alerts",
                                                "Memory pressure is critical: apps are being slowed or asked to quit."),
                              "A notification's body: the system's memory pressure is critical",
                              {}},
                busiest(CulpritKind::memory, QT_TRANSLATE_NOOP("Alerts", "Using the most: %1."),
                        "A notification's body, after the first sentence: %1 is a list of up to two apps, each "
                        "with its memory (Xcode 4.2 GB, Safari 1.1 GB)")};
    case AlertKind::thermalHeavy: {
        // An absent level equals neither of the values compared below, so the wording for heavy
        // remains the fallback.
        const auto level = reading.sensors ? reading.sensors->thermalPressure : std::nullopt;
        const char* english = QT_TRANSLATE_NOOP("Alerts", "Thermal pressure is heavy: Linux is slowing the chip to cool it.");
        const char* comment = "A notification's body: the system's thermal pressure is heavy";
        if (level == ThermalPressure::trapping) {
            english = QT_TRANSLATE_NOOP("Alerts", "Thermal pressure is trapping: Linux is slowing the chip to cool it.");
            comment = "A notification's body: the thermal pressure is trapping, as the power tools name it, worse "
                      "than heavy";
        } else if (level == ThermalPressure::sleeping) {
            english = QT_TRANSLATE_NOOP("Alerts", "Thermal pressure is sleeping: Linux is slowing the chip to cool it.");
            comment = "A notification's body: the thermal pressure is sleeping, as the power tools name it, the "
                      "worst level, when the machine is about to sleep to cool down";
        }
        return {AlertSentence{"Alerts", english, comment, {}},
                busiest(CulpritKind::cpu, QT_TRANSLATE_NOOP("Alerts", "Busiest: %1."), cpuListComment)};
    }
    case AlertKind::diskLow: {
        // Picks the first root volume, as isMet does, so the amount shown belongs to the disk that
        // was judged.
        std::optional<std::int64_t> available;
        if (reading.volumes) {
            for (const VolumeReading& volume : *reading.volumes) {
                if (volume.isRoot) {
                    available = volume.available;
                    break;
                }
            }
        }
        return {AlertSentence{"Alerts", QT_TRANSLATE_NOOP("Alerts", "The startup disk has %1 free."),
                              "A notification's body: the startup disk's free space is below the threshold; %1 is "
                              "an amount such as 12.4 GB",
                              {formatDecimalBytes(available)}}};
    }
    case AlertKind::batteryLow: {
        // The 0 is for a reading without a battery; check does not get here with one, since isMet
        // returns nothing for it.
        const double charge = reading.battery ? reading.battery->charge : 0;
        return {AlertSentence{"Alerts", QT_TRANSLATE_NOOP("Alerts", "The battery is at %1."),
                              "A notification's body: the battery's charge is below the threshold; %1 is a "
                              "percentage such as 18%",
                              {formatPercent(charge, 0)}},
                batterySentence(reading, history, culprits)};
    }
    case AlertKind::batteryCharged: {
        const double charge = reading.battery ? reading.battery->charge : 0;
        return {AlertSentence{"Alerts", QT_TRANSLATE_NOOP("Alerts", "The battery is charged to %1."),
                              "A notification's body: the battery's charge reached the threshold; %1 is a "
                              "percentage such as 100%",
                              {formatPercent(charge, 0)}}};
    }
    // The per-app kinds build their sentences in checkApps, so they have none here.
    default: return {};
    }
}

void AlertWatcher::checkApps(const CulpritHistory& culprits, Date at) {
    const auto ignoredList = ignoredApps(settings_);
    // A set makes the lookup per app quick and absorbs duplicates in the stored list.
    const std::set<std::string> ignored(ignoredList.begin(), ignoredList.end());

    if (enabled(AlertKind::appBusy)) {
        // The threshold is a percentage of one core, so 250 becomes 2.5 cores.
        const double cores = thresholdValue(AlertKind::appBusy) / 100;
        std::vector<AppEntry> entries;
        for (const CulpritWatch::Busy& busy : CulpritWatch::busy(culprits, cores, busyMinutes)) {
            const QString name = qtext(busy.name);
            // The share appears in two forms: 4.12 cores reads as 412% and as about 4.1 cores. The
            // minutes go in as the count, which selects the plural form for %n.
            entries.push_back(
                {busy.name,
                 //: A notification's title: an app kept the CPU busy for ten minutes or more. %1 is the app's name
                 fillPlaceholders(QCoreApplication::translate("Alerts", "%1 keeps the CPU busy"), {name}),
                 AlertSentence{"Alerts",
                               QT_TRANSLATE_NOOP("Alerts", "It has used %1 CPU, about %2 cores, for the last %n minutes."),
                               "A notification's body: %1 is the app's CPU share (412%, 100% being one core), %2 the "
                               "same in cores (4.1) and %n the minutes it lasted",
                               {formatPercent(busy.cores, 0, Quantity::cores),
                                formatNumber(sensible(Quantity::cores, busy.cores), 1)},
                               translationCount(busy.minutes)}});
        }
        // Called even when no app is busy, because an empty list is what clears holding_ and lets
        // an app count as new later.
        notifyApps(AlertKind::appBusy, entries, ignored, at);
    }

    if (enabled(AlertKind::appMemoryGrowth)) {
        const double bytes = thresholdValue(AlertKind::appMemoryGrowth) * gibibyte;
        std::vector<AppEntry> entries;
        for (const CulpritWatch::Growth& growth : CulpritWatch::growing(culprits, bytes, growthWindow)) {
            const QString name = qtext(growth.name);
            // Without a starting amount only a lower bound of the growth can be stated, hence the
            // second wording with "at least".
            AlertSentence sentence =
                growth.from ? AlertSentence{"Alerts", QT_TRANSLATE_NOOP("Alerts", "From %1 to %2 in the last hour."),
                                            "A notification's body: the app's memory an hour ago and now, amounts "
                                            "such as 1.2 GB",
                                            {formatBytes(*growth.from), formatBytes(growth.to)}}
                            : AlertSentence{"Alerts",
                                            QT_TRANSLATE_NOOP("Alerts", "Up at least %1 in the last hour, to %2."),
                                            "A notification's body: how much the app's memory grew at least in the "
                                            "last hour and how much it is now, amounts such as 1.2 GB",
                                            {formatBytes(growth.grown), formatBytes(growth.to)}};
            entries.push_back(
                {growth.name,
                 //: A notification's title: an app's memory grew over the last hour and still grows. %1 is the app's name
                 fillPlaceholders(QCoreApplication::translate("Alerts", "%1's memory keeps growing"), {name}),
                 std::move(sentence)});
        }
        notifyApps(AlertKind::appMemoryGrowth, entries, ignored, at);
    }
}

// Posts for apps that are new in the list since the previous call for this kind; an app that
// simply stays in it is not announced again.
void AlertWatcher::notifyApps(AlertKind kind, const std::vector<AppEntry>& entries,
                              const std::set<std::string>& ignored, Date now) {
    std::set<std::string> previous = std::move(holding_[kind]);
    std::set<std::string>& current = holding_[kind];
    // A moved-from set is valid but its content is unspecified, so it is emptied before being
    // refilled.
    current.clear();
    // Ignored apps are recorded too, so one that is taken off the ignore list while still listed
    // does not notify at once.
    for (const AppEntry& entry : entries) current.insert(entry.name);

    for (const AppEntry& entry : entries) {
        if (previous.count(entry.name) || ignored.count(entry.name)) continue;
        // The kind is part of the key, so a notice for "appBusy.Safari" does not hold back one for
        // "appMemoryGrowth.Safari".
        const std::string key = std::string(rawValue(kind)) + "." + entry.name;
        const auto last = named_.find(key);
        // Quiets an app that hovers around the threshold and keeps dropping out and returning. The
        // time is stamped below only when a notice goes out, so a suppressed return does not
        // lengthen the wait.
        if (last != named_.end() && now.secondsSince(last->second) < renotice) continue;
        named_[key] = now;
        const ResolvedTexts texts = resolvedTexts({entry.sentence});
        post_(AlertPost{kind, entry.title, texts.body, texts.detail, entry.name, std::nullopt});
    }
}

} // namespace tavrick
