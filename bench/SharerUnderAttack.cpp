// What hostile watchers cost a sharing machine: the sharing service of the
// application, with a live monitor holding a full day (about 4.4 MB of
// history payload) and a year of archive, serves on loopback while the
// project's hostile watcher (remote-watch --hostile, a process of its own)
// attacks it.
//
// - ReconnectingWatcher: a paired watcher that asks for four months of
//   minutes (the most a request may) as soon as its handshake is done, hangs
//   up and connects again at once, for 10 s. `stallMs` is the longest the
//   sharer's interface thread went without turning its event loop (a 2 ms
//   timer's longest gap); `cpuSeconds` what the sharer spent in all;
//   `handshakes` how many the watcher completed.
// - NeverReadingWatchers: two paired watchers that stop reading once
//   connected and ask for four months of minutes fifty times a second, for
//   45 s, reconnecting when let go. `rssGrowthMB` is the sharer's resident memory
//   at its highest over what it held before they came; `rssAfterMB` what
//   is left of the growth 10 s after they left.
// - ChurnedWatcher/N: anyone on the network churning connections while a
//   genuine watcher (the application's client, with the right code and its
//   20 s to connect) tries ten times, 2.5 s apart: N = 0 silent, 1,000 a
//   second from the watcher's own address; 1 silent, 500 a second from each
//   of three other addresses; 2 whole hellos that then stall, 500 a second
//   from each of four other addresses; 3 silent, as fast as each of three
//   other addresses can open them; 4 partial hellos (a record's header
//   announcing a hello, and nothing more), as fast as each of three other
//   addresses can open them; 5 whole hellos, nothing past them, that then
//   hang up a tenth of a second later, as fast as each of three other
//   addresses can open them. `connected` is how many of the ten
//   tries connected; in the minute of churn before the tries (with nobody
//   else about) `cpuSeconds` what the process spent, `serverSeconds` its
//   threads but the main one (which here also reads the attackers' output),
//   `systemSeconds` the kernel's part, and `linesPerMinute` the lines of ours
//   it wrote at its default level; `serverShare` the server threads' share
//   of one core in that minute.
// - FailingHandshakes/N: a peer with the wrong code reconnecting in a loop
//   from one address, offering X25519 (N = 0) or P-384 (N = 1) alone, for a
//   minute: the same figures, and of its connections in that
//   minute `failed` (the sharer answered, doing the key exchange's work)
//   and `turnedAway` (closed unanswered, no TLS work).
//
// - HandshakeCost/N: what one handshake costs the sharing side: a bare
//   server (no owner) takes handshakes at 50 a second from 256 addresses in
//   turn, with the code (N = 0, each finishes and the peer hangs up) or
//   without (N = 1, each fails at the peer's Finished), all its limits but
//   the open lane's out of the way. `cpuMsPerHandshake` is the server's
//   threads' CPU per handshake; `laneRate` and `laneShare` the open lane's
//   allowed rate (handshakes a second) and the share of one core it lets
//   strangers take at that cost.
// - Strangers/N: strangers attack while a genuine watcher (the application's
//   client, its 20 s to connect) tries six times, 2.5 s apart: `connected`
//   tries, `secondsToConnect` the mean time of those that did, and in the
//   30 s of attack before (scaled to a minute) `cpuSeconds`, `serverSeconds`
//   and `linesPerMinute` as above. N = 0 whole hellos that hang up, 8 a
//   second from 64 addresses; 1 the same, 15 a second from 128; 2 wrong-code
//   handshakes, 8 a second from 64 addresses; 3 wrong-code handshakes, 4 a
//   second from the watcher's own address, the watcher never connected
//   before; 4 the same after it connected once; 5 whole hellos that stall,
//   30 a second from 300 addresses; 6 whole hellos that stall from 4
//   addresses, 500 a second each; 7 whole hellos that stall, 4 a second
//   from the watcher's own address, after it connected once; 8 the same,
//   30 a second; 9 whole hellos, nothing past them, that then hang up a
//   tenth of a second later, 8 a second from 64 addresses.
// - StrangersOverIPv6/N: as Strangers, over IPv6, in a network namespace of
//   the process's own (needs root; entered before the sharer is made, so
//   run these rows on their own) with addresses on its loopback. The
//   watcher dials fd00:77:1::1, an address of its own machine, so the
//   kernel gives its connection that address as its source (a local
//   destination is its own best source), and the sharer sees it from
//   there (a row stops with an error if the kernel would pick another
//   source, or, after connecting once, the sharer lists the watcher from
//   another address); attackers bind to theirs and dial fd00:77:1::100. N = 0
//   wrong-code handshakes, 4 a second from another host of the watcher's
//   /64 (fd00:77:1::2), the watcher never connected before; 1 the same
//   after it connected once; 2 the same from another /64 (fd00:77:2::2);
//   3 whole hellos that hang up, 8 a second from 64 addresses each in a /64
//   of its own; 4 the same from 64 addresses of one /64.
//   Both give too what became of the attack's connections in those 30 s, a
//   second, by kind (those that came about): `failedPerSecond` (handshakes
//   the sharer answered that failed), `closedPerSecond` (closed
//   unanswered), `hungUpPerSecond` (hellos sent that hung up),
//   `stalledPerSecond`, `handshakesPerSecond`.
// - DemandStream/N: a paired watcher (from another address) changes what it
//   wants back and forth, two demands in turn written as fast as the
//   sharer takes them, for 30 s: `serverShare` the server threads' share of
//   one core, `cpuSeconds` the process's CPU scaled to a minute,
//   `readPerSecond` the items the sharer read from it, and `sentPerSecond`
//   the demand frames the watcher got written (into the kernel's buffers
//   too, which fill a few MB at first). N = 0
//   with each watcher's inbound allowance out of the way (as it was before
//   there was one), 1 as the application has it.
// - LookBackUnderPeer/N: a genuine watcher (the application's client) asks
//   for the last day of minutes ten times, one after another: N = 0 alone;
//   1 while one paired peer holds 15 connections from 4 addresses, each
//   asking for the most minutes a request may as soon as its last answer
//   has come. `meanSeconds` and `longestSeconds` from asking to the answer;
//   `peerAnswers` what the peer's connections got meanwhile.
//
// Run each on its own (--benchmark_filter): what one leaves behind would
// count in the other's figures. The IPv6 rows must be: the sharer is made
// once, in the namespace of whichever row comes first.

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplerBackend.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"
#include "History/HistoryStore.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/RemoteSharingService.h"
#include "History/HistorySlice.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteEndpoint.h"
#include "Remote/RemoteFraming.h"

