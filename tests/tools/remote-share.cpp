// Shares this machine's live readings and culprit minutes over the remote
// link, as a sharing Tavrick does, for trying the link by hand:
//   remote-share --code CODE [--port P] [--name NAME] [--no-advertise] [--seconds N]
// Readings go out every 2 s (trimmed), culprit minutes when a minute closes;
// each new watcher gets a hello and the latest reading. History requests are
// answered without a slice: this tool keeps no archive. Prints the port it
// listens on and what watchers do; stops after N seconds when given.
//
//   remote-share --code CODE --hostile MODE [--seconds N]
// plays a paired sharer that turns hostile instead (see HostileSharer.h),
// on a free loopback port.

#include "HostileSharer.h"

#include "History/Culprits/CulpritRanking.h"
#include "Readings/Processes/ProcessSampler.h"
#include "Readings/SystemSampler.h"
#include "Remote/ComputerName.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteServer.h"
#include "Remote/RemoteWire.h"
#include "Support/Clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

using namespace tavrick;

namespace {

int usage() {
    std::cerr << "usage: remote-share --code CODE [--port P] [--name NAME] [--no-advertise] [--seconds N]\n"
                 "       remote-share --code CODE --hostile MODE [--seconds N]\n";
    return 2;
}

} // namespace

