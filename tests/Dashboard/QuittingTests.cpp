// Quitting while the history is being read. The application destroys its
// windows, the weekly notifier and then the monitor that owns the archive,
// and only after that waits for Qt's global pool: every job still reading
// must hold the archive itself, and a job told to stop must end.

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplerBackend.h"
#include "App/Settings/SettingsStore.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Pages/WeekPage.h"
#include "Dashboard/WeeklySummaryNotifier.h"
#include "History/HistoryArchive.h"
#include "TestSupport.h"

#include "../History/SyntheticHistory.h"
#include "DashboardTestSupport.h"
#include "EventLoopWait.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

constexpr double day = 86400;

// A year up to `end`: a minute every other day, and every minute of the last
// two days. The first month is compacted into blocks, as the monitor's upkeep
// leaves finished days; the others are still heads.
void writeYear(const std::filesystem::path& folder, Date end) {
    HistoryArchive archive(folder);
    const Date start = Monitor::minuteStart(end.adding(-365 * day));
    const Date dense = end.adding(-2 * day);
    for (Date minute = start; minute < end; minute = minute.adding(minute < dense ? 2 * day : 60)) {
        const auto seconds = static_cast<std::int64_t>(minute.unixSeconds());
        archive.record(synthetic::values(seconds), minute);
        archive.record(synthetic::culprits(seconds), synthetic::paths());
    }
    archive.flush();
    archive.compact(start.adding(30 * day));
}

// Qt's global pool runs one job at a time while this lives.
class OneJobAtATime {
public:
    OneJobAtATime() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
    ~OneJobAtATime() { QThreadPool::globalInstance()->setMaxThreadCount(threads_); }
    OneJobAtATime(const OneJobAtATime&) = delete;
    OneJobAtATime& operator=(const OneJobAtATime&) = delete;

private:
    const int threads_ = QThreadPool::globalInstance()->maxThreadCount();
};

TEST(Quitting, WhileAYearIsCutAndWeeksAreSummedUpFreesTheArchiveOnlyAfterTheirJobs) {
    test::CalendarScope scope{"en_US", "UTC"};
    test::TempDir dir;
    const Date now = Date::now();
    writeYear(dir.path() / "data" / "History", now);
    SettingsStore settings(dir.path() / "Tavrick.conf");
    settings.setBoolean(WeeklySummaryNotifier::enabledKey, true);

    Monitor::Environment environment;
    environment.dataFolder = dir.path() / "data";
    environment.threaded = false;
    environment.sampler = [] { return std::unique_ptr<SamplerBackend>(); };
    auto monitor = std::make_unique<Monitor>(true, std::move(environment));
    const std::weak_ptr<HistoryArchive> archive = monitor->archive();
    ASSERT_FALSE(archive.expired());

    // One job at a time on the pool: the jobs after the first are still
    // waiting when the program quits, as on a busy machine.
    const OneJobAtATime oneJob;
    QThreadPool* pool = QThreadPool::globalInstance();

    // The dashboard cuts the last twelve months on the pool...
    auto dashboard = std::make_unique<DashboardController>(*monitor, DashboardWindow::Environment{});
    dashboard->model().jump(TimeScale::year);
    dashboard->show(DashboardPage::overview);
    ASSERT_TRUE(dashboard->window());
    // ...a This Week page sums up the last seven days...
    PageContext context;
    context.model = &dashboard->model();
    context.monitor = monitor.get();
    auto week = std::make_unique<WeekPage>(context);
    // ...and the weekly notice the calendar week before this one.
    WeeklySummaryNotifier::Environment weekly;
    const Date monday = interval(TimeScale::week, now, CalendarRules{2}).start;
    weekly.clock = std::make_shared<ManualClock>(1000.0, monday.adding(WeeklySummaryNotifier::dueAfter + 3600));
    weekly.settings = &settings;
    weekly.archive = [&monitor] { return monitor->archive(); };
    auto notifier = std::make_unique<WeeklySummaryNotifier>(std::move(weekly));
    ASSERT_TRUE(notifier->check());

    // The first of them is under way when the quit comes.
    ASSERT_TRUE(test::waitUntil([&] { return pool->activeThreadCount() == 1; }));

    // In the order the application goes.
    dashboard.reset();
    week.reset();
    notifier.reset();
    monitor.reset();
    pool->waitForDone();
    QCoreApplication::sendPostedEvents();
    // The last job to let the archive go freed it; no job read it freed.
    EXPECT_TRUE(archive.expired());
}

} // namespace
} // namespace tavrick
