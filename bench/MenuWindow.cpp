// The menu window's cost, on this machine:
//   MenuOpenToFirstPaint: from a status item's activation to the window's
//     first painted frame, warm (the window made once, as in the program).
//   MenuCPUPerSecond/0 and /1: CPU time of the whole process per second of
//     a live monitor sampling this machine at the default period, with the
//     menu window closed (0) or open (1: fast sampling, the cards redrawn on
//     every reading), and the open menu's demand held with no window (2), to
//     tell the sampling's share from the drawing's.
//   MenuHiddenHolds: the heap a menu window still holds once opened and
//     hidden again, over a monitor with a full day of history of this
//     machine's series (hidden_holds_bytes, measured from the open window),
//     beside what a copy of that monitor takes (monitor_copy_bytes).
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_MenuWindow

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuWindow/MenuWindow.h"
#include "MenuWindow/ModuleCardModels.h"
#include "Support/FileSystemRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

namespace {

using namespace tavrick;

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct Setup {
    QTemporaryDir folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<MenuBarConfiguration> configuration;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<MenuWindow> window;
    PaintCounter counter;

    Setup() {
        settings = std::make_unique<SettingsStore>(std::filesystem::path(folder.path().toStdString()) / "Tavrick.conf");
        AppSettings::registerDefaults(*settings);
        configuration = std::make_unique<MenuBarConfiguration>(*settings);
        MenuBarLayout layout = MenuBarLayout::defaultLayout();
        for (Module module : allModules) layout.inMenu.insert(module);
        configuration->setLayout(layout);
        Monitor::Environment environment;
        environment.settings = settings.get();
        environment.dataFolder = std::filesystem::path(folder.path().toStdString()) / "Data";
        const FileSystemRoot root = FileSystemRoot::fromEnvironment();
        environment.sampler = [root] { return makeMachineSampler(root); };
        monitor = std::make_unique<Monitor>(true, std::move(environment));
        monitor->start();
        MenuWindow::Environment menu;
        menu.settings = settings.get();
        window = std::make_unique<MenuWindow>(*monitor, *configuration, std::move(menu));
        window->installEventFilter(&counter);
        // A few readings, so that the cards have something to draw.
        run(4.5);
    }

    static void run(double seconds) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }
};

Setup& setup() {
    static Setup made;
    return made;
}

double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void MenuOpenToFirstPaint(benchmark::State& state) {
    Setup& s = setup();
    // The first open builds what later ones reuse (fonts, icons, backing store).
    s.window->toggle(QPoint(1000, 10));
    QApplication::processEvents();
    s.window->hide();
    for (auto _ : state) {
        const int before = s.counter.paints;
        QElapsedTimer clock;
        clock.start();
        s.window->toggle(QPoint(1000, 10));
        for (int round = 0; round < 10000 && s.counter.paints == before; ++round)
            QApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        s.window->hide();
        QApplication::processEvents();
    }
}

void MenuCPUPerSecond(benchmark::State& state) {
    Setup& s = setup();
    const bool open = state.range(0) == 1;
    const bool demandOnly = state.range(0) == 2;
    const QUuid demand = QUuid::createUuid();
    constexpr double seconds = 20;
    for (auto _ : state) {
        if (open) s.window->toggle(QPoint(1000, 10));
        if (demandOnly)
            s.monitor->require(menuSampleParts(s.configuration->layout().menuModules()), true, demand);
        Setup::run(2); // settle into the period
        const double before = processCPUSeconds();
        const auto ticks = s.monitor->ticks();
        Setup::run(seconds);
        const double used = processCPUSeconds() - before;
        state.counters["cpu_ms_per_s"] = used * 1000 / seconds;
        state.counters["ticks"] = static_cast<double>(s.monitor->ticks() - ticks);
        if (open) s.window->hide();
        if (demandOnly) s.monitor->release(demand);
    }
}

double heapInUse() { return static_cast<double>(mallinfo2().uordblks); }

void MenuHiddenHolds(benchmark::State& state) {
    Setup& s = setup();
    // This machine's series, each with its 600 raw points and a day of minutes.
    Monitor day(false, Monitor::Environment{});
    const SystemReading reading = *s.monitor->reading();
    for (int i = 599; i >= 0; --i) {
        SystemReading earlier = reading;
        earlier.date = reading.date.adding(-2.0 * i);
        day.apply(earlier);
    }
    std::map<Metric, std::vector<HistoryPoint>> minutes;
    for (const auto& [metric, points] : day.history().series()) {
        std::vector<HistoryPoint>& series = minutes[metric];
        for (int minute = History::minutesKept; minute > 0; --minute)
            series.push_back({reading.date.adding(-60.0 * minute + 30), points.back().value});
    }
    day.loadDay(minutes, {}, {});
    MenuWindow::Environment menu;
    menu.settings = s.settings.get();
    MenuWindow window(day, *s.configuration, std::move(menu));
    for (auto _ : state) {
        window.toggle(QPoint(1000, 10));
        QApplication::processEvents();
        const double open = heapInUse();
        window.hide();
        QApplication::processEvents();
        state.counters["hidden_holds_bytes"] = heapInUse() - open;
        const double before = heapInUse();
        const auto copy = day.frozenCopy();
        state.counters["monitor_copy_bytes"] = heapInUse() - before;
        state.counters["series"] = static_cast<double>(minutes.size());
    }
}

BENCHMARK(MenuOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(MenuCPUPerSecond)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(MenuHiddenHolds)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup().monitor->stop();
    return 0;
}
