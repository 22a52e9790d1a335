#include "Dashboard/WeeklySummaryNotifier.h"

#include "App/Settings/SettingsStore.h"
#include "Dashboard/TimeScale.h"
#include "Dashboard/WeekSentences.h"
#include "History/HistoryArchive.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace tavrick {

namespace {

void summarizeOnPool(HistoryArchive& archive, Date from, Date to, std::function<void(WeekSummary)> done) {
    QThreadPool::globalInstance()->start([&archive, from, to, done = std::move(done)]() mutable {
        WeekSummary summary = WeekSummary::make(archive, from, to);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), summary = std::move(summary)]() mutable { done(std::move(summary)); },
            Qt::QueuedConnection);
    });
}

} // namespace

WeeklySummaryNotifier::WeeklySummaryNotifier(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.summarize) environment_.summarize = summarizeOnPool;
    if (!environment_.delays) environment_.delays = std::make_shared<BootDelayScheduler>();
}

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
    HistoryArchive* archive = environment_.archive ? environment_.archive() : nullptr;
    if (!archive) return false;
    // Weeks from Monday, whatever the locale prefers.
    const DateInterval week = interval(TimeScale::week, now, CalendarRules{2});
    if (!(week.end > week.start)) return false;
    if (now < week.start.adding(dueAfter)) return false;
    // A marker that is not a number, or lies ahead of now (a clock once set
    // ahead), would silence every later week: it counts as none.
    double marker = environment_.settings->number(sentKey, 0);
    if (!std::isfinite(marker) || Date::fromUnix(marker) > now) marker = 0;
    if (!(Date::fromUnix(marker) < week.start)) return false;
    environment_.settings->setNumber(sentKey, week.start.unixSeconds());

    QPointer<WeeklySummaryNotifier> self(this);
    environment_.summarize(*archive, week.start.adding(-604800), week.start, [self](WeekSummary summary) {
        if (!self || !self->environment_.post) return;
        self->environment_.post(summary, WeekSentences::weeklySummaryBody(summary));
    });
    return true;
}

} // namespace tavrick
