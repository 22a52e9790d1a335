// The longest time the interface thread's event loop does not turn while the
// application is busy in the background: the live monitor recording a minute
// and saving every few, the dashboard open on a year's look-back (the year
// cut again every few seconds), the day's upkeep (compaction and pruning of
// the archive) and the settings window's pruning and measuring of the
// history running on the thread pool, widgets placed and published to every
// minute, and a setting written now and then.
//
// The archive is a year of per-minute history (2024) written with the
// synthetic minutes of the history writer, one day recorded and compacted
// and its block copied under every other day, plus three days still in head
// files for the upkeep to compact. The monitor runs on a manual clock from
// 2025-01-20 12:00 UTC: each step of the run is a minute later, so every
// step closes a minute for the archive, every fifth saves, and a new UTC day
// (with its upkeep) comes every 1440 steps. Keeping 90 days, the first
// upkeep deletes most of the year while the look-back reads it.
//
// A precise 2 ms timer on the interface thread notes the time between its
// turns: the counters give the longest gap, the 99th percentile and the
// gaps over 16 and 50 ms. The goal is no gap over 50 ms. Beside each gap the
// interface thread's own CPU time in it is noted: a gap the thread spent
// working is the program's; one it spent waiting for a core on a loaded
// machine is not (`longest_busy_ms` is the most CPU any one gap took, and
// `longest_cpu_ms` the CPU time within the longest gap). BM_IdleLoop runs the
// same timer for as long with nothing else to do: the floor the machine
// itself sets at the time (on a machine whose cores are all busy, a thread
// woken from its wait can stay off a core for 100 ms).
//
//   bench_InterfaceStalls [--benchmark_filter=...]  (TAVRICK_STALL_SECONDS: run length, default 30;
//   TAVRICK_STALL_TRACE=1 prints each gap over 30 ms and each step of the run that took over 10 ms)

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "App/Widgets/WidgetPublisher.h"
#include "App/Widgets/WidgetRegistry.h"
#include "Dashboard/DashboardController.h"
#include "History/HistoryArchive.h"
#include "History/WeekSummary.h"
#include "Support/LowPriority.h"

#include "../tests/History/SyntheticHistory.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavrick;

// 2024-01-01 00:00:00 UTC, less a day.
const Date firstDay = Date::fromUnix(1704067200 - 86400);
constexpr int daysWritten = 368;
// 2025-01-20 12:00 UTC.
const Date start = Date::fromUnix(1737374400);
constexpr int headDays = 3;
constexpr std::int64_t keptDays = 90;

void recordDay(HistoryArchive& archive, Date day) {
    const auto first = static_cast<std::int64_t>(day.unixSeconds());
    for (std::int64_t seconds = first; seconds < first + 86400; seconds += 60) {
        const Date minute = Date::fromUnix(static_cast<double>(seconds));
        archive.record(synthetic::values(seconds), minute);
        archive.record(synthetic::culprits(seconds), synthetic::paths());
        archive.record(synthetic::event(seconds));
        archive.record(synthetic::flows(seconds), minute);
    }
}

