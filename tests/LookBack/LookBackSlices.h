#pragma once

// Slices for the look-back pages' tests and pictures: the flows of a busy
// week, and a week of absurd numbers and names from outside.

#include "../Connections/PlaceFixtures.h"
#include "../TestSupport.h"

#include "History/HistorySlice.h"
#include "History/Network/ConnectionFlow.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrick::test {

struct FlowApp {
    const char* name;
    const char* path;
    const char* domain;
};

inline constexpr std::array<FlowApp, 12> flowApps = {{
    {"Firefox", "/usr/lib/firefox/firefox", "cdn.mozilla.net"},
    {"Thunderbird", "/usr/lib/thunderbird/thunderbird", "imap.mail.example.com"},
    {"Syncthing", "/usr/bin/syncthing", "relays.syncthing.net"},
    {"Steam", "/usr/games/steam", "content.steampowered.com"},
    {"Spotify", "/usr/share/spotify/spotify", "audio-ak.spotifycdn.com"},
    {"Signal", "/opt/Signal/signal-desktop", "chat.signal.org"},
    {"Dropbox", "/usr/bin/dropbox", "block.dropbox.com"},
    {"apt", "/usr/bin/apt", "deb.debian.org"},
    {"ssh", "/usr/bin/ssh", "build.example.org"},
    {"git", "/usr/bin/git", "github.com"},
    {"Slack", "/usr/lib/slack/slack", "edge.slack.com"},
    {"Zoom", "/opt/zoom/zoom", "zoom.us"},
}};

// Numbers no sane reading holds, in turn: not numbers, infinite, past any
// range, negative, a 64-bit counter that wrapped, the smallest denormal.
inline constexpr std::array<double, 9> absurdNumbers = {nan,    inf, -inf, 1e300, -1e300, -5, 18446744073709551615.0,
                                                        5e-324, -0.0};

// Names from outside: control characters and escape sequences, hundreds of
// characters, text that turns right to left, markup, nothing at all.
inline const std::array<std::string, 7>& hostileNames() {
    static const std::array<std::string, 7> names = {
        std::string("evil\x1b[31m\x07name\n\tend"),
        std::string(300, 'W'),
        std::string("\u202Egnp.exe\u202C invoice"),
        std::string("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u0645\u0631\u062D\u0628\u0627"),
        std::string("<b>bold</b> <img src=x onerror=alert(1)> &amp;"),
        std::string(""),
        std::string("\xE2\x80\x8B\xE2\x80\x8B \t "),
    };
    return names;
}

// The executables of the apps of `spanFlows`.
inline std::map<std::string, std::string> spanFlowPaths() {
    std::map<std::string, std::string> paths;
    for (const FlowApp& app : flowApps) paths[app.name] = app.path;
    return paths;
}

// What a dozen apps moved with servers over a span: most of them in the
// connections map's fixture cities, most with a host name, a few to this
// machine's own networks and to an address no database places; merged and
// busiest first, as a slice holds them.
inline std::vector<ConnectionFlow> spanFlows() {
    std::vector<ConnectionFlow> flows;
    const std::size_t cities = fixtureCities().size();
    for (int i = 0; i < 160; ++i) {
        const FlowApp& app = flowApps[static_cast<std::size_t>(i) % flowApps.size()];
        const std::size_t city = (static_cast<std::size_t>(i) * 7 + static_cast<std::size_t>(i) / cities) % cities;
        ConnectionFlow flow;
        flow.app = app.name;
        flow.address = i % 23 == 5 ? cityAddress6(i) : cityAddress(city, i);
        if (i % 17 != 5) flow.port = static_cast<std::uint16_t>(i % 3 == 0 ? 443 : (i % 3 == 1 ? 993 : 22000));
        if (i % 4 != 3) flow.host = "s" + std::to_string(i) + "." + app.domain;
        flow.bytesIn = i % 29 == 11 ? 0 : 6e9 / (1 + i * 0.7);
        flow.bytesOut = i % 4 == 1 ? flow.bytesIn * 1.4 : flow.bytesIn * 0.12 + 2'000;
        flows.push_back(std::move(flow));
    }
    flows.push_back({"Syncthing", "192.168.1.31", 22000, std::nullopt, 3.1e8, 2.7e8});
    flows.push_back({"Steam", "127.0.0.1", 27060, std::string("localhost"), 4e6, 4e6});
    flows.push_back({"Spotify", "90.0.0.1", 4070, std::nullopt, 8e6, 2e5});
    return ConnectionFlow::adding(flows, HistorySlice::connectionsKept);
}