#include "../tests/History/SyntheticHistory.h"
#include "../tests/Remote/RemoteSamples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace tavrick;

constexpr const char* sharerCode = "ABCD-EFGH-JKMN";

class BenchKeychain final : public Keychain {
public:
    bool save(const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    ReadResult read(const std::string&, const std::string&) override { return {std::string(sharerCode), success}; }
    void remove(const std::string&, const std::string&) override {}
};

class BenchSampler final : public SamplerBackend {
public:
    MacFacts facts() const override { return test::sampleFacts(); }
    bool hasIOReport() const override { return false; }
    bool hasSMC() const override { return false; }
    SystemReading read(SampleParts, const Privileged&) override { return test::sampleReading(300, Date::now()); }
    void invalidateVolumes() override {}
    std::optional<ProcessesReading> readMinuteProcesses(double, const Privileged&) override { return std::nullopt; }
};

class StillTimer final : public LoopTimer {
public:
    void start(double) override { armed_ = true; }
    void cancel() override {
        if (!armed_) return;
        armed_ = false;
        emit finished(false);
    }
    bool isActive() const override { return armed_; }

private:
    bool armed_ = false;
};

// A machine's day as its monitor holds it: the series of a desktop with
// ten cores (user and system each) and the rest, a minute each, and its
// busiest apps each minute: about 4.4 MB of history payload.
struct Day {
    std::map<Metric, std::vector<HistoryPoint>> minutes;
    std::vector<MinuteCulprits> culprits;
    std::map<std::string, std::string> paths;
};

Day dayBefore(Date now) {
    Day day;
    std::vector<Metric> metrics = {Metric::cpuUser(),    Metric::cpuSystem(),     Metric::gpu(),
                                   Metric::memoryUsed(), Metric::swapUsed(),      Metric::memoryPressure(),
                                   Metric::networkIn(),  Metric::networkOut(),    Metric::diskRead(),
                                   Metric::diskWrite(),  Metric::systemPower(),   Metric::cpuPower(),
                                   Metric::gpuPower(),   Metric::routerLatency(), Metric::internetLatency(),
                                   Metric::fan(0),       Metric::fan(1)};
    for (int core = 0; core < 10; ++core) {
        metrics.push_back(Metric::coreUser(core));
        metrics.push_back(Metric::coreSystem(core));
    }
    for (const char* cluster : {"E", "P"}) {
        metrics.push_back(Metric::cluster(cluster));
        metrics.push_back(Metric::clusterFrequency(cluster));
    }
    for (SensorGroup group : {SensorGroup::cpu, SensorGroup::gpu, SensorGroup::storage, SensorGroup::other})
        metrics.push_back(Metric::temperature(group));
    const double end = std::floor(now.sinceReferenceDate / 60) * 60;
    for (std::size_t m = 0; m < metrics.size(); ++m) {
        std::vector<HistoryPoint> points;
        points.reserve(1440);
        for (int i = 0; i < 1440; ++i) {
            const double t = end - 60.0 * (1440 - i) + 30;
            points.push_back(HistoryPoint{Date{t}, 0.3 + 0.25 * std::sin(t / (300.0 + 37 * double(m))) +
                                                       0.01 * double((i * 7919 + int(m) * 104729) % 97)});
        }
        day.minutes[metrics[m]] = std::move(points);
    }
    for (int i = 0; i < 1440; ++i) {
        MinuteCulprits minute(Date{end - 60.0 * (1440 - i)});
        for (int k = 0; k < 5; ++k) {
            const std::string name = "Application " + std::to_string((i / 7 + k * 13) % 60);
            minute.cpu.push_back(Culprit{name, 1.5 - k * 0.25 + (i % 13) * 0.01});
            minute.memory.push_back(Culprit{name, 1e9 - k * 1e8 + i});
            minute.energy.push_back(Culprit{name, 2.5 - k * 0.3});
            minute.disk.push_back(Culprit{name, 1e6 * (k + 1) + i});
            minute.network.push_back(Culprit{name, 2e4 * (k + 1) + i});
            day.paths[name] = "/usr/lib/applications/" + name + "/bin/" + name;
        }
        day.culprits.push_back(std::move(minute));
    }
    return day;
}

// An archive of `days` whole UTC days ending at the start of the UTC day of
// `now`, quickly: one day of the synthetic writer's minutes (with sixteen
// cores beside them) recorded and compacted, its block copied under every
// other day.
void writeDays(const std::filesystem::path& folder, Date now, int days) {
    const std::int64_t today = static_cast<std::int64_t>(std::floor(now.unixSeconds() / 86400)) * 86400;
    const std::int64_t first = today - std::int64_t(days) * 86400;
    {
        HistoryArchive archive(folder);
        for (std::int64_t seconds = first; seconds < first + 86400; seconds += 60) {
            const Date minute = Date::fromUnix(static_cast<double>(seconds));
            auto minuteValues = synthetic::values(seconds);
            for (int core = 0; core < 16; ++core)
                minuteValues[Metric::coreUser(core)] =
                    MinuteValue{0.01 * double((seconds / 60 + core) % 90), 0.012 * double((seconds / 60 + core) % 80)};
            archive.record(minuteValues, minute);
            archive.record(synthetic::culprits(seconds), synthetic::paths());
            archive.record(synthetic::event(seconds));
            archive.record(synthetic::flows(seconds), minute);
        }
        archive.flush();
        archive.compact(Date::fromUnix(double(first + 2 * 86400)));
    }
    std::string block;
    {
        std::ifstream in(folder / (HistoryArchive::dayText(Date::fromUnix(double(first))) + ".block"),
                         std::ios::binary);
        block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (std::int64_t day = first + 86400; day < today; day += 86400) {
        std::string copy = block;
        // The day start sits in the block's header; the rest is relative to it.
        for (int i = 0; i < 8; ++i)
            copy[std::size_t(6 + i)] = static_cast<char>(static_cast<std::uint64_t>(day) >> (8 * i));
        std::ofstream out(folder / (HistoryArchive::dayText(Date::fromUnix(double(day))) + ".block"),
                          std::ios::binary | std::ios::trunc);
        out.write(copy.data(), static_cast<std::streamsize>(copy.size()));
    }
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// The highest resident memory since the last reset, as the kernel counts it.
double peakMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void turnFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the event loop, sleeping while nothing happens (the overload with a
// time limit never sleeps, and its turning would count as the sharer's).
void turnOnce() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Whether the sharer reads its watchers whatever they send (set before it
// is first made).
bool unboundedInbound = false;
// Items the sharer read from its watchers.
std::atomic<long long> itemsRead{0};

// The sharing machine: its live monitor with the day and the archive, and
// its sharing service listening on loopback.
struct Sharer {
    fs::path folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Monitor> monitor;
    std::shared_ptr<RemoteSharingService> sharing;
    std::uint16_t port = 0;
    std::size_t dayBytes = 0;

    Sharer() {
        char templ[] = "/tmp/tavrick-bench-sharer-XXXXXX";
        folder = ::mkdtemp(templ);
        const Date now = Date::now();
        writeDays(folder / "data" / "History", now, 420);
        settings = std::make_unique<SettingsStore>(folder / "Tavrick.conf");

        RemoteSharingService::Environment environment;
        environment.settings = settings.get();
        environment.keychain = std::make_shared<BenchKeychain>();
        environment.computerName = [] { return std::string("Sharer"); };
        environment.version = "1.0";
        environment.makeServer = [](const std::string& name, const std::string& code) {
            RemoteServer::Options options;
            options.name = name;
            options.code = code;
            options.port = std::nullopt;
            options.advertises = false;
            options.itemsRead = [](std::int64_t, std::int64_t items) { itemsRead += items; };
            if (unboundedInbound) {
                options.limits.inboundItems = 1 << 30;
                options.limits.inboundItemsPerSecond = 1e9;
                options.limits.inboundBytes = std::int64_t(1) << 40;
                options.limits.inboundBytesPerSecond = 1e12;
            }
            return std::make_unique<RemoteServer>(options);
        };
        sharing = std::make_shared<RemoteSharingService>(environment);

        Monitor::Environment monitoring;
        monitoring.settings = settings.get();
        monitoring.dataFolder = folder / "data";
        monitoring.sampler = [] { return std::make_unique<BenchSampler>(); };
        monitoring.threaded = false;
        monitoring.makeTimer = [] { return std::make_unique<StillTimer>(); };
        monitoring.connections = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
            co_return std::vector<NetTopProcess>{};
        };
        monitoring.upkeep = [](HistoryArchive&, std::int64_t, Date) {};
        monitoring.services.sharing = sharing;
        monitor = std::make_unique<Monitor>(true, std::move(monitoring));
        QCoro::waitFor(monitor->prepare());
        Day day = dayBefore(now);
        CulpritHistory culprits;
        culprits.restore(day.culprits, day.paths, now);
        dayBytes = HistoryStore::encode(day.minutes, culprits).size();
        monitor->loadDay(day.minutes, std::move(day.culprits), std::move(day.paths));
        monitor->apply(test::sampleReading(300, now));
        sharing->setMonitor(monitor.get());

        sharing->setSharing(true);
        while (!sharing->port()) turnOnce();
        port = *sharing->port();
    }

    ~Sharer() {
        sharing->shutdown();
        monitor.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

// Whether the sharer has been made, in whichever network namespace the main
// thread was in then.
bool sharerMade = false;

Sharer& sharer() {
    static Sharer made;
    sharerMade = true;
    return made;
}

// "host:port", an IPv6 host in brackets.
QString hostAndPort(const QString& host, std::uint16_t port) {
    return (host.contains(':') ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
}

// The hostile watcher, its lines counted as they come.
struct Attacker {
    QProcess process;
    std::map<std::string, int> counts;

    Attacker(std::uint16_t port, const char* mode, double seconds, QStringList extra = {},
             const char* code = sharerCode, const char* host = "127.0.0.1") {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                const std::string line = process.readLine().trimmed().toStdString();
                const auto space = line.rfind(' ');
                if (space != std::string::npos) counts[line.substr(0, space)] = std::atoi(line.c_str() + space + 1);
            }
        });
        process.start(QStringLiteral(TAVRICK_REMOTE_WATCH),
                      QStringList{hostAndPort(QString::fromLatin1(host), port), QString::fromLatin1(code),
                                  "--hostile", mode, "--seconds", QString::number(seconds)} +
                          extra);
    }
    ~Attacker() {
        process.kill();
        process.waitForFinished();
    }
    bool running() const { return process.state() != QProcess::NotRunning; }
};

// The lines of ours the sharer writes, at whatever level the rules let
// through (counted, not written anywhere).
std::atomic<long> linesWritten{0};

void countLine(QtMsgType, const QMessageLogContext& context, const QString&) {
    if (context.category && std::string_view(context.category).rfind("app.oskerval.", 0) == 0) ++linesWritten;
}

double systemSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds of every thread but the main one: the server's thread
// and the sharing service's. The main thread here also reads what the
// attackers print about each connection, which the sharer does not do.
// The whole process less the calling (main) thread, so that a thread that
// ended meanwhile still counts.
double offMainSeconds() {
    rusage main{};
    ::getrusage(RUSAGE_THREAD, &main);
    return cpuSeconds() - (double(main.ru_utime.tv_sec + main.ru_stime.tv_sec) +
                           double(main.ru_utime.tv_usec + main.ru_stime.tv_usec) / 1e6);
}

// What the sharer spends in a minute of an attack already under way: the
// whole process, its threads but the main one, and of the whole in the
// kernel (its side of each TCP connection among it).
struct Minute {
    double cpuSeconds = 0;
    double offMainSeconds = 0;
    double systemSeconds = 0;
    long lines = 0;
};

Minute aMinuteOf(double seconds = 60) {
    const double cpuBefore = cpuSeconds();
    const double offMainBefore = offMainSeconds();
    const double systemBefore = systemSeconds();
    const long linesBefore = linesWritten.load();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000)) turnFor(0.1);
    return Minute{cpuSeconds() - cpuBefore, offMainSeconds() - offMainBefore, systemSeconds() - systemBefore,
                  long(double(linesWritten.load() - linesBefore) * 60 / seconds)};
}

// One try of a genuine watcher, as the application makes it: true when it
// connected.
bool genuineTry(std::uint16_t port, const char* host = "127.0.0.1") {
    RemoteClient client(RemoteEndpoint::hostPort(host, port), sharerCode, 20);
    std::optional<bool> connected;
    QObject::connect(&client, &RemoteClient::stateChanged, [&](const RemoteClient::State& state) {
        if (state.kind == RemoteClient::State::Kind::connected) connected = true;
        else if (state.isFinal()) connected = false;
    });
    client.start();
    while (!connected) turnOnce();
    client.stop();
    return *connected;
}

// 127.0.0.`first` and the `count` - 1 after it, as texts that outlive the
// bench.
std::vector<const char*> loopbackAddresses(int first, int count) {
    static std::deque<std::string> texts;
    std::vector<const char*> addresses;
    for (int i = 0; i < count; ++i) {
        texts.push_back("127.0.0." + std::to_string(first + i));
        addresses.push_back(texts.back().c_str());
    }
    return addresses;
}

void BM_ChurnedWatcher(benchmark::State& state) {
    struct Churn {
        const char* mode;
        const char* opened;
        std::vector<const char*> from;
        const char* interval;
    };
    const Churn churns[] = {
        {"silent", "silent", {"127.0.0.1"}, "0.001"},
        {"silent", "silent", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "0.002"},
        {"hello-stalls", "stalled", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, "0.002"},
        // A timer of no length: the next as soon as the attacker's loop turns.
        {"silent", "silent", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "0.0001"},
        {"stalls", "stalled", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "0.0001"},
        {"hello-then-hangs-up", "hung up", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "0.0001"},
        // Many addresses, each past what one may have: more than are held
        // on their own, the rest held together.
        {"hello-then-hangs-up", "hung up", loopbackAddresses(2, 24), "0.0001"},
    };
    const Churn& churn = churns[state.range(0)];
    Sharer& machine = sharer();
    constexpr int tries = 10;
    int connected = 0;
    Minute minute;
    long opened = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Attacker>> attackers;
        for (const char* from : churn.from)
            attackers.push_back(std::make_unique<Attacker>(machine.port, churn.mode, 600,
                                                           QStringList{"--from", from, "--interval", churn.interval}));
        auto allOpened = [&](int atLeast) {
            return std::all_of(attackers.begin(), attackers.end(),
                               [&](const auto& a) { return a->counts[churn.opened] >= atLeast; });
        };
        while (!allOpened(50)) turnOnce();
        int openedBefore = 0;
        for (auto& a : attackers) openedBefore += a->counts[churn.opened];
        minute = aMinuteOf();
        for (auto& a : attackers) opened += a->counts[churn.opened];
        opened -= openedBefore;
        for (int i = 0; i < tries; ++i) {
            QElapsedTimer clock;
            clock.start();
            connected += genuineTry(machine.port) ? 1 : 0;
            // Tries 2.5 s apart: the address's own allowance refills meanwhile.
            if (clock.elapsed() < 2500) turnFor(double(2500 - clock.elapsed()) / 1000);
        }
    }
    state.counters["connected"] = connected;
    state.counters["tries"] = tries;
    state.counters["cpuSeconds"] = minute.cpuSeconds;
    state.counters["serverSeconds"] = minute.offMainSeconds;
    state.counters["serverShare"] = minute.offMainSeconds / 60;
    state.counters["systemSeconds"] = minute.systemSeconds;
    state.counters["linesPerMinute"] = double(minute.lines);
    state.counters["openedPerSecond"] = double(opened) / 60;
}

// One try as genuineTry, timed: seconds to connect, or none.
std::optional<double> timedTry(std::uint16_t port, const char* host) {
    QElapsedTimer clock;
    clock.start();
    if (!genuineTry(port, host)) return std::nullopt;
    return double(clock.nsecsElapsed()) / 1e9;
}

void BM_HandshakeCost(benchmark::State& state) {
    const bool withCode = state.range(0) == 0;
    constexpr int handshakes = 1500;
    constexpr double perSecond = 50;
    RemoteServer::Options options;
    options.name = "Sharer";
    options.code = sharerCode;
    options.advertises = false;
    // Nothing but the open lane in the way.
    options.limits.handshakesPerAddress = 1 << 20;
    options.limits.allHandshakes = 1 << 20;
    RemoteServer server(options);
    std::uint16_t port = 0;
    QObject::connect(&server, &RemoteServer::stateChanged, [&](const RemoteServer::State& s) {
        if (s.kind == RemoteServer::State::Kind::ready) port = s.port;
    });
    server.start();
    while (port == 0) turnOnce();
    double perHandshake = 0;
    for (auto _ : state) {
        Attacker attacker(port, "tries", 600,
                          {"--from", "127.0.3.1", "--addresses", "256", "--interval", QString::number(1 / perSecond)},
                          withCode ? sharerCode : "WXYZ-2345-6789");
        auto ended = [&] { return attacker.counts["handshake"] + attacker.counts["failed"] + attacker.counts["closed"]; };
        // Past the first few, whose key derivation and set-up are not a
        // handshake's.
        while (ended() < 20) turnOnce();
        const int before = ended();
        const double cpuBefore = offMainSeconds();
        while (ended() < before + handshakes) turnOnce();
        perHandshake = (offMainSeconds() - cpuBefore) / double(ended() - before);
        state.counters["closed"] = attacker.counts["closed"];
    }
    server.stop();
    const RemoteServer::Limits limits;
    const double rate = 1 / limits.openRefillSeconds;
    state.counters["cpuMsPerHandshake"] = perHandshake * 1000;
    state.counters["laneRate"] = rate;
    state.counters["laneShare"] = rate * perHandshake;
}

// An attack of strangers, from `from` onwards.
struct StrangerAttack {
    const char* mode;
    const char* code;
    const char* from;
    int addresses;
    const char* interval;
    bool provenBefore;
    // Attackers of their own, one per address (`from` onwards, IPv4).
    int processes = 1;
    // IPv6: each address in the next /64 rather than the next of one /64.
    bool acrossPrefixes = false;
};

// The address the sharer sees a genuine watcher dialling `host` come from,
// while it is connected; none when it did not connect.
std::optional<std::string> watcherSeenAs(Sharer& machine, const char* host) {
    RemoteClient client(RemoteEndpoint::hostPort(host, machine.port), sharerCode, 20);
    std::optional<bool> connected;
    QObject::connect(&client, &RemoteClient::stateChanged, [&](const RemoteClient::State& state) {
        if (state.kind == RemoteClient::State::Kind::connected) connected = true;
        else if (state.isFinal()) connected = false;
    });
    client.start();
    while (!connected) turnOnce();
    std::optional<std::string> seen;
    QElapsedTimer clock;
    clock.start();
    while (*connected && machine.sharing->watchers().empty() && clock.elapsed() < 10000) turnFor(0.05);
    if (*connected && !machine.sharing->watchers().empty()) seen = machine.sharing->watchers().back().address;
    client.stop();
    return seen;
}

// The genuine watcher (dialling `watcherHost`, seen by the sharer from
// `watcherSource`) tries six times, 2.5 s apart, under the attack, which
// dials `sharerHost`.
void underStrangers(benchmark::State& state, const StrangerAttack& attack, const char* sharerHost,
                    const char* watcherHost, const char* watcherSource) {
    Sharer& machine = sharer();
    constexpr int tries = 6;
    int connected = 0;
    double secondsIn = 0;
    Minute minute;
    // What became of the attackers' connections in that time, by kind.
    std::map<std::string, int> outcomes;
    for (auto _ : state) {
        // What the last attack left refills first.
        turnFor(10);
        if (attack.provenBefore) {
            std::optional<std::string> seen;
            while (!(seen = watcherSeenAs(machine, watcherHost))) turnFor(1);
            if (*seen != watcherSource) {
                state.SkipWithError(("the sharer saw the watcher from " + *seen + ", not " + watcherSource).c_str());
                return;
            }
        }
        std::vector<std::unique_ptr<Attacker>> attackers;
        for (int i = 0; i < attack.processes; ++i) {
            const QString from =
                i == 0 ? QString::fromLatin1(attack.from)
                       : QHostAddress(QHostAddress(QString::fromLatin1(attack.from)).toIPv4Address() + quint32(i))
                             .toString();
            QStringList extra{"--from", from, "--addresses", QString::number(attack.addresses), "--interval",
                              attack.interval};
            if (attack.acrossPrefixes) extra << "--across-prefixes";
            attackers.push_back(
                std::make_unique<Attacker>(machine.port, attack.mode, 600, extra, attack.code, sharerHost));
        }
        // Under way for as long as an address takes to come round again.
        turnFor(std::max(8.0, std::atof(attack.interval) * attack.addresses));
        auto allOutcomes = [&] {
            std::map<std::string, int> all;
            for (const auto& attacker : attackers)
                for (const auto& [kind, count] : attacker->counts) all[kind] += count;
            return all;
        };
        const auto outcomesBefore = allOutcomes();
        minute = aMinuteOf(30);
        outcomes = allOutcomes();
        for (const auto& [kind, count] : outcomesBefore) outcomes[kind] -= count;
        for (int i = 0; i < tries; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (auto seconds = timedTry(machine.port, watcherHost)) {
                ++connected;
                secondsIn += *seconds;
            }
            if (clock.elapsed() < 2500) turnFor(double(2500 - clock.elapsed()) / 1000);
        }
    }
    state.counters["connected"] = connected;
    state.counters["tries"] = tries;
    state.counters["secondsToConnect"] = connected > 0 ? secondsIn / connected : 0;
    state.counters["cpuSeconds"] = minute.cpuSeconds * 2;
    state.counters["serverSeconds"] = minute.offMainSeconds * 2;
    state.counters["linesPerMinute"] = double(minute.lines);
    // The attack as it went: its connections a second, by how they ended.
    const std::pair<const char*, const char*> kinds[] = {{"failed", "failedPerSecond"},
                                                         {"closed", "closedPerSecond"},
                                                         {"hung up", "hungUpPerSecond"},
                                                         {"stalled", "stalledPerSecond"},
                                                         {"handshake", "handshakesPerSecond"}};
    for (const auto& [kind, name] : kinds)
        if (outcomes[kind] > 0) state.counters[name] = double(outcomes[kind]) / 30;
}

void BM_Strangers(benchmark::State& state) {
    const StrangerAttack attacks[] = {
        {"hello-hangs-up", sharerCode, "127.0.1.1", 64, "0.125", false},
        {"hello-hangs-up", sharerCode, "127.0.1.1", 128, "0.0667", false},
        {"tries", "WXYZ-2345-6789", "127.0.1.1", 64, "0.125", false},
        {"tries", "WXYZ-2345-6789", "127.0.0.1", 1, "0.25", false},
        {"tries", "WXYZ-2345-6789", "127.0.0.1", 1, "0.25", true},
        {"hello-stalls", sharerCode, "127.0.1.1", 300, "0.0333", false},
        {"hello-stalls", sharerCode, "127.0.0.2", 1, "0.002", false, 4},
        {"hello-stalls", sharerCode, "127.0.0.1", 1, "0.25", true},
        {"hello-stalls", sharerCode, "127.0.0.1", 1, "0.0333", true},
        {"hello-then-hangs-up", sharerCode, "127.0.1.1", 64, "0.125", false},
    };
    underStrangers(state, attacks[state.range(0)], "127.0.0.1", "127.0.0.1", "127.0.0.1");
}

// The IPv6 rows' addresses, all on the namespace's loopback. The sharer
// listens on every address; attackers dial this one.
constexpr const char* sharerIPv6 = "fd00:77:1::100";
// The watcher dials its own address, which is then its source too.
constexpr const char* watcherIPv6 = "fd00:77:1::1";
// Another host of the watcher's /64, and one of another /64.
constexpr const char* neighbourIPv6 = "fd00:77:1::2";
constexpr const char* strangerIPv6 = "fd00:77:2::2";
// The first of 64 addresses each in a /64 of its own (fd00:77:100::1 up to
// fd00:77:100:3f::1), and of 64 in one /64 (fd00:77:3::1 up to ::40).
constexpr const char* spreadIPv6 = "fd00:77:100::1";
constexpr const char* packedIPv6 = "fd00:77:3::1";

// Enters a network namespace of the process's own (the main thread does;
// the sharer's threads, the watcher's and the attackers' processes all
// start from it later and live in it too), brings its loopback up and puts
// the addresses above on it; made once for the whole program. Empty, or why
// not.
std::string ipv6Prepared() {
    static const std::string failure = []() -> std::string {
        if (sharerMade) return "the sharer was made outside the namespace: run the IPv6 rows on their own";
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("no network namespace of our own (needs root): ") + std::strerror(errno);
        std::string commands = "link set lo up\n";
        commands += std::string("address add ") + sharerIPv6 + "/64 dev lo nodad\n";
        for (const char* address : {watcherIPv6, neighbourIPv6})
            commands += std::string("address add ") + address + "/128 dev lo nodad\n";
        commands += std::string("address add ") + strangerIPv6 + "/64 dev lo nodad\n";
        for (int i = 0; i < 64; ++i) {
            char spread[64], packed[64];
            std::snprintf(spread, sizeof spread, "fd00:77:100:%x::1", i);
            std::snprintf(packed, sizeof packed, "fd00:77:3::%x", i + 1);
            commands += std::string("address add ") + spread + "/128 dev lo nodad\n";
            commands += std::string("address add ") + packed + "/128 dev lo nodad\n";
        }
        FILE* ip = ::popen("ip -batch -", "w");
        if (!ip) return "cannot run the ip tool";
        const bool written = std::fwrite(commands.data(), 1, commands.size(), ip) == commands.size();
        if (::pclose(ip) != 0 || !written) return "the ip tool could not put the addresses on the loopback";
        return {};
    }();
    return failure;
}

// The source the kernel gives a connection to `host` (the route lookup a
// TCP connection makes too, without a packet sent).
std::string sourceFor(const char* host, std::uint16_t port) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host, &to.sin6_addr) != 1) return "no address";
    const int descriptor = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return "no socket";
    sockaddr_in6 from{};
    socklen_t length = sizeof from;
    char text[INET6_ADDRSTRLEN] = "no route";
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&from), &length) == 0)
        ::inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text);
    ::close(descriptor);
    return text;
}

