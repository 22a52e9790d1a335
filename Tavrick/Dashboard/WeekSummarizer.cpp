#include "Dashboard/WeekSummarizer.h"

#include "History/HistoryArchive.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace tavrick {

void summarizeWeekOnPool(std::shared_ptr<HistoryArchive> archive, Date from, Date to, const std::string& timeZone,
                         std::stop_token stop, std::function<void(WeekSummary)> done) {
    QThreadPool::globalInstance()->start(
        [archive = std::move(archive), from, to, timeZone, stop, done = std::move(done)]() mutable {
            if (stop.stop_requested()) return;
            WeekSummary summary = WeekSummary::make(*archive, from, to, timeZone, stop);
            if (stop.stop_requested()) return;
            // Handed back through the application object, which outlives every
            // page; the caller drops what no longer concerns it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [done = std::move(done), summary = std::move(summary)]() mutable { done(std::move(summary)); },
                Qt::QueuedConnection);
        });
}

} // namespace tavrick
