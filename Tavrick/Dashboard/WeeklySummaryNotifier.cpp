#include "Dashboard/WeeklySummaryNotifier.h"

#include "App/Settings/SettingsStore.h"
#include "Dashboard/TimeScale.h"
#include "Dashboard/WeekSentences.h"
#include "History/GregorianCalendar.h"
#include "History/HistoryArchive.h"

#include <QPointer>

#include <cmath>

namespace tavrick {

WeeklySummaryNotifier::WeeklySummaryNotifier(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.summarize) environment_.summarize = summarizeWeekOnPool;
    if (!environment_.delays) environment_.delays = std::make_shared<BootDelayScheduler>();
}

WeeklySummaryNotifier::~WeeklySummaryNotifier() { stop_.request_stop(); }

void WeeklySummaryNotifier::start() {
    if (started_) return;
    started_ = true;
    loop();
}

void WeeklySummaryNotifier::loop() {
    check();
    QPointer<WeeklySummaryNotifier> self(this);
    wait_ = environment_.delays->after(checkInterval, [self] {
        if (self) self->loop();
    });
}

bool WeeklySummaryNotifier::check() {
    const Date now = environment_.clock->now();
    if (!environment_.settings || !environment_.settings->boolean(enabledKey, false)) return false;
    const std::shared_ptr<HistoryArchive> archive = environment_.archive ? environment_.archive() : nullptr;
    if (!archive) return false;
    // Weeks from Monday, whatever the locale prefers.
    const DateInterval week = interval(TimeScale::week, now, CalendarRules{2});
    if (!(week.end > week.start)) return false;
    if (now < week.start.adding(dueAfter)) return false;
    // The marker is the instant the sent week started, in the zone of the
    // check that sent it. A change of zone moves this week's start by at
    // most a day and a few hours, while the weeks before and after start
    // days away: the week sent is the one whose start lies within half a
    // week of the marker. So a move west, which puts this Monday's midnight
    // after the marker, never sends the same week again. A marker of
    // another week (an earlier one, one never set, or one ahead of now
    // left by a clock once set ahead) lets this week go out.
    const double marker = environment_.settings->number(sentKey, 0);
    if (std::isfinite(marker) && std::fabs(marker - week.start.unixSeconds()) < sameWeekWithin) return false;
    environment_.settings->setNumber(sentKey, week.start.unixSeconds());

    QPointer<WeeklySummaryNotifier> self(this);
    environment_.summarize(archive, week.start.adding(-604800), week.start, GregorianCalendar::currentTimeZone(),
                           stop_.get_token(), [self](WeekSummary summary) {
                               if (!self || !self->environment_.post) return;
                               self->environment_.post(summary, WeekSentences::weeklySummaryBody(summary));
                           });
    return true;
}

} // namespace tavrick