// Reads the options, then either leaves the event loop to a hostile sharer or joins the samplers
// to a RemoteServer through signals and two timers. The signal handlers capture locals by
// reference, so each local they use must be declared before the server or timer whose handler uses
// it: destruction runs in reverse order.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string code, name;
    std::optional<std::uint16_t> port = RemoteWire::port;
    bool advertises = true;
    std::optional<std::string> hostile;
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop never
        // reads a value as an option. An option that comes last has no value and gives nullopt.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--code") {
            auto v = value();
            if (!v) return usage();
            code = *v;
        } else if (argument == "--port") {
            auto v = value();
            if (!v) return usage();
            long p = std::strtol(v->c_str(), nullptr, 10);
            if (p < 0 || p > 65535) return usage();
            // Port 0 is passed on as no port, which differs from leaving the option out: that
            // keeps RemoteWire::port.
            port = p == 0 ? std::nullopt : std::optional<std::uint16_t>(std::uint16_t(p));
        } else if (argument == "--name") {
            auto v = value();
            if (!v) return usage();
            name = *v;
        } else if (argument == "--no-advertise") {
            advertises = false;
        } else if (argument == "--hostile") {
            auto v = value();
            if (!v || !test::HostileSharer::knows(*v)) return usage();
            hostile = *v;
        } else if (argument == "--seconds") {
            auto v = value();
            if (!v) return usage();
            seconds = std::strtod(v->c_str(), nullptr);
        } else {
            return usage();
        }
    }
    if (code.empty()) return usage();
    // Set before the hostile branch so that the limit holds in both modes. 2.5 becomes 2500 ms;
    // zero or less sets no limit.
    if (seconds > 0) QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [] { QCoreApplication::exit(0); });
    if (hostile) {
        test::HostileSharer sharer(code, *hostile);
        if (!sharer.isListening()) {
            std::cerr << "remote-share: " << sharer.errorString().toStdString() << std::endl;
            return 1;
        }
        std::cout << "Sharing \"Hostile\" on port " << sharer.serverPort() << std::endl;
        return app.exec();
    }
    const FileSystemRoot root = FileSystemRoot::fromEnvironment();
    if (name.empty()) name = RemoteWire::computerName(root);

    SystemSampler sampler(root);
    ProcessSampler processes(root);
    // Read at every tick, whatever the watchers demand.
    const SampleParts base{SampleParts::cpu, SampleParts::gpu, SampleParts::power, SampleParts::memory,
                           SampleParts::network, SampleParts::disks, SampleParts::battery};
    // The last demand of each watcher, by watcher id.
    std::map<std::int64_t, SampleParts> demands;
    // The last reading before trimming, kept for watchers that join between ticks; empty until the
    // first tick.
    std::optional<SystemReading> latest;

    RemoteHello hello;
    hello.name = name;
    hello.facts = sampler.facts();
    hello.version = TAVRICK_VERSION;
    hello.wire = RemoteWire::version;
    hello.features = std::vector<std::string>(RemoteWire::features.begin(), RemoteWire::features.end());

    RemoteServer server(name, code, port, advertises);
    QObject::connect(&server, &RemoteServer::stateChanged, [&](const RemoteServer::State& state) {
        if (state.kind == RemoteServer::State::Kind::ready) {
            std::cout << "Sharing \"" << name << "\" on port " << state.port << std::endl;
        } else if (state.kind == RemoteServer::State::Kind::failed) {
            std::cerr << "remote-share: " << state.message << std::endl;
            QCoreApplication::exit(1);
        }
    });
    QObject::connect(&server, &RemoteServer::watchersChanged, [&](const std::vector<RemoteServer::Watcher>& watchers) {
        // Forget the demands of watchers that have left, or every later tick would go on reading
        // their parts.
        std::erase_if(demands, [&](const auto& entry) {
            return std::none_of(watchers.begin(), watchers.end(), [&](const auto& w) { return w.id == entry.first; });
        });
        std::cout << "Watchers:";
        for (const auto& watcher : watchers) std::cout << " " << watcher.id << "@" << watcher.address;
        std::cout << std::endl;
    });
    // The hello goes out ahead of any reading sent here. A watcher that is ready before the first
    // tick gets the hello alone.
    QObject::connect(&server, &RemoteServer::watcherReady, [&](std::int64_t id) {
        server.send(RemoteMessage::hello(hello), id);
        if (latest) server.send(RemoteMessage::reading(RemoteWire::trimmed(*latest)), id);
    });
    QObject::connect(&server, &RemoteServer::historyRequested, [&](std::int64_t id, const RemoteHistoryRequest& request) {
        std::cout << "Watcher " << id << " asked for history " << request.id << std::endl;
        // The answer carries the request's own id, with nullopt in place of a slice.
        server.send(RemoteMessage::history(request.id, std::nullopt), id);
    });
    QObject::connect(&server, &RemoteServer::demanded, [&](std::int64_t id, SampleParts parts) {
        // A new demand replaces the watcher's earlier one; the two are not merged.
        demands[id] = parts;
        std::cout << "Watcher " << id << " demands parts " << parts.rawValue() << std::endl;
    });

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Start again from the base each time, so a part is no longer read once no watcher demands
        // it. One reading covers the demands of all watchers together.
        SampleParts parts = base;
        for (const auto& [id, demanded] : demands) parts.formUnion(demanded);
        latest = sampler.read(parts);
        server.send(RemoteMessage::reading(RemoteWire::trimmed(*latest)));
    });

    double lastProcessRead = 0;
    std::optional<double> currentMinute;
    QTimer minutes;
    QObject::connect(&minutes, &QTimer::timeout, [&] {
        Date now = Date::now();
        // Start of the current minute, in seconds: 125.4 gives 120.
        double minute = std::floor(now.sinceReferenceDate / 60) * 60;
        if (currentMinute && minute == *currentMinute) return;
        double monotonic = bootTimeSeconds();
        // The interval comes from bootTimeSeconds, not from the date above, so setting the wall
        // clock does not distort it. It is 0 on the first read, which has no earlier one to
        // measure from.
        auto reading = processes.read(lastProcessRead > 0 ? monotonic - lastProcessRead : 0, std::nullopt);
        bool first = !currentMinute;
        // Both marks move on before the result is checked, so a failed read gives up its minute
        // instead of being tried again a second later.
        lastProcessRead = monotonic;
        currentMinute = minute;
        if (first || !reading) return;  // the first read only sets the baseline
        auto apps = CulpritRanking::apps(reading->processes);
        // The minute that has just closed: a first read at 100 s and the next at 120 s give an
        // interval of 20 s, and culprits dated 60.
        auto culprits = CulpritRanking::rank(*reading, apps, Date{minute - 60});
        server.send(RemoteMessage::culprits(culprits, CulpritRanking::paths(apps, culprits)));
    });

    // Started only after the handlers are connected, so that they see its first state change.
    server.start();
    tick.start(2000);
    // Checking each second notices a new minute soon after it begins; the other calls return
    // early.
    minutes.start(1000);
    int status = app.exec();
    bool stopped = false;
    // The end of the stop is reported through the callback, and app.exec has already returned, so
    // events are processed here until the flag is set. After 50 rounds the program exits anyway,
    // with the loop's status.
    server.stop([&] { stopped = true; });
    for (int i = 0; i < 50 && !stopped; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return status;
}
