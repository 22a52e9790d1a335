// The widget program at rest with three widgets placed: the processor time
// it takes per second of wall time and its resident memory, measured over a
// stretch of its event loop (offscreen), and the cost of one reload of all
// three from a published snapshot.

#include "Desktop/WidgetHost.h"
#include "History/WidgetSnapshot.h"
#include "Timeline/Providers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace tavrick;
using namespace tavrick::widgets;

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct ThreeWidgets {
    QTemporaryDir dir;
    std::unique_ptr<WidgetHost> host;

    ThreeWidgets() {
        const std::filesystem::path root = dir.path().toStdString();
        const WidgetFiles files{root / "group", root / "config" / "widgets.json", root / "config" / "entry.desktop",
                                QStringLiteral("/usr/bin/TavrickWidgets")};
        sampleSnapshot(Date::now()).save(files.shared);
        host = std::make_unique<WidgetHost>(files);
        host->loader = [folder = files.shared] { return readSnapshot(folder); };
        host->start();
        host->place(WidgetKind::thisMac, WidgetFamily::medium);
        host->place(WidgetKind::busiestApps, WidgetFamily::large);
        host->place(WidgetKind::otherMacs, WidgetFamily::small);
        QCoreApplication::processEvents();
    }
};

// Ten seconds of the event loop with the three widgets shown and nothing
// changing: what the program costs while it waits for its next timeline.
void BM_AtRest(benchmark::State& state) {
    ThreeWidgets widgets;
    // The first paints of the windows are not rest.
    {
        QEventLoop settle;
        QTimer::singleShot(1'000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double before = processSeconds();
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        const double used = processSeconds() - before;
        state.counters["cpu_ms_per_s"] = used * 1000 / (static_cast<double>(wall.elapsed()) / 1000);
        state.counters["rss_MB"] = residentMegabytes();
    }
}
BENCHMARK(BM_AtRest)->Iterations(1)->Unit(benchmark::kSecond);

// One timeline for all three: the snapshot read and decoded once, the
// icons looked up, the windows repainted.
void BM_ReloadThreeWidgets(benchmark::State& state) {
    ThreeWidgets widgets;
    for (auto _ : state) {
        widgets.host->reload();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ReloadThreeWidgets)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