void BM_StrangersOverIPv6(benchmark::State& state) {
    if (const std::string failure = ipv6Prepared(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const StrangerAttack attacks[] = {
        {"tries", "WXYZ-2345-6789", neighbourIPv6, 1, "0.25", false},
        {"tries", "WXYZ-2345-6789", neighbourIPv6, 1, "0.25", true},
        {"tries", "WXYZ-2345-6789", strangerIPv6, 1, "0.25", false},
        {"hello-hangs-up", sharerCode, spreadIPv6, 64, "0.125", false, 1, true},
        {"hello-hangs-up", sharerCode, packedIPv6, 64, "0.125", false},
    };
    if (const std::string source = sourceFor(watcherIPv6, sharer().port); source != watcherIPv6) {
        state.SkipWithError(("the watcher would come from " + source + ", not " + watcherIPv6).c_str());
        return;
    }
    underStrangers(state, attacks[state.range(0)], sharerIPv6, watcherIPv6, watcherIPv6);
}

void BM_FailingHandshakes(benchmark::State& state) {
    const char* curves[] = {"X25519", "secp384r1"};
    Sharer& machine = sharer();
    Minute minute;
    int failed = 0, turnedAway = 0;
    for (auto _ : state) {
        // The allowances of the last runs refill first.
        turnFor(10);
        Attacker attacker(machine.port, "reconnect", 600, {"--from", "127.0.0.6", "--curve", curves[state.range(0)]},
                          "WXYZ-2345-6789");
        while (attacker.counts["closed"] + attacker.counts["failed"] < 1) turnOnce();
        const int failedBefore = attacker.counts["failed"], closedBefore = attacker.counts["closed"];
        minute = aMinuteOf();
        failed = attacker.counts["failed"] - failedBefore;
        turnedAway = attacker.counts["closed"] - closedBefore;
    }
    state.counters["cpuSeconds"] = minute.cpuSeconds;
    state.counters["serverSeconds"] = minute.offMainSeconds;
    state.counters["systemSeconds"] = minute.systemSeconds;
    state.counters["linesPerMinute"] = double(minute.lines);
    state.counters["failed"] = failed;
    state.counters["turnedAway"] = turnedAway;
}

void BM_ReconnectingWatcher(benchmark::State& state) {
    Sharer& machine = sharer();
    double stall = 0;
    double cpu = 0;
    int handshakes = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        Attacker attacker(machine.port, "reconnect", 10);
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        qint64 longest = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 at = clock.elapsed();
            longest = std::max(longest, at - last);
            last = at;
        });
        beat.start(2);
        while (attacker.running()) turnOnce();
        beat.stop();
        // What the attack left queued on the interface thread.
        turnFor(2);
        stall = double(longest);
        cpu = cpuSeconds() - cpuBefore;
        handshakes = attacker.counts["handshake"];
    }
    state.counters["stallMs"] = stall;
    state.counters["cpuSeconds"] = cpu;
    state.counters["handshakes"] = handshakes;
    state.counters["dayMB"] = double(machine.dayBytes) / 1e6;
}