// A slice over the span that holds what no sane archive should: numbers that
// are not numbers, infinite, absurdly large or negative, counters that
// wrapped, and names from outside, in every kind of series, busiest app,
// event and connection.
inline std::shared_ptr<HistorySlice> hostileSlice(Date start, Date end) {
    auto slice = std::make_shared<HistorySlice>();
    slice->start = start;
    slice->end = end;
    slice->step = HistorySlice::stepFor(end.secondsSince(start));
    const auto& names = hostileNames();
    const auto& absurd = absurdNumbers;
    struct Series {
        Metric metric;
        double usual;
    };
    const std::vector<Series> series = {
        {Metric::cpuUser(), 0.3},
        {Metric::cpuSystem(), 0.1},
        {Metric::cluster(names[0]), 0.4},
        {Metric::cluster(names[1]), 0.2},
        {Metric::cluster(names[2]), 0.6},
        {Metric::clusterFrequency(names[0]), 2400},
        {Metric::clusterFrequency(names[1]), 1800},
        {Metric::gpu(), 0.2},
        {Metric::gpuPower(), 4},
        {Metric::anePower(), 0.5},
        {Metric::memoryPressure(), 0.3},
        {Metric::memoryUsed(), 6e9},
        {Metric::swapUsed(), 1e8},
        {Metric::networkIn(), 2e6},
        {Metric::networkOut(), 3e5},
        {Metric::diskRead(), 1e7},
        {Metric::diskWrite(), 4e6},
        {Metric::temperature(SensorGroup::cpu), 55},
        {Metric::temperature(SensorGroup::other), 40},
        {Metric::fan(0), 1800},
        {Metric::fan(9'223'372'036'854'775'807), 1200},
        {Metric::systemPower(), 20},
        {Metric::cpuPower(), 8},
        {Metric::batteryCharge(), 0.7},
        {Metric::batteryPower(), -12},
        {Metric::batteryHealth(), 0.9},
        {Metric::batteryCapacity(), 4300},
        {Metric::batteryCycles(), 300},
        {Metric::accessoryCharge(names[4], "Left"), 0.8},
        {Metric::accessoryCharge(names[3], "Case"), 0.5},
        {Metric::accessoryCharge(names[1], names[0]), 0.3},
        {Metric::routerLatency(), 0.003},
        {Metric::internetLatency(), 0.025},
        {Metric::routerLoss(), 0.01},
        {Metric::internetLoss(), 0.02},
    };
    int i = 0;
    for (Date bucket = start; bucket < end; bucket = bucket.adding(slice->step), ++i) {
        const Date middle = bucket.adding(slice->step / 2);
        int seed = 0;
        for (const Series& s : series) {
            // Every third point absurd, the others ordinary, so that each
            // chart has both to draw.
            const std::size_t turn = static_cast<std::size_t>(i / 3 + seed++) % absurd.size();
            const double value = i % 3 == 0 ? absurd[turn] : s.usual * (1 + 0.3 * ((i * 7 + seed) % 5));
            slice->values[s.metric].push_back({middle, value});
            slice->maxima[s.metric].push_back({middle, i % 3 == 1 ? absurd[(turn + 4) % absurd.size()] : value * 1.5});
        }
        MinuteCulprits apps(bucket);
        for (std::size_t n = 0; n < names.size(); ++n) {
            const double value = absurd[(n + static_cast<std::size_t>(i)) % absurd.size()];
            for (CulpritKind kind : allCulpritKinds) apps[kind].push_back({names[n], value});
        }
        for (CulpritKind kind : allCulpritKinds) apps[kind].push_back({"Browser", 1e6});
        slice->culprits.emplace_back(bucket, static_cast<std::int64_t>(slice->step / 60), apps);
    }
    for (std::size_t n = 0; n < names.size(); ++n) slice->paths[names[n]] = names[(n + 1) % names.size()];
    slice->paths["Browser"] = "/usr/bin/../../proc/self/exe\n";

    using Kind = HistoryEvent::Kind;
    const double spacing = end.secondsSince(start) / 24;
    for (int e = 0; e < 22; ++e) {
        const Date at = start.adding(spacing * (e + 1));
        const std::string& name = names[static_cast<std::size_t>(e) % names.size()];
        const double value = absurd[static_cast<std::size_t>(e) % absurd.size()];
        switch (e % 8) {
        case 0:
            slice->events.emplace_back(at, Kind::appLaunched, name, names[1]);
            break;
        case 1:
            slice->events.emplace_back(at, Kind::slept, name, std::nullopt, value);
            break;
        case 2:
            slice->events.emplace_back(at, Kind::wifiChanged, name);
            break;
        case 3:
            slice->events.emplace_back(at, Kind::thermal, std::nullopt, std::nullopt, value);
            break;
        case 4:
            slice->events.emplace_back(at, Kind::speedTest, std::nullopt, std::nullopt, value, value);
            break;
        case 5:
            slice->events.emplace_back(at, Kind::publicAddressChanged, name, name);
            break;
        case 6:
            slice->events.emplace_back(at, Kind::alert, name, name, value);
            break;
        default:
            slice->events.emplace_back(at, Kind::appQuit, name);
            break;
        }
    }

    // Connections with names and numbers from outside, among ordinary ones.
    for (std::size_t n = 0; n < 40; ++n) {
        ConnectionFlow flow;
        flow.app = n % 3 == 0 ? names[n % names.size()] : "Browser";
        flow.address = n % 5 == 1 ? names[(n + 2) % names.size()] : cityAddress(n % 60, static_cast<int>(n));
        if (n % 4 != 0) flow.port = static_cast<std::uint16_t>(n % 2 ? 65535 : 0);
        if (n % 3 != 1) flow.host = n % 2 ? names[(n + 1) % names.size()] : std::string(253, 'h');
        flow.bytesIn = n % 2 ? absurd[n % absurd.size()] : 5e5 * static_cast<double>(n + 1);
        flow.bytesOut = n % 3 ? absurd[(n + 3) % absurd.size()] : 1e4;
        slice->connections.push_back(std::move(flow));
    }
    return slice;
}

} // namespace tavrick::test