// The data folder of a machine that has kept history for a year and a half.
fs::path makeDataFolder() {
    char templ[] = "/tmp/tavrick-bench-stalls-XXXXXX";
    const fs::path data = ::mkdtemp(templ);
    const fs::path history = data / "History";
    {
        HistoryArchive archive(history);
        recordDay(archive, firstDay);
        archive.flush();
        archive.compact(firstDay.adding(2 * 86400));
    }
    Bytes block;
    {
        std::ifstream in(history / (HistoryArchive::dayText(firstDay) + ".block"), std::ios::binary);
        block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (int d = 1; d < daysWritten; ++d) {
        const Date day = firstDay.adding(d * 86400.0);
        Bytes copy = block;
        const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(day.unixSeconds()));
        for (int i = 0; i < 8; ++i) copy[6 + i] = static_cast<std::uint8_t>(seconds >> (8 * i));
        std::ofstream out(history / (HistoryArchive::dayText(day) + ".block"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    // Days not compacted yet, as after a few days without the application.
    {
        HistoryArchive archive(history);
        const Date today = Monitor::utcDayStart(start);
        for (int d = headDays; d >= 1; --d) recordDay(archive, today.adding(-d * 86400.0));
        archive.flush();
    }
    return data;
}

SystemReading readingAt(Date at, int i) {
    SystemReading r(at, 60);
    r.cpu = CPUReading{};
    r.cpu->user = 0.2 + 0.1 * std::sin(i * 0.3);
    r.cpu->system = 0.05;
    r.cpu->uptime = 3600.0 + i;
    r.memory = MemoryReading{};
    r.memory->total = 16ull << 30;
    r.memory->used = 9ull << 30;
    r.memory->pressure = MemoryPressure::normal;
    InterfaceReading eth;
    eth.id = "eth0";
    eth.isLinked = true;
    eth.isPrimary = true;
    eth.receivedPerSecond = 1e6 + i;
    r.network = NetworkReading{};
    r.network->interfaces = {eth};
    r.sensors = SensorsReading{};
    r.sensors->groups = {{SensorGroup::cpu, 55, 50, 4}};
    r.disks = std::vector<DiskReading>{DiskReading{}};
    return r;
}

// Programs installed here, for apps whose icons the widgets want.
std::vector<std::string> programs() {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it("/usr/bin", error), end; !error && it != end && found.size() < 400;
         it.increment(error))
        found.push_back(it->path().string());
    if (found.empty()) found.push_back("/usr/bin/sh");
    return found;
}

// The gaps between the turns of a precise timer on the interface thread.
class TurnProbe {
public:
    static constexpr int periodMs = 2;

    TurnProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(periodMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { turned(); });
    }
    void start() {
        last_ = std::chrono::steady_clock::now();
        lastCpu_ = threadCpuMs();
        lastQueued_ = queuedMs();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    // Milliseconds the loop was away, beyond the timer's own period, and
    // the thread's CPU milliseconds in each gap.
    std::vector<double> gaps;
    std::vector<double> busy;
    bool trace = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

private:
    // Milliseconds this thread has waited, runnable, for a core.
    static double queuedMs() {
        std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
        if (!file) return 0;
        unsigned long long ran = 0, waited = 0;
        const int read = std::fscanf(file, "%llu %llu", &ran, &waited);
        std::fclose(file);
        return read == 2 ? static_cast<double>(waited) / 1e6 : 0;
    }
    static double threadCpuMs() {
        timespec spent{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return static_cast<double>(spent.tv_sec) * 1e3 + static_cast<double>(spent.tv_nsec) / 1e6;
    }
    void turned() {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = threadCpuMs();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        gaps.push_back(std::max(0.0, ms - periodMs));
        busy.push_back(cpu - lastCpu_);
        if (trace) {
            const double queued = queuedMs();
            if (gaps.back() > 30)
                std::fprintf(stderr, "%9.1f ms: a gap of %.1f ms, %.1f ms of it working, %.1f waiting for a core\n",
                             std::chrono::duration<double, std::milli>(now - started).count(), gaps.back(),
                             busy.back(), queued - lastQueued_);
            lastQueued_ = queued;
        }
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    double lastCpu_ = threadCpuMs();
    double lastQueued_ = queuedMs();
};

int runMilliseconds() {
    const char* seconds = std::getenv("TAVRICK_STALL_SECONDS");
    return static_cast<int>(1000 * (seconds ? std::max(1.0, std::atof(seconds)) : 30.0));
}

// The counters of a run's gaps.
void report(benchmark::State& state, const TurnProbe& probe) {
    std::vector<double> gaps = probe.gaps;
    const auto longestAt = std::max_element(probe.gaps.begin(), probe.gaps.end());
    state.counters["longest_cpu_ms"] =
        longestAt == probe.gaps.end() ? 0 : probe.busy[static_cast<std::size_t>(longestAt - probe.gaps.begin())];
    state.counters["longest_busy_ms"] = probe.busy.empty() ? 0 : *std::max_element(probe.busy.begin(), probe.busy.end());
    std::sort(gaps.begin(), gaps.end());
    const double longest = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    state.SetIterationTime(longest / 1000);
    state.counters["longest_ms"] = longest;
    state.counters["p99_ms"] = p99;
    state.counters["over_16ms"] =
        static_cast<double>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 16; }));
    state.counters["over_50ms"] =
        static_cast<double>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; }));
    state.counters["turns"] = static_cast<double>(gaps.size());
}

// Runs the event loop for the run's length.
void runLoop() {
    QTimer end;
    end.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(runMilliseconds());
    loop.exec();
}

