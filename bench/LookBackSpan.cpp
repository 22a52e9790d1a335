// From a span change to the painted look-back page, over a year of per-minute
// history: the model's span changes, the window's loading cuts the slice from
// the archive on the thread pool, the page makes its cards from it, and the
// page is painted offscreen, once, on a screen of scale 2 (until the figures
// of the last run below, it was also painted at scale 1, its charts drawn
// twice).
//
// The year (2024, in Europe/Berlin) is written with the synthetic minutes of
// the history writer (values, busiest apps, an event and a connection each
// minute) plus the other series a machine records, one day recorded and
// compacted, its block copied under every other day of the year.
//
// - Warm: the same archive again, with the span shown once before (the page
//   goes to the neighbouring span between iterations, untimed).
// - Cold: a fresh archive (nothing in its caches) and every file of the
//   archive dropped from the page cache (posix_fadvise after a sync), as
//   after a reboot.
// Spans: the year at day steps, a month at hour steps, a week at 10-minute
// steps and a day at minutes, each on the Overview.
//
// Goals: a year at day steps 150 ms cold and 50 ms warm; a day 30 ms.
// Measured (Release, the shared 8-core VM at a load of 13-22, wall time, two
// runs each; the main thread's CPU in brackets), before and after the
// history chart kept its layer and drew its series in pieces:
//   year warm   127-157 ms (25-27)  ->  116-202 ms (20-39)
//   year cold   358-418 ms (75-81)  ->  172-289 ms (36-46)
//   month warm   44-67 ms  (21-33)  ->   27-44 ms  (14-20)
//   month cold   35-54 ms  (16-27)  ->   36-49 ms  (18-21)
//   week warm    33-34 ms  (18-20)  ->   27-32 ms  (13-20)
//   week cold   209-307 ms (49-56)  ->  297-373 ms (52-112)
//   day warm     18-20 ms  (12-13)  ->   19-31 ms  (14-20)
//   day cold     30-45 ms  (15-16)  ->   37-45 ms  (17-20)
// The swings are the machine's. The year's wall time is the archive's cut
// on the thread pool (about four fifths of the samples, in the hour
// sections' decoding: merged flow maps, LZFSE, allocation); the page's
// cards and their painting stay within 20-40 ms of the main thread. A week
// reads seven whole days of minutes from disk when cold.
// With the archive keeping the last slices of finished days (same machine,
// load 2-12, one run; main thread's CPU in brackets): year warm 35-42 ms
// (30-36). Month, week and day warm measured 170-186, 411-414 and 111-121 ms
// with 150-162, 371-376 and 95-105 ms on the main thread: the page, not the
// archive, whose slices these spans now reuse too.
// The cold year's cut was mostly the allocator, not the disk: eight new
// threads per cut decoding every day at once, each day's inflated sections
// in 128 KiB buffers, so that memory went back to the system and was
// faulted in again day after day. With the days read at most a few ahead of
// the slice, sections inflated into buffers each thread keeps, as many
// threads as cores the process may use, and the span's file parts asked of
// the disk up front (same machine, load 6-7, the old and new programs run
// in turn, 2-3 runs each; main thread's CPU in brackets):
//   year cold   100-168 ms (26-40)  ->   78-135 ms (26-47)
//   year warm    35-40 ms  (29-33)  ->   37-41 ms  (32-35)
//   week cold   403-572 ms (309-415) -> 409-552 ms (303-376)
//   day cold    117-155 ms (83-123) ->  105-229 ms (77-151)
// and in a busier spell just before, year cold 201 ms (40-53) -> 110-126 ms
// (38-45).
// The year's cut alone (HistoryArchive::slice, a new archive, files
// evicted): 107-394 ms of wall time with 223-520 ms of CPU over all threads
// and 3,000-8,000 page faults, now 73-114 ms with 91-135 ms and 400-1,400.
// A week's cut is 30-50 ms either way (reading its days on threads made it
// slower: each day's minutes are megabytes of fresh memory); its wall time
// and the day's are the page's on the main thread.
// With the charts' own column rasterizer (a chart's first paint 2.8 ms
// instead of 12-30 ms), the gaps found in one pass over the series, the
// page painted once at scale 2, and the cut above (load 5-6, two runs;
// main thread's CPU in brackets):
//   year warm    14-15 ms (14)      year cold    71-74 ms (18-19)
//   month warm   17-18 ms (17-18)   month cold   30 ms    (20-21)
//   week warm    21-26 ms (21-26)   week cold    81-85 ms (28-29)
//   day warm     18-20 ms (18-20)   day cold     30-33 ms (21-22)