void BM_NeverReadingWatchers(benchmark::State& state) {
    Sharer& machine = sharer();
    double growth = 0;
    double after = 0;
    int letGo = 0;
    for (auto _ : state) {
        turnFor(2);
        const double before = residentMB();
        double highest = before;
        {
            Attacker first(machine.port, "never-reads", 45);
            Attacker second(machine.port, "never-reads", 45);
            QTimer sample;
            QObject::connect(&sample, &QTimer::timeout, [&] { highest = std::max(highest, residentMB()); });
            sample.start(250);
            while (first.running() || second.running()) turnOnce();
            letGo = first.counts["let go"] + second.counts["let go"];
        }
        turnFor(10);
        growth = highest - before;
        after = residentMB() - before;
    }
    state.counters["rssGrowthMB"] = growth;
    state.counters["rssAfterMB"] = after;
    state.counters["letGo"] = letGo;
    state.counters["slicesSent"] = double(machine.sharing->counts().slicesSent);
}

// One answer to the largest request for minutes, cut and encoded as the
// sharer does: what it holds at its highest, in resident memory.
void BM_LargestMinutesAnswer(benchmark::State& state) {
    Sharer& machine = sharer();
    const Date now = Date::now();
    double peak = 0;
    std::size_t frameBytes = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const double before = residentMB();
        resetPeak();
        HistorySlice slice = machine.monitor->archive()->slice(now.adding(-3000 * 3599.0), now, 3599, "UTC");
        const double cut = peakMB() - before;
        events = slice.events.size();
        resetPeak();
        const Bytes frame = RemoteWire::encode(RemoteMessage::history(1, std::move(slice)));
        state.counters["encodeMB"] = peakMB() - before;
        peak = cut;
        frameBytes = frame.size();
    }
    state.counters["frameMB"] = double(frameBytes) / 1e6;
    state.counters["events"] = double(events);
    state.counters["cutMB"] = peak;
}

