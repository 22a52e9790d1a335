#include "Dashboard/WeekSentences.h"

#include "App/Sleep/SleepPhrases.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Readings/Power/WakeCause.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick::WeekSentences {

QStringList sleep(const WeekSummary& summary) {
    if (summary.sleeps < 1)
        //: A line of the This Week page's Sleep tile
        return {QCoreApplication::translate("WeekSentences", "It didn't sleep, or the sleeps weren't recorded.")};
    QStringList lines;
    const QString asleep = formatDuration(summary.asleep);
    //: The Sleep tile: %1 is a duration such as 2d 4h, %n how many times it slept
    lines << QCoreApplication::translate("WeekSentences", "Slept %1, %n times.", nullptr,
                                         translationCount(summary.sleeps))
                 .arg(asleep);
    std::int64_t total = 0;
    for (const auto& cause : summary.wakeCauses) total += std::max<std::int64_t>(0, cause.count);
    if (total >= 1) {
        QStringList causes;
        for (std::size_t i = 0; i < summary.wakeCauses.size() && i < 2; ++i) {
            const auto& cause = summary.wakeCauses[i];
            causes << QStringLiteral("%1 (%2)").arg(QString::fromStdString(wakeCausePhrase(WakeCause::fromKey(cause.cause))),
                                                    formatCount(cause.count));
        }
        const QString list = formatStandardAndList(causes);
        //: The Sleep tile: %n is how many times it woke without the display, %1 lists the causes such as "the network (3)"
        lines << QCoreApplication::translate("WeekSentences", "Woke in the dark %n times, most for %1.", nullptr,
                                             translationCount(total))
                     .arg(list);
    }
    return lines;
}

QString slowed(const WeekSummary& summary) {
    if (summary.slowed > 0)
        //: %1 is a duration: how long the kernel slowed the processor because it ran hot
        return QCoreApplication::translate("WeekSentences", "Linux slowed the chip to cool it for %1.")
            .arg(formatDuration(summary.slowed));
    //: The Heat tile when the processor was never slowed for heat
    return QCoreApplication::translate("WeekSentences", "Linux never slowed the chip to cool it.");
}

QStringList heat(const WeekSummary& summary, bool fahrenheit) {
    QStringList lines;
    if (summary.hottest)
        //: The Heat tile: %1 a temperature, %2 a weekday and time such as Tue 14:03
        lines << QCoreApplication::translate("WeekSentences", "The CPU's hottest: %1, %2.")
                     .arg(formatTemperature(summary.hottest->celsius, fahrenheit, false),
                          formatDate(summary.hottest->date, "EEEjmm"));
    lines << slowed(summary);
    return lines;
}

QString outage(const WeekSummary& summary) {
    const QString offline = formatDuration(summary.offline);
    //: %n is how many times the internet was lost, %1 the total time without it
    return QCoreApplication::translate("WeekSentences", "The connection dropped %n times, %1 in all.", nullptr,
                                       translationCount(summary.outages))
        .arg(offline);
}

QStringList network(const WeekSummary& summary) {
    //: The Network tile: %1 and %2 are amounts of data such as 12.3 GB
    QStringList lines{QCoreApplication::translate("WeekSentences", "Received %1, sent %2.")
                          .arg(formatDecimalBytes(summary.received), formatDecimalBytes(summary.sent))};
    if (summary.outages > 0) lines << outage(summary);
    return lines;
}

std::optional<QStringList> batteryAndDisk(const WeekSummary& summary) {
    if (!summary.health && !summary.startupSpace) return std::nullopt;
    QStringList lines;
    if (summary.health) {
        const QString health = formatPercent(std::min(summary.health->to, 1.0), 1);
        // Cycles are counts a battery keeps: a difference of two that are
        // not is no number of cycles, and no sentence tells it. Nor is one
        // more than a week holds: a full charge takes more than an hour.
        constexpr double mostCyclesInAWeek = 7 * 24;
        const std::optional<double> cycles =
            summary.cycles && isSensible(Quantity::count, summary.cycles->from) &&
                    isSensible(Quantity::count, summary.cycles->to)
                ? std::optional<double>(summary.cycles->to - summary.cycles->from)
                : std::nullopt;
        if (cycles && *cycles > 0 && *cycles <= mostCyclesInAWeek) {
            const int count = translationCount(std::llround(*cycles));
            //: %1 a percentage, %n how many charge cycles the battery went through this week
            lines << QCoreApplication::translate("WeekSentences", "Battery health %1, %n cycles.", nullptr, count)
                         .arg(health);
        } else {
            //: %1 a percentage
            lines << QCoreApplication::translate("WeekSentences", "Battery health %1.").arg(health);
        }
    }
    if (summary.startupSpace) {
        const double change = summary.startupSpace->to - summary.startupSpace->from;
        const QString now = formatDecimalBytes(summary.startupSpace->to);
        if (!(std::fabs(change) >= 1e9))
            //: %1 the space available on the startup disk, unchanged over the week
            lines << QCoreApplication::translate("WeekSentences", "The startup disk has %1 available, as at the start.")
                         .arg(now);
        else if (change > 0)
            //: %1 how much more space there is than a week ago, %2 the space available now
            lines << QCoreApplication::translate("WeekSentences", "The startup disk has %1 more available: %2.")
                         .arg(formatDecimalBytes(change), now);
        else
            //: %1 how much less space there is than a week ago, %2 the space available now
            lines << QCoreApplication::translate("WeekSentences", "The startup disk has %1 less available: %2.")
                         .arg(formatDecimalBytes(-change), now);
    }
    return lines;
}

QString appsOpened(const WeekSummary& summary) {
    QStringList items;
    for (const auto& app : summary.appsOpened) {
        const QString name = QString::fromStdString(app.app);
        //: %1 an app's name, %n how many times it was opened this week
        items << QCoreApplication::translate("WeekSentences", "%1 %n times", nullptr, translationCount(app.count))
                     .arg(name);
    }
    return items.isEmpty() ? QString() : formatAndList(items);
}

QStringList weeklySummaryBody(const WeekSummary& summary) {
    QStringList body;
    if (const auto found = summary.busiest.find(CulpritKind::cpu);
        found != summary.busiest.end() && !found->second.empty()) {
        const Culprit& top = found->second.front();
        const QString name = QString::fromStdString(top.name);
        const std::optional<double> cores = sensible(Quantity::cores, top.value);
        if (cores && *cores >= 1)
            //: The weekly summary: %1 an app, %2 the cores it kept busy on average, such as 1.4
            body << QCoreApplication::translate("WeekSentences", "%1 used the most CPU, %2 cores on average.")
                        .arg(name, formatNumber(cores, 1));
        else
            //: The weekly summary: %1 an app
            body << QCoreApplication::translate("WeekSentences", "%1 used the most CPU.").arg(name);
    }
    if (summary.outages > 0) body << outage(summary);
    if (summary.slowed > 0) body << slowed(summary);
    if (summary.sleeps > 0)
        //: The weekly summary: %1 how long the machine slept last week
        body << QCoreApplication::translate("WeekSentences", "The computer slept %1.").arg(formatDuration(summary.asleep));
    return body;
}

} // namespace tavrick::WeekSentences
