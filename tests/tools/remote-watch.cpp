// Watches a sharing machine over the remote link and prints each message it
// receives as one JSON line:
//   remote-watch HOST[:PORT] CODE [--seconds N] [--demand PARTS] [--history SECONDS] [--timeout S]
//   remote-watch --service NAME CODE [--seconds N] ...
//   remote-watch --browse [--seconds N]
//   remote-watch HOST:PORT CODE --hostile MODE [--from ADDRESS [--addresses N [--across-prefixes]]]
//                [--connections N] [--interval S] [--curve NAME] [--seconds N]
// States go to standard error. --demand asks for the parts (a raw value) at
// each tick; --history asks for the last SECONDS of history once connected;
// --timeout gives the link S seconds to come up (20 by default, as the
// application does; a test on a loaded machine gives it more).
// --browse prints the names sharing machines publish nearby, one JSON array
// per change. Exits after N seconds (default: when the link ends), with
// status 1 when the link failed or was refused.
// --hostile plays a watcher that turns on the sharer instead (see
// HostileWatcher.h), from ADDRESS when given (from N addresses in turn,
// ADDRESS the first: an IPv6 one's next addresses are in its /64, or with
// --across-prefixes each in the next /64), until stopped or N seconds.

#include "HostileWatcher.h"

#include "Remote/RemoteBrowser.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteEndpoint.h"
#include "Remote/RemoteWire.h"
#include "Support/Json.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace tavrick;

namespace {

int usage() {
    std::cerr << "usage: remote-watch HOST[:PORT] CODE [--seconds N] [--demand PARTS] [--history SECONDS] "
                 "[--timeout S]\n"
                 "       remote-watch --service NAME CODE [--seconds N]\n"
                 "       remote-watch --browse [--seconds N]\n"
                 "       remote-watch HOST:PORT CODE --hostile MODE [--from ADDRESS [--addresses N [--across-prefixes]]] "
                 "[--connections N] [--interval S] [--curve NAME] [--seconds N]\n";
    return 2;
}

std::string describe(const RemoteClient::State& state) {
    using Kind = RemoteClient::State::Kind;
    using Failure = RemoteClient::Failure::Kind;
    switch (state.kind) {
    case Kind::connecting: return "connecting";
    case Kind::connected: return "connected";
    case Kind::refused: return "refused";
    case Kind::failed: break;
    }
    switch (state.failure.kind) {
    case Failure::noAnswer: return "failed: noAnswer";
    case Failure::notTavrick: return "failed: notTavrick";
    case Failure::closed: return "failed: closed";
    case Failure::notSharing: return "failed: notSharing";
    case Failure::unreachable: return "failed: unreachable";
    case Failure::notFound: return "failed: notFound";
    case Failure::other: break;
    }
    return "failed: " + state.failure.description;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> positional;
    std::optional<std::string> service;
    bool browse = false;
    bool acrossPrefixes = false;
    double seconds = 0;
    double timeout = 20;
    std::optional<std::int64_t> demand;
    double history = 0;
    std::optional<std::string> hostile, from, curve;
    double interval = 0;
    int addresses = 1;
    int connections = 1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--seconds" || argument == "--demand" || argument == "--history" || argument == "--service" ||
            argument == "--timeout" || argument == "--hostile" || argument == "--from" || argument == "--interval" ||
            argument == "--curve" || argument == "--addresses" || argument == "--connections") {
            auto v = value();
            if (!v) return usage();
            if (argument == "--seconds") seconds = std::strtod(v->c_str(), nullptr);
            else if (argument == "--demand") demand = std::strtoll(v->c_str(), nullptr, 10);
            else if (argument == "--history") history = std::strtod(v->c_str(), nullptr);
            else if (argument == "--timeout") timeout = std::strtod(v->c_str(), nullptr);
            else if (argument == "--hostile") hostile = *v;
            else if (argument == "--from") from = *v;
            else if (argument == "--interval") interval = std::strtod(v->c_str(), nullptr);
            else if (argument == "--curve") curve = *v;
            else if (argument == "--addresses") addresses = std::atoi(v->c_str());
            else if (argument == "--connections") connections = std::atoi(v->c_str());
            else service = *v;
        } else if (argument == "--browse") {
            browse = true;
        } else if (argument == "--across-prefixes") {
            acrossPrefixes = true;
        } else {
            positional.push_back(argument);
        }
    }
    if (seconds > 0) QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [] { QCoreApplication::exit(0); });

    if (browse) {
        if (!positional.empty()) return usage();
        RemoteBrowser browser;
        QObject::connect(&browser, &RemoteBrowser::namesChanged, [](const std::vector<std::string>& names) {
            std::cout << json::write(Json(names)) << std::endl;
        });
        browser.start();
        return app.exec();
    }

    std::optional<RemoteEndpoint> endpoint;
    std::string code;
    if (service && positional.size() == 1) {
        endpoint = RemoteWire::endpoint(service, std::nullopt);
        code = positional[0];
    } else if (!service && positional.size() == 2) {
        endpoint = RemoteWire::endpoint(std::nullopt, positional[0]);
        code = positional[1];
    }
    if (!endpoint) return usage();

    if (hostile) {
        if (endpoint->kind != RemoteEndpoint::Kind::hostPort || !test::HostileWatcher::knows(*hostile)) return usage();
        test::HostileWatcher watcher({endpoint->host, endpoint->port, code, *hostile, from, interval, curve,
                                     std::max(1, addresses), std::max(1, connections), acrossPrefixes});
        watcher.start();
        return app.exec();
    }

    RemoteClient client(*endpoint, code, timeout);
    int status = 0;
    QObject::connect(&client, &RemoteClient::stateChanged, [&](const RemoteClient::State& state) {
        std::cerr << "remote-watch: " << describe(state) << std::endl;
        if (state.kind == RemoteClient::State::Kind::connected) {
            if (demand) client.demand(SampleParts(*demand));
            if (history > 0) {
                Date now = Date::now();
                client.request(RemoteHistoryRequest{1, now.adding(-history), now, 60, std::nullopt});
            }
        }
        if (state.isFinal()) {
            status = 1;
            if (seconds <= 0) QCoreApplication::exit(1);
        }
    });
    QObject::connect(&client, &RemoteClient::messageReceived, [](const RemoteMessage& message) {
        try {
            // The client hands on a day decoded, without its bytes: what it
            // kept is counted instead.
            if (const auto* day = message.as<RemoteMessage::Day>(); day && day->content) {
                Json counts = Json::object();
                counts["series"] = day->content->minutes.size();
                counts["culprits"] = day->content->culprits.size();
                counts["paths"] = day->content->paths.size();
                std::cout << json::write(Json{{"day", counts}}) << std::endl;
                return;
            }
            std::cout << json::write(message.toJson()) << std::endl;
        } catch (const std::exception& error) {
            std::cerr << "remote-watch: " << error.what() << std::endl;
        }
    });
    client.start();
    int exitStatus = app.exec();
    client.stop();
    return exitStatus != 0 ? exitStatus : status;
}