void BM_IdleLoop(benchmark::State& state) {
    for (auto _ : state) {
        TurnProbe probe;
        probe.start();
        runLoop();
        probe.stop();
        report(state, probe);
    }
}
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_InterfaceStalls(benchmark::State& state) {
    const fs::path data = makeDataFolder();
    const fs::path widgets = data / "widgets";
    fs::create_directories(widgets);
    WidgetRegistry::add(widgets, {"cpu", "thisMac", std::nullopt});
    WidgetRegistry::add(widgets, {"busy", "busiestApps", std::string("cpu")});

    for (auto _ : state) {
        auto clock = std::make_shared<ManualClock>(1000.0, start);
        auto settings = std::make_unique<SettingsStore>(data / "config" / "Tavrick.conf");
        AppSettings::registerDefaults(*settings);
        settings->setInteger(SettingsKeys::historyDays, keptDays);

        WidgetPublisher::Environment published;
        published.folder = [widgets] { return std::optional<fs::path>(widgets); };
        published.settings = settings.get();
        published.computerName = [] { return std::string("Workstation"); };
        published.now = [clock] { return clock->now(); };
        auto publisher = std::make_shared<WidgetPublisher>(std::move(published));

        Monitor::Environment environment;
        environment.clock = clock;
        environment.settings = settings.get();
        environment.dataFolder = data;
        environment.threaded = false;
        environment.sampler = [] { return std::unique_ptr<SamplerBackend>(); };
        environment.services.widgets = publisher;
        auto monitor = std::make_unique<Monitor>(true, std::move(environment));
        MacFacts facts;
        facts.productName = "Workstation";
        facts.memory = 16ull << 30;
        monitor->setFacts(facts);

        DashboardWindow::Environment window;
        window.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&, std::stop_token,
                                  std::function<void(WeekSummary)> done) { done(WeekSummary{}); };
        auto dashboard = std::make_unique<DashboardController>(*monitor, window);
        dashboard->model().environment().clock = clock;

        TurnProbe probe;
        probe.trace = std::getenv("TAVRICK_STALL_TRACE") != nullptr;
        const bool trace = probe.trace;
        // Times a step of the run, for the trace.
        const auto timed = [&](const char* what, auto&& step) {
            const auto before = std::chrono::steady_clock::now();
            step();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
            if (trace && ms > 10)
                std::fprintf(stderr, "%9.1f ms: %s took %.1f ms\n",
                             std::chrono::duration<double, std::milli>(before - probe.started).count(), what, ms);
        };
        const std::vector<std::string> apps = programs();
        std::atomic<int> poolJobs = 0;
        int step = 0;

        // Every step a minute goes by.
        QTimer minutes;
        minutes.setInterval(25);
        QObject::connect(&minutes, &QTimer::timeout, [&] {
            ++step;
            clock->advance(60);
            const Date now = clock->now();
            MinuteCulprits culprits(Monitor::minuteStart(now).adding(-60));
            std::map<std::string, std::string> paths;
            for (int k = 0; k < 3; ++k) {
                const std::string& path = apps[static_cast<std::size_t>(step * 3 + k) % apps.size()];
                const std::string name = fs::path(path).filename().string();
                culprits.cpu.push_back({name, 0.5 + k});
                paths[name] = path;
            }
            timed("the culprits", [&] { monitor->appendCulprits(culprits, paths); });
            timed("a reading", [&] { monitor->apply(readingAt(now, step)); });
            timed("an event", [&] { monitor->record(synthetic::event(static_cast<std::int64_t>(now.unixSeconds()))); });
            timed("publishing", [&] { publisher->publish(*monitor, now); });
            if (step % 20 == 0) timed("a setting", [&] { settings->setInteger("bench.step", step); });
        });

        // The settings window's history section: its measuring, and a
        // pruning after each change of the kept days.
        QTimer measuring;
        measuring.setInterval(1000);
        QObject::connect(&measuring, &QTimer::timeout, [&] {
            ++poolJobs;
            runAtLowPriority([archive = monitor->archive(), &poolJobs] {
                benchmark::DoNotOptimize(archive->bytesUsed());
                --poolJobs;
            });
        });
        QTimer pruning;
        pruning.setInterval(4000);
        int prunes = 0;
        QObject::connect(&pruning, &QTimer::timeout, [&] {
            ++poolJobs;
            const std::int64_t keep = keptDays - (++prunes % 30);
            runAtLowPriority([archive = monitor->archive(), keep, now = clock->now(), &poolJobs] {
                archive->prune(keep, now);
                --poolJobs;
            });
        });

        // The dashboard on the year, the month now and then: each change cuts again.
        QTimer spans;
        spans.setInterval(3000);
        bool onYear = true;
        QObject::connect(&spans, &QTimer::timeout, [&] {
            onYear = !onYear;
            timed("a span change", [&] { dashboard->model().jump(onYear ? TimeScale::year : TimeScale::month); });
        });

        QObject::connect(&dashboard->model(), &DashboardModel::lookBackChanged, [&] {
            if (trace)
                std::fprintf(stderr, "%9.1f ms: a slice came\n",
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                       probe.started)
                                 .count());
        });
        dashboard->model().openYear(DashboardPage::overview);
        QApplication::processEvents();
        probe.start();
        monitor->save();
        minutes.start();
        measuring.start();
        pruning.start();
        spans.start();
        runLoop();
        probe.stop();
        minutes.stop();
        measuring.stop();
        pruning.stop();
        spans.stop();

        report(state, probe);
        state.counters["minutes"] = step;

        // Let what still runs finish before the objects it uses go.
        dashboard.reset();
        while (poolJobs > 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
        monitor->upkeepTask().waitForFinished();
        monitor.reset();
        publisher.reset();
        settings.reset();
    }
    std::error_code error;
    fs::remove_all(data, error);
}
BENCHMARK(BM_InterfaceStalls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