// The day a new watcher gets, encoded as the sharer does once a minute at
// most: the frame's size and the memory it takes at its highest.
void BM_DayEncoding(benchmark::State& state) {
    Sharer& machine = sharer();
    double peak = 0;
    std::size_t frameBytes = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const double before = residentMB();
        resetPeak();
        const std::string day = HistoryStore::encode(machine.monitor->history().minutes(), machine.monitor->culprits());
        const double text = peakMB() - before;
        const Bytes frame = RemoteWire::encode(RemoteMessage::day(Bytes(day.begin(), day.end())));
        peak = peakMB() - before;
        state.counters["textMB"] = text;
        frameBytes = frame.size();
    }
    state.counters["frameMB"] = double(frameBytes) / 1e6;
    state.counters["peakMB"] = peak;
}

} // namespace

void BM_DemandStream(benchmark::State& state) {
    unboundedInbound = state.range(0) == 0;
    Sharer& machine = sharer();
    constexpr double seconds = 30;
    Minute minute;
    int batches = 0;
    long long read = 0;
    for (auto _ : state) {
        Attacker attacker(machine.port, "demands", 600, {"--from", "127.0.0.7"});
        while (attacker.counts["sent"] < 8) turnOnce();
        const int before = attacker.counts["sent"];
        const long long readBefore = itemsRead.load();
        minute = aMinuteOf(seconds);
        batches = attacker.counts["sent"] - before;
        read = itemsRead.load() - readBefore;
    }
    state.counters["cpuSeconds"] = minute.cpuSeconds * 60 / seconds;
    state.counters["serverShare"] = minute.offMainSeconds / seconds;
    state.counters["readPerSecond"] = double(read) / seconds;
    state.counters["sentPerSecond"] = double(batches) * 512 / seconds;
}

