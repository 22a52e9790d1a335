/*
 * Puts one sleep session into words: a heading with its span, a line on duration and reason, one
 * on the wakes in the dark, one on battery and waker, and a tooltip with a line per dark wake.
 * make builds these in that order from the session alone, with the current date used only to word
 * the span.
 */
#include "ModuleViews/Sleep/SleepSummaryModel.h"

#include "App/Sleep/SleepPhrases.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>
#include <QStringList>

#include <unicode/calendar.h>

#include <cmath>
#include <memory>

namespace tavrick {

namespace {

// The reason, the wake causes and the process names all pass through here, so they are treated
// alike before they are shown.
QString phrase(const std::string& text) { return outsideText(text, 120); }

} // namespace

// Reads both dates with one ICU calendar and compares year and day of year together; the day alone
// would match 1 January of two different years. If ICU fails the answer is false, so a span then
// shows its start with the weekday.
bool sameLocalDay(Date a, Date b) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return false;
    auto day = [&](Date date) {
        // ICU counts time in milliseconds, hence the factor.
        calendar->setTime(date.unixSeconds() * 1000.0, status);
        return std::pair(calendar->get(UCAL_EXTENDED_YEAR, status), calendar->get(UCAL_DAY_OF_YEAR, status));
    };
    const auto first = day(a);
    const auto second = day(b);
    return U_SUCCESS(status) && first == second;
}

QString sleepSpanText(const SleepSession& session, Date now) {
    if (!session.end) return formatDate(session.start, "EEEjmm");
    // The start is compared with now, not with the end: a sleep from Monday 23:40 to Tuesday
    // 07:05, shown on Tuesday, has a weekday at its start. The end is a time alone in either case.
    const QString start = sameLocalDay(session.start, now) ? formatShortTime(session.start)
                                                           : formatDate(session.start, "EEEjmm");
    return QCoreApplication::translate("SleepSummary", "%1 – %2", "A sleep's span: when it began and when it ended")
        .arg(start, formatShortTime(*session.end));
}

SleepSummaryModel SleepSummaryModel::make(const SleepSession& session, const std::optional<QString>& title, Date now) {
    SleepSummaryModel model;
    const QString span = sleepSpanText(session, now);
    // Without a title the span itself becomes the title and the second part stays unset.
    model.heading = title ? SectionTitle{*title, span} : SectionTitle{span, std::nullopt};

    const auto duration = session.duration();
    model.sleepLine =
        QCoreApplication::translate("SleepSummary", "Slept %1, after %2",
                                    "How long the machine slept and why it went to sleep (a phrase such as "
                                    "'the lid closed')")
            .arg(formatDuration(duration), phrase(sleepReasonPhrase(session.reason)));

    const auto wakes = static_cast<long long>(session.darkWakes.size());
    if (wakes == 0) {
        model.darkWakeLine = QCoreApplication::translate("SleepSummary", "Never woke in the dark",
                                                         "A sleep without wakes with the screen off");
    } else {
        QStringList causes;
        // Keeps the first three causes in the order the session gives them. The number of wakes in
        // the sentence still covers all of them, so the named counts can add up to less.
        for (const auto& [cause, count] : session.darkWakeCauses()) {
            if (causes.size() == 3) break;
            causes << QStringLiteral("%1 %2").arg(phrase(wakeCausePhrase(cause))).arg(count);
        }
        // Up at least a minute: a wake is never shown as shorter.
        const double awake = session.awake > 60 ? session.awake : 60;
        // translate fills %n and picks the plural form; %1 and %2 are left for the arg call.
        model.darkWakeLine =
            QCoreApplication::translate("SleepSummary", "Woke %n times in the dark, up %1: %2",
                                        "A sleep's wakes with the screen off: how many, how long they were up in all, "
                                        "then what woke it most, each with its count",
                                        translationCount(wakes))
                .arg(formatDuration(awake), formatAndList(causes));
    }

    const auto lost = session.chargeLost();
    std::optional<QString> loss;
    // The loss is in percentage points and is formatted from a fraction: 7 becomes 0.07.
    if (lost) loss = formatPercent(static_cast<double>(*lost) / 100.0, 0);
    std::optional<QString> waker;
    if (session.wake) waker = phrase(wakeCausePhrase(session.wake->cause()));
    // Loss and waker can each be missing, which gives three sentences; when both are missing the
    // line stays empty.
    if (loss && waker)
        model.batteryLine = QCoreApplication::translate("SleepSummary", "Lost %1 of the battery, woken by %2",
                                                        "What a sleep cost, then what woke the machine")
                                .arg(*loss, *waker);
    else if (loss)
        model.batteryLine =
            QCoreApplication::translate("SleepSummary", "Lost %1 of the battery", "What a sleep cost in battery")
                .arg(*loss);
    else if (waker)
        model.batteryLine =
            QCoreApplication::translate("SleepSummary", "Woken by %1", "What ended a sleep").arg(*waker);

    QStringList lines;
    for (const PowerEvent& wake : session.darkWakes) {
        QString what;
        // A wake asked for by a process names that process and the request's info, or its type
        // when there is no info. Other wakes show their reason.
        if (wake.requested) {
            const WakeRequest& request = *wake.requested;
            what = phrase(request.process) + QLatin1Char(' ') + phrase(request.info ? *request.info : request.type);
        } else {
            what = phrase(wake.reason);
        }
        lines << formatShortTime(wake.date) + QLatin1Char(' ') + what;
    }
    // Without dark wakes the list is empty and so is the tooltip.
    model.toolTip = lines.join(QLatin1Char('\n'));
    return model;
}

} // namespace tavrick
