// What a paired sharer turned hostile costs its watcher, on a real link over
// loopback: the project's hostile sharer (remote-share --hostile) runs in a
// process of its own, so only the watcher's costs are counted. The watcher
// is a client whose owner does with each message what a watched machine's
// link does with it.
// - bombs: 200 frames of some 20 KB, each inflating past 32 MiB of `[],`;
//   list-bombs: the same inside a reading's list of disks; answer-bombs:
//   200 answers to the history request the watcher waits for, each padded
//   with two million `{}` (6 MB of text); spread list-bombs and
//   answer-bombs: the same padding in lists each as long as a real one
//   (4,000 `[]` a list in a reading, 3,000 `{}` in an answer: 4.5 million
//   of them). `cpuSeconds` is
//   the watcher's CPU time from the first bomb until a reading sent after
//   them is shown, `newestAgeSeconds` the oldest the newest shown reading
//   got meanwhile (on one clock: both ends run here).
// - culprit paths: 16 culprit minutes, each with a table of 120,000 paths,
//   arrive while the watcher's interface thread is busy for 10 s.
//   `peakRssMB` is the watcher's peak resident memory (VmHWM) from then
//   until a reading sent after them is shown, `restRssMB` what it held at
//   rest before.
// Each runs once: the figures are of one attack, not of a loop.

#include "Remote/RemoteClient.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteSense.h"
#include "Support/Date.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace tavrick;

constexpr const char* attackCode = "HQ4T-8WZC-2NRV";
// The hostile sharer's CPU shares before and after the attack.
constexpr double calm = 0.25;
constexpr double recovered = 0.75;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in MB.
double statusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    return 0;
}

void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs the event loop until `done` holds, or `seconds` pass. The loop
// sleeps until something happens (a tick looks again every 20 ms): the
// program's CPU time is then the watcher's, not a loop's spinning.
template <typename Done>
bool runUntil(Done done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Attack {
    QProcess sharer;
    std::unique_ptr<RemoteClient> client;
    std::optional<double> user;
    std::optional<Date> heard;
    std::size_t culpritMinutes = 0;
    std::string error;

    explicit Attack(const char* mode) {
        sharer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sharer.start(QStringLiteral(TAVRICK_REMOTE_SHARE),
                     {"--code", attackCode, "--hostile", mode, "--seconds", "900"});
        QByteArray out;
        std::uint16_t port = 0;
        runUntil(
            [&] {
                out += sharer.readAllStandardOutput();
                const auto at = out.indexOf("on port ");
                const auto end = out.indexOf('\n', at);
                if (at < 0 || end < 0) return sharer.state() == QProcess::NotRunning;
                port = std::uint16_t(out.mid(at + 8, end - at - 8).toUInt());
                return true;
            },
            60);
        if (port == 0) {
            error = "the hostile sharer did not start";
            return;
        }
        client = std::make_unique<RemoteClient>(RemoteEndpoint::hostPort("127.0.0.1", port), attackCode, 60);
        QObject::connect(client.get(), &RemoteClient::messageReceived, [this](const RemoteMessage& message) {
            // What a watched machine's link does with each.
            if (const auto* reading = message.as<RemoteMessage::Reading>()) {
                auto sensible = RemoteWire::sensible(reading->reading);
                if (!sensible) return;
                heard = sensible->date;
                if (sensible->cpu) user = sensible->cpu->user;
            } else if (const auto* culprits = message.as<RemoteMessage::Culprits>()) {
                const auto paths = RemoteWire::boundedPaths(culprits->paths, 50);
                if (RemoteWire::sensible(culprits->culprits)) ++culpritMinutes;
                benchmark::DoNotOptimize(paths.size());
            }
        });
        client->start();
        if (!runUntil([&] { return user == calm; }, 120)) error = "the link did not come up";
    }

    ~Attack() {
        client.reset();
        sharer.kill();
        sharer.waitForFinished();
    }

    // The sharer's cue to turn hostile, after a look-back it may answer.
    void cue(bool asks) {
        if (asks) {
            const Date now = Date::now();
            client->request(RemoteHistoryRequest{1, now.adding(-86400), now, 60, std::nullopt});
        }
        client->demand(SampleParts::sensors);
    }
    bool recoveredShown(double seconds) {
        return runUntil([&] { return user == recovered; }, seconds);
    }
};

void bombs(benchmark::State& state, const char* mode, bool asks = false) {
    for (auto _ : state) {
        Attack attack(mode);
        if (!attack.error.empty()) {
            state.SkipWithError(attack.error.c_str());
            return;
        }
        double oldest = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (attack.heard) oldest = std::max(oldest, Date::now().sinceReferenceDate - attack.heard->sinceReferenceDate);
        });
        watch.start(20);
        const double before = cpuSeconds();
        attack.cue(asks);
        if (!attack.recoveredShown(600)) {
            state.SkipWithError("no reading came after the bombs");
            return;
        }
        state.counters["cpuSeconds"] = cpuSeconds() - before;
        state.counters["newestAgeSeconds"] = oldest;
    }
}

void BM_BombFrames(benchmark::State& state) { bombs(state, "bombs"); }
void BM_ListBombFrames(benchmark::State& state) { bombs(state, "list-bombs"); }
void BM_AnswerBombFrames(benchmark::State& state) { bombs(state, "answer-bombs", true); }
void BM_SpreadListBombFrames(benchmark::State& state) {
    bombs(state, "spread-list-bombs");
}
void BM_SpreadAnswerBombFrames(benchmark::State& state) {
    bombs(state, "spread-answer-bombs", true);
}

void BM_PathLadenCulpritMinutes(benchmark::State& state) {
    for (auto _ : state) {
        Attack attack("culprit-paths");
        if (!attack.error.empty()) {
            state.SkipWithError(attack.error.c_str());
            return;
        }
        runUntil([] { return false; }, 1);
        const double rest = statusMB("VmRSS");
        resetPeakRss();
        attack.cue(false);
        // The interface thread busy: nothing it would do is done meanwhile.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        if (!attack.recoveredShown(600)) {
            state.SkipWithError("no reading came after the culprit minutes");
            return;
        }
        state.counters["restRssMB"] = rest;
        state.counters["peakRssMB"] = statusMB("VmHWM");
        state.counters["minutesShown"] = double(attack.culpritMinutes);
    }
}

} // namespace

BENCHMARK(BM_BombFrames)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ListBombFrames)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AnswerBombFrames)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SpreadListBombFrames)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SpreadAnswerBombFrames)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PathLadenCulpritMinutes)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