// The last day of minutes, asked `times` times one after another by a
// genuine watcher: the seconds from asking to each answer.
std::vector<double> dayLookBacks(std::uint16_t port, int times) {
    RemoteClient client(RemoteEndpoint::hostPort("127.0.0.1", port), sharerCode, 20);
    std::optional<bool> connected;
    std::optional<std::int64_t> answered;
    QObject::connect(&client, &RemoteClient::stateChanged, [&](const RemoteClient::State& state) {
        if (state.kind == RemoteClient::State::Kind::connected) connected = true;
        else if (state.isFinal()) connected = false;
    });
    QObject::connect(&client, &RemoteClient::messageReceived, [&](const RemoteMessage& message) {
        if (const auto* history = message.as<RemoteMessage::History>()) answered = history->id;
    });
    client.start();
    while (!connected) turnOnce();
    std::vector<double> took;
    if (!*connected) return took;
    for (std::int64_t id = 1; id <= times; ++id) {
        const Date now = Date::now();
        QElapsedTimer clock;
        clock.start();
        client.request(RemoteHistoryRequest{id, now.adding(-86400), now, 60, std::nullopt});
        while (answered != id && clock.elapsed() < 60000) turnOnce();
        took.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    client.stop();
    return took;
}

void BM_LookBackUnderPeer(benchmark::State& state) {
    Sharer& machine = sharer();
    std::vector<double> took;
    int peerAnswers = 0;
    for (auto _ : state) {
        std::unique_ptr<Attacker> peer;
        if (state.range(0) == 1) {
            peer = std::make_unique<Attacker>(
                machine.port, "look-backs", 600,
                QStringList{"--from", "127.0.1.1", "--addresses", "4", "--connections", "15"});
            // Every connection in and asking.
            while (peer->counts["handshake"] < 15 || peer->counts["answered"] < 15) turnOnce();
        }
        const int before = peer ? peer->counts["answered"] : 0;
        took = dayLookBacks(machine.port, 10);
        if (peer) peerAnswers = peer->counts["answered"] - before;
    }
    double sum = 0, longest = 0;
    for (double seconds : took) {
        sum += seconds;
        longest = std::max(longest, seconds);
    }
    state.counters["answers"] = double(took.size());
    state.counters["meanSeconds"] = took.empty() ? 0 : sum / double(took.size());
    state.counters["longestSeconds"] = longest;
    state.counters["peerAnswers"] = peerAnswers;
}

BENCHMARK(BM_DemandStream)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LookBackUnderPeer)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DayEncoding)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargestMinutesAnswer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReconnectingWatcher)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_NeverReadingWatchers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ChurnedWatcher)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HandshakeCost)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Strangers)->DenseRange(0, 9)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FailingHandshakes)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StrangersOverIPv6)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // What the application writes at its default level only (its own
    // rules; QT_LOGGING_RULES still wins, to measure another default).
    QLoggingCategory::setFilterRules(QStringLiteral("app.oskerval.*.debug=false"));
    qInstallMessageHandler(countLine);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
