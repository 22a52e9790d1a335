// The dashboard window: opening it to its first painted frame, switching
// pages, the work of one 1-second tick with the Overview open, and the
// resident memory with the window open and after it closed.

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardController.h"
#include "History/WeekSummary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace tavrick;

// Resident memory in bytes.
double residentBytes() {
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

SystemReading reading(Date at, int i) {
    SystemReading r(at, 1);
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

// A machine with a full day of minutes in memory, as after a day's run.
struct Machine {
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    std::unique_ptr<DashboardController> dashboard;
    Date now = Date::now();
    int ticks = 0;

    Machine() {
        std::map<Metric, std::vector<HistoryPoint>> series;
        for (const Metric& metric : {Metric::cpuUser(), Metric::cpuSystem(), Metric::gpu(), Metric::memoryPressure(),
                                     Metric::networkIn(), Metric::networkOut(), Metric::diskRead(), Metric::diskWrite(),
                                     Metric::temperature(SensorGroup::cpu), Metric::systemPower()}) {
            auto& points = series[metric];
            for (int i = 0; i < 1440; ++i)
                points.push_back({now.adding(-(1440 - i) * 60.0), 0.3 + 0.2 * std::sin(i / 30.0)});
        }
        monitor->loadDay(series, {}, {});
        MacFacts facts;
        facts.productName = "Workstation";
        facts.osVersion = "Debian 12";
        facts.logicalCores = 8;
        facts.memory = 16ull << 30;
        monitor->setFacts(facts);
        monitor->apply(reading(now, 0));
        DashboardWindow::Environment environment;
        environment.summarizeWeek = [](std::shared_ptr<HistoryArchive>, Date, Date, const std::string&, std::stop_token,
                                        std::function<void(WeekSummary)> done) {
            done(WeekSummary{});
        };
        dashboard = std::make_unique<DashboardController>(*monitor, environment);
    }
    void tick() {
        ++ticks;
        monitor->apply(reading(now.adding(ticks), ticks));
    }
};

// Turns the event loop until the window has drawn its content once.
void paintNow(DashboardWindow* window) {
    QApplication::processEvents();
    window->repaint();
    QApplication::processEvents();
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    Machine machine;
    for (auto _ : state) {
        machine.dashboard->show(DashboardPage::overview);
        paintNow(machine.dashboard->window());
        state.PauseTiming();
        machine.dashboard->window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SwitchPage(benchmark::State& state) {
    Machine machine;
    machine.dashboard->show(DashboardPage::overview);
    paintNow(machine.dashboard->window());
    const DashboardPage pages[] = {DashboardPage::week, DashboardPage::overview, DashboardPage::cpu,
                                   DashboardPage::overview};
    std::size_t next = 0;
    for (auto _ : state) {
        machine.dashboard->model().setSelection(pages[next++ % std::size(pages)]);
        paintNow(machine.dashboard->window());
    }
}
BENCHMARK(BM_SwitchPage)->Unit(benchmark::kMillisecond);

// One second's work at the 1-second tick with the Overview shown: a reading
// applied, every tile updated in place and the window drawn. Its time per
// iteration is the CPU it takes per second.
void BM_OverviewTick(benchmark::State& state) {
    Machine machine;
    machine.dashboard->show(DashboardPage::overview);
    paintNow(machine.dashboard->window());
    for (auto _ : state) {
        machine.tick();
        paintNow(machine.dashboard->window());
    }
    // Seconds of CPU per tick are the share of one core at one tick a second.
    state.counters["core_share_at_1s_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_OverviewTick)->Unit(benchmark::kMillisecond);

void BM_MemoryOpenAndClosed(benchmark::State& state) {
    Machine machine;
    const double before = residentBytes();
    double open = 0, closed = 0, closedFirst = 0;
    for (auto _ : state) {
        machine.dashboard->show(DashboardPage::overview);
        for (int i = 0; i < 10; ++i) {
            machine.tick();
            paintNow(machine.dashboard->window());
        }
        machine.dashboard->model().setSelection(DashboardPage::week);
        paintNow(machine.dashboard->window());
        machine.dashboard->model().setSelection(DashboardPage::overview);
        paintNow(machine.dashboard->window());
        open = std::max(open, residentBytes());
        machine.dashboard->window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        closed = residentBytes();
        if (closedFirst == 0) closedFirst = closed;
    }
    // The first open pays for fonts, styles and caches the process keeps;
    // later opens and closes must not grow it further.
    state.counters["rss_before_MB"] = before / 1e6;
    state.counters["rss_open_MB"] = open / 1e6;
    state.counters["rss_closed_first_MB"] = closedFirst / 1e6;
    state.counters["rss_closed_last_MB"] = closed / 1e6;
}
BENCHMARK(BM_MemoryOpenAndClosed)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
