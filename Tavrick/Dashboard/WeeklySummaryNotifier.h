#pragma once

#include "Dashboard/WeekSummarizer.h"
#include "History/WeekSummary.h"
#include "Models/Remote/DelayScheduler.h"
#include "Support/Clock.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace tavrick {

class HistoryArchive;
class SettingsStore;

// Once a week, from 09:00 on Monday local time, sums up the previous calendar
// week (Monday to Monday) and hands it to the notifications service. Checks
// when started and then every hour on the boot-time clock, so a week asleep
// through Monday morning sends soon after the wake. Each week is marked as
// sent before it is summarised, so it goes out at most once, in whatever
// zone: the mark is the week's start as an instant, and a start within half
// a week of it is the same week. A change of the system's time zone moves
// Monday 09:00: the entry has it checked again at once. Main thread.
class WeeklySummaryNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* enabledKey = "alerts.weeklySummary.enabled";
    static constexpr const char* sentKey = "alerts.weeklySummary.sent";
    static constexpr double checkInterval = 3600;
    // Monday 09:00 after the week's midnight.
    static constexpr double dueAfter = 32400;
    // Zones differ by at most 26 hours, so one week's starts in any two of
    // them lie closer than this; those of two weeks lie further apart.
    static constexpr double sameWeekWithin = 302400;

    using Summarize = WeekSummarizer;
    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        SettingsStore* settings = nullptr;
        std::function<std::shared_ptr<HistoryArchive>()> archive;
        // Away from the main thread; `done` on the main thread. The standard
        // one runs on Qt's global thread pool.
        Summarize summarize;
        // The notifications service's weekly summary.
        std::function<void(const WeekSummary&, const QStringList& sentences)> post;
        std::shared_ptr<DelayScheduler> delays;
    };

    explicit WeeklySummaryNotifier(Environment environment, QObject* parent = nullptr);
    // A summary still being read is stopped and never posted.
    ~WeeklySummaryNotifier() override;

    // Starts the hourly checks once; a second call does nothing.
    void start();
    bool isStarted() const { return started_; }
    // One check; true when it marked a week and started its summary.
    bool check();

private:
    void loop();

    Environment environment_;
    bool started_ = false;
    std::unique_ptr<DelayScheduler::Pending> wait_;
    std::stop_source stop_;
};

} // namespace tavrick