#include "Dashboard/DashboardModel.h"
#include "Dashboard/LookBackLoader.h"
#include "Dashboard/Pages/PageContext.h"
#include "History/HistoryArchive.h"
#include "Dashboard/LookBack/LookBackPage.h"

#include "../tests/History/SyntheticHistory.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace tavrick;

// 2024-01-01 00:00:00 UTC; the year's local days start an hour before, so
// the last day of 2023 is written too.
const Date firstDay = Date::fromUnix(1704067200 - 86400);
constexpr int daysWritten = 368;
// 2025-01-20 12:00 UTC: the year is wholly in the past.
const Date now = Date::fromUnix(1737374400);

// The writer's values and the series a machine records beside them.
std::map<Metric, MinuteValue> minuteValues(std::int64_t seconds) {
    std::map<Metric, MinuteValue> values = synthetic::values(seconds);
    const double t = static_cast<double>(seconds);
    const auto wave = [t](double period, double low, double high) {
        const double f = 0.5 + 0.5 * std::sin(t / period);
        return MinuteValue{low + (high - low) * f, low + (high - low) * std::min(1.0, f * 1.3)};
    };
    values[Metric::gpu()] = wave(700, 0.02, 0.6);
    values[Metric::memoryPressure()] = wave(5000, 0.1, 0.4);
    values[Metric::swapUsed()] = wave(9000, 0, 4e8);
    values[Metric::networkOut()] = wave(300, 1e4, 6e5);
    values[Metric::diskRead()] = wave(400, 1e5, 4e7);
    values[Metric::diskWrite()] = wave(450, 1e5, 1.6e7);
    values[Metric::systemPower()] = wave(800, 8, 50);
    values[Metric::cpuPower()] = wave(800, 2, 30);
    values[Metric::gpuPower()] = wave(700, 0.4, 14);
    values[Metric::routerLatency()] = wave(200, 0.001, 0.005);
    values[Metric::internetLatency()] = wave(250, 0.012, 0.04);
    for (const char* cluster : {"E", "P"}) {
        values[Metric::cluster(cluster)] = wave(600, 0.05, 0.7);
        values[Metric::clusterFrequency(cluster)] = wave(600, 800, 3000);
    }
    values[Metric::temperature(SensorGroup::gpu)] = wave(900, 36, 66);
    values[Metric::temperature(SensorGroup::storage)] = wave(3000, 32, 42);
    return values;
}

