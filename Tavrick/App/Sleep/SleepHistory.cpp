/*
 * Keeps the sleep sessions found in a moving window of the power log. refresh decides whether a
 * read is due, the reader runs on a pool thread or directly, and finish compares the result with
 * what is held and signals the differences. didWake starts a timer that ends in a forced refresh.
 * Reads never overlap, because reading_ turns further calls away.
 */
#include "App/Sleep/SleepHistory.h"

#include "App/System/SleepWatcher.h"
#include "Readings/Power/PowerLog.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

namespace tavrick {

SleepHistory::SleepHistory(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.readLog)
        environment_.readLog = [](Date since, Date until) {
            return PowerLog::read(FileSystemRoot::fromEnvironment(), since, until);
        };
    if (!environment_.makeTimer)
        environment_.makeTimer = [] { return std::unique_ptr<LoopTimer>(std::make_unique<BootLoopTimer>()); };
}

SleepHistory::~SleepHistory() = default;

void SleepHistory::refresh(bool force) {
    if (!observing_) {
        observing_ = true;
        if (environment_.wakes) connect(environment_.wakes, &SleepWatcher::didWake, this, &SleepHistory::didWake);
    }
    if (reading_) return;
    const Date now = environment_.clock->now();
    if (!force && readAt_ && now.secondsSince(*readAt_) < freshness) return;
    reading_ = true;
    ++reads_;
    const Date since = now.adding(-lookBack);
    const LogReader read = environment_.readLog;
    const std::shared_ptr<const Clock> clock = environment_.clock;
    if (!environment_.threaded) {
        finish(read(since, clock->now()));
        return;
    }
    auto* watcher = new QFutureWatcher<std::optional<std::vector<PowerEvent>>>(this);
    // Connected before the future is set, so that a read ending quickly is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finish(watcher->future().result());
    });
    auto promise = std::make_shared<QPromise<std::optional<std::vector<PowerEvent>>>>();
    watcher->setFuture(promise->future());
    promise->start();
    // The task works on copies and never touches this object, which may be gone before the read
    // ends.
    QThreadPool::globalInstance()->start([promise, read, since, clock] {
        promise->addResult(read(since, clock->now()));
        promise->finish();
    });
}

void SleepHistory::finish(std::optional<std::vector<PowerEvent>> events) {
    std::vector<SleepSession> sessions;
    const bool readable = events.has_value();
    // A failed read leaves the new list empty, so the sessions held before are dropped.
    if (events) sessions = PowerLog::sessions(*events);
    if (sessions != sessions_) {
        sessions_ = std::move(sessions);
        emit sessionsChanged();
    }
    if (readable != readable_) {
        readable_ = readable;
        emit isReadableChanged();
    }
    // Set after a failed read too, so an unforced refresh waits out the freshness time before it
    // tries again.
    readAt_ = environment_.clock->now();
    reading_ = false;
    emit readFinished();
}

void SleepHistory::didWake() {
    std::unique_ptr<LoopTimer> timer = environment_.makeTimer();
    LoopTimer* raw = timer.get();
    // A cancelled wait still reads.
    connect(raw, &LoopTimer::finished, this, [this, raw](bool) {
        refresh(true);
        const auto it = std::find_if(waits_.begin(), waits_.end(), [raw](const auto& held) { return held.get() == raw; });
        if (it != waits_.end()) {
            // The timer is still emitting its signal here, so its deletion is left to the event
            // loop.
            it->release()->deleteLater();
            waits_.erase(it);
        }
    });
    // Held before it starts, so that a wait ending at once is still found by its handler.
    waits_.push_back(std::move(timer));
    raw->start(afterWake);
}

} // namespace tavrick