fs::path makeYear() {
    char templ[] = "/tmp/tavrick-bench-lookback-XXXXXX";
    const fs::path folder = ::mkdtemp(templ);
    {
        HistoryArchive archive(folder);
        const auto start = static_cast<std::int64_t>(firstDay.unixSeconds());
        for (std::int64_t seconds = start; seconds < start + 86400; seconds += 60) {
            const Date minute = Date::fromUnix(static_cast<double>(seconds));
            archive.record(minuteValues(seconds), minute);
            archive.record(synthetic::culprits(seconds), synthetic::paths());
            archive.record(synthetic::event(seconds));
            archive.record(synthetic::flows(seconds), minute);
        }
        archive.flush();
        archive.compact(firstDay.adding(2 * 86400));
    }
    const fs::path first = folder / (HistoryArchive::dayText(firstDay) + ".block");
    Bytes block;
    {
        std::ifstream in(first, std::ios::binary);
        block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The day start sits in the block's header; everything else is relative
    // to it.
    for (int d = 1; d < daysWritten; ++d) {
        const Date day = firstDay.adding(d * 86400.0);
        Bytes copy = block;
        const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(day.unixSeconds()));
        for (int i = 0; i < 8; ++i) copy[6 + i] = static_cast<std::uint8_t>(seconds >> (8 * i));
        std::ofstream out(folder / (HistoryArchive::dayText(day) + ".block"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    return folder;
}

const fs::path& year() {
    static const fs::path folder = makeYear();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code error;
                                          fs::remove_all(year(), error);
                                      }) == 0;
    (void)removedAtExit;
    return folder;
}

void evictYear() {
    ::sync();
    for (const auto& entry : fs::directory_iterator(year())) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// One window's worth of the look-back machinery: the model, its loading and
// the Overview's look-back page, painted at scale 2.
struct Window {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, now);
    std::shared_ptr<HistoryArchive> archive;
    std::unique_ptr<DashboardModel> model;
    std::unique_ptr<LookBackLoader> loader;
    std::unique_ptr<LookBackPage> page;
    QImage image;

    Window() {
        DashboardModel::Environment environment;
        environment.clock = clock;
        model = std::make_unique<DashboardModel>(DashboardPage::overview, std::move(environment));
        reopen();
        PageContext context;
        context.model = model.get();
        context.zoom = ChartZoom{model.get(), [](Date, Date) {}};
        page = std::make_unique<LookBackPage>(context, DashboardPage::overview);
        page->resize(760, 1100);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        image = QImage(QSize(760, 1100) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
    }

    // A fresh archive and loading, as when the app starts.
    void reopen() {
        loader.reset();
        archive = std::make_shared<HistoryArchive>(year());
        LookBackLoader::Environment loading;
        loading.archive = archive;
        loader = std::make_unique<LookBackLoader>(*model, std::move(loading));
    }

    // Shows the span, waits for its slice and paints the page; false when no
    // slice came.
    bool show(TimeScale scale, Date at) {
        model->show(scale, at);
        loader->update(LookBackRequest::of(*model));
        while (!model->lookBack() && !model->lookBackProblem())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The cards replaced go, the new ones are laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        image.fill(Qt::white);
        page->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        return page->state() == LookBackState::cards;
    }
};

std::unique_ptr<Window>& windowHolder() {
    static std::unique_ptr<Window> made;
    return made;
}

Window& window() {
    if (!windowHolder()) windowHolder() = std::make_unique<Window>();
    return *windowHolder();
}

struct Span {
    TimeScale scale;
    Date at;
    // A neighbouring span shown between iterations.
    Date other;
};

Span spanOf(TimeScale scale) {
    // Mid-June 2024, and the same span a step back.
    const Date june = Date::fromUnix(1718452800);
    switch (scale) {
    case TimeScale::year: return {scale, june, june.adding(-366 * 86400.0)};
    case TimeScale::month: return {scale, june, june.adding(-31 * 86400.0)};
    case TimeScale::week: return {scale, june, june.adding(-7 * 86400.0)};
    default: return {TimeScale::day, june, june.adding(-86400.0)};
    }
}

void spanChange(benchmark::State& state, TimeScale scale, bool cold) {
    year(); // written before the clock runs
    Window& w = window();
    const Span span = spanOf(scale);
    w.show(span.scale, span.other);
    w.show(span.scale, span.at);
    for (auto _ : state) {
        state.PauseTiming();
        w.show(span.scale, span.other);
        if (cold) {
            w.reopen();
            evictYear();
        }
        state.ResumeTiming();
        if (!w.show(span.scale, span.at)) state.SkipWithError("the page shows no cards");
    }
}

void YearAtDaysWarm(benchmark::State& state) { spanChange(state, TimeScale::year, false); }
void YearAtDaysCold(benchmark::State& state) { spanChange(state, TimeScale::year, true); }
void MonthWarm(benchmark::State& state) { spanChange(state, TimeScale::month, false); }
void MonthCold(benchmark::State& state) { spanChange(state, TimeScale::month, true); }
void WeekWarm(benchmark::State& state) { spanChange(state, TimeScale::week, false); }
void WeekCold(benchmark::State& state) { spanChange(state, TimeScale::week, true); }
void DayWarm(benchmark::State& state) { spanChange(state, TimeScale::day, false); }
void DayCold(benchmark::State& state) { spanChange(state, TimeScale::day, true); }

// Wall time: the slice is cut on the thread pool.
BENCHMARK(YearAtDaysWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(YearAtDaysCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(MonthWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MonthCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(WeekWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WeekCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(DayWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DayCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // The year's local days, whatever the machine's zone.
    ::setenv("TZ", "Europe/Berlin", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A screen of scale 2, so that the page is painted once, at the scale
    // its picture is taken at, as on such a screen.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets go while the application lives.
    windowHolder().reset();
    return 0;
}
