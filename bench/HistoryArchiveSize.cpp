// Size of the block file of a realistic day, and the time to write and read
// it back.
//
// The machine: a desktop workstation that runs all day (1440 minutes of
// every series), with
// - a 32-thread hybrid CPU in two clusters ("P", "E"), usage and delivered
//   frequency per cluster (the per-core series are summed into these and are
//   not archived), user and system time;
// - a GPU, memory used, memory pressure, swap;
// - four network interfaces and six disks, summed into in/out and
//   read/write rates, with long idle stretches and bursts;
// - package, core, GPU and system power from the energy counters;
// - five temperature groups and six fans;
// - twelve mounted volumes (available and total each);
// - two wireless accessories (a mouse, and a headset with two parts);
// - router and internet latency every 10 s and their loss;
// - the five busiest apps of each kind every minute, 400 events, and 30
//   connection flows in each minute of the working hours.
// Each minute value is the mean and maximum of 60 one-second samples drawn
// from a model of the quantity: a daily activity profile, slow drifts,
// bursts (a build, a download, a video call) and sensor noise, so the
// minute deltas are as noisy as a real machine's.
//
// Reported counters: `points` (minute values stored, each a mean and a
// maximum), `bytes` (the whole block file), `valueBytes` (the compressed
// minutes and hours sections, which carry the values), `bytesPerPoint`
// (valueBytes / points) and `filePerPoint` (bytes / points, flows and events
// included). Aim: below 1 byte per stored point.
//
// Measured (60 series, 86,400 points; the same figures in every build, the
// output being deterministic):
//   busy day:  minutes+hours 171.6 kB, 1.99 bytes per point (0.99 per stored
//              number); whole file 343.0 kB, 3.97 bytes per point
//   quiet day: 149.1 kB, 1.73 bytes per point; whole file 320.9 kB
// Steady series (volumes, swap, accessories, idle fans, loss) cost 0.12-0.3
// bytes per point; temperatures about 1; CPU and cluster usage 1.1-1.9;
// cluster frequency, network and disk rates 2-3.3; power, whose quantum
// (1 mW) is far finer than its second-to-second swing, 2.9-3.9. Most of a
// noisy series' cost is the maximum's distance from the mean, which is as
// random as the samples. The connection flows (30 a minute for 15 hours)
// are as large as all the values together.

#include "History/Format/HistoryBlock.h"
#include "History/HistoryDay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tavrick;

constexpr double gib = 1073741824.0;

struct Model {
    Metric metric;
    // The quantity at a second of the day, given a random source.
    std::function<double(int second, std::mt19937_64&)> sample;
    // Samples per minute (60, or 6 for the pings).
    int perMinute = 60;
};

double activity(int second) {
    const double hour = second / 3600.0;
    if (hour < 7.5 || hour >= 23.5) return 0.05; // idle at night, still on
    if (hour >= 12.5 && hour < 13.25) return 0.2; // lunch
    return 1.0;
}

// A process that wanders slowly: an AR(1) walk, one state per model.
struct Walk {
    double value;
    double pull;
    double step;
    double target;
    double next(std::mt19937_64& random) {
        std::normal_distribution<double> noise(0, step);
        value += pull * (target - value) + noise(random);
        return value;
    }
};

// `quiet`: the same machine on a calm day: two builds, two downloads, and
// sensors a third as noisy.
HistoryDay realisticDay(bool quiet) {
    std::mt19937_64 random(20250307);
    const double noise = quiet ? 0.3 : 1.0;
    HistoryDay day(Date::fromUnix(1741305600));

    // Bursts: a build of 5-20 minutes now and then in working hours.
    std::vector<bool> busy(86400, false);
    for (int burst = 0; burst < (quiet ? 2 : 14); ++burst) {
        const int startAt = 8 * 3600 + static_cast<int>(random() % (14 * 3600));
        const int length = 300 + static_cast<int>(random() % 900);
        for (int s = startAt; s < std::min(86400, startAt + length); ++s) busy[s] = true;
    }
    std::vector<bool> download(86400, false);
    for (int burst = 0; burst < (quiet ? 2 : 8); ++burst) {
        const int startAt = static_cast<int>(random() % 86400);
        for (int s = startAt; s < std::min(86400, startAt + 60 + static_cast<int>(random() % 600)); ++s) download[s] = true;
    }

    auto uniform = [](std::mt19937_64& r, double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); };
    auto gauss = [noise](std::mt19937_64& r, double sd) { return std::normal_distribution<double>(0, sd * noise)(r); };
    auto cpuLoad = [&](int s, std::mt19937_64& r) {
        double load = 0.03 + 0.12 * activity(s) + (busy[s] ? 0.8 : 0) + std::abs(gauss(r, 0.04 * activity(s) + 0.01));
        return std::clamp(load, 0.0, 1.0);
    };

    auto memory = std::make_shared<Walk>(Walk{12 * gib, 0.0005, 4e6 * noise, 12 * gib});
    auto swap = std::make_shared<Walk>(Walk{512 * 1048576.0, 0.0, 0, 0});
    auto pressure = std::make_shared<Walk>(Walk{0.25, 0.001, 0.001 * noise, 0.25});
    auto roomTemperature = std::make_shared<Walk>(Walk{0, 0.0005, 0.02 * noise, 0});

    std::vector<Model> models = {
        {Metric::cpuUser(), [&](int s, auto& r) { return 0.7 * cpuLoad(s, r); }},
        {Metric::cpuSystem(), [&](int s, auto& r) { return std::clamp(0.2 * cpuLoad(s, r) + std::abs(gauss(r, 0.005)), 0.0, 1.0); }},
        {Metric::cluster("P"), [&](int s, auto& r) { return cpuLoad(s, r); }},
        {Metric::cluster("E"), [&](int s, auto& r) { return std::clamp(0.5 * cpuLoad(s, r) + std::abs(gauss(r, 0.02)), 0.0, 1.0); }},
        {Metric::clusterFrequency("P"), [&](int s, auto& r) { return std::round((800 + 4400 * std::sqrt(cpuLoad(s, r))) / 100) * 100; }},
        {Metric::clusterFrequency("E"), [&](int s, auto& r) { return std::round((800 + 3000 * std::sqrt(cpuLoad(s, r))) / 100) * 100; }},
        {Metric::gpu(), [&](int s, auto& r) { return std::clamp(0.02 + 0.05 * activity(s) + (s / 3600 == 16 ? 0.3 : 0) + std::abs(gauss(r, 0.01)), 0.0, 1.0); }},
        {Metric::memoryPressure(), [=](int, auto& r) { return std::clamp(pressure->next(r), 0.0, 1.0); }},
        {Metric::memoryUsed(), [=, &busy](int s, auto& r) { return memory->next(r) + (busy[s] ? 6 * gib : 0); }},
        {Metric::swapUsed(), [=](int, auto&) { return swap->value; }},
        {Metric::networkIn(), [&](int s, auto& r) { return (download[s] ? uniform(r, 2e6, 12e6) : 0) + activity(s) * std::exp(gauss(r, 1.5)) * 3000; }},
        {Metric::networkOut(), [&](int s, auto& r) { return activity(s) * std::exp(gauss(r, 1.5)) * 800; }},
        {Metric::diskRead(), [&](int s, auto& r) { return (busy[s] ? uniform(r, 0, 80e6) : 0) + (uniform(r, 0, 1) < 0.1 ? uniform(r, 0, 2e6) : 0); }},
        {Metric::diskWrite(), [&](int s, auto& r) { return (busy[s] ? uniform(r, 0, 40e6) : 0) + (s % 5 == 0 ? uniform(r, 0, 400e3) : 0); }},
        {Metric::cpuPower(), [&](int s, auto& r) { return 4 + 60 * cpuLoad(s, r) + gauss(r, 0.4); }},
        {Metric::socPower(), [&](int s, auto& r) { return 9 + 70 * cpuLoad(s, r) + gauss(r, 0.5); }},
        {Metric::gpuPower(), [&](int s, auto& r) { return 12 + 20 * activity(s) * 0.1 + (s / 3600 == 16 ? 60 : 0) + gauss(r, 0.3); }},
        {Metric::systemPower(), [&](int s, auto& r) { return 60 + 90 * cpuLoad(s, r) + gauss(r, 1.0); }},
    };
    const SensorGroup groups[] = {SensorGroup::cpu, SensorGroup::gpu, SensorGroup::memory, SensorGroup::storage,
                                  SensorGroup::other};
    for (int g = 0; g < 5; ++g) {
        models.push_back({Metric::temperature(groups[g]), [&, g](int s, auto& r) {
                              const double base = 35 + 5 * g + roomTemperature->next(r);
                              return base + (g == 0 ? 45 * cpuLoad(s, r) : 8 * activity(s)) + gauss(r, 0.4);
                          }});
    }
    for (int f = 0; f < 6; ++f) {
        models.push_back({Metric::fan(f), [&, f](int s, auto& r) {
                              if (f >= 4) return 0.0; // two headers without fans
                              return std::round(600 + 150 * f + 1400 * cpuLoad(s, r) * (f == 0)) + gauss(r, 6);
                          }});
    }
    const char* volumes[] = {"/", "/home", "/boot", "/boot/efi", "/var", "/srv/data1", "/srv/data2", "/srv/data3",
                             "/srv/data4", "/mnt/backup", "/media/usb", "/var/lib/containers"};
    for (int v = 0; v < 12; ++v) {
        const double total = (v < 5 ? 256.0 : 4000.0) * gib * (1 + 0.1 * v);
        auto used = std::make_shared<double>(total * 0.4);
        models.push_back({Metric::volumeTotal(volumes[v]), [=](int, auto&) { return total; }});
        models.push_back({Metric::volumeAvailable(volumes[v]), [=, &busy](int s, auto& r) {
                              // Logs and caches grow a little; builds write and clean up.
                              if (v == 1 || v == 4) *used += std::abs(gauss(r, 2000));
                              if (v == 1 && busy[s]) *used += 40000;
                              if (v == 9 && s >= 2 * 3600 && s < 3 * 3600) *used += 3e6; // the nightly backup
                              return total - *used;
                          }});
    }
    models.push_back({Metric::accessoryCharge("Mouse", "Main"), [](int s, auto&) { return 0.82 - s * 1e-6; }});
    models.push_back({Metric::accessoryCharge("Headset", "Left"), [](int s, auto&) { return 0.64 - s * 2e-6; }});
    models.push_back({Metric::accessoryCharge("Headset", "Right"), [](int s, auto&) { return 0.66 - s * 2e-6; }});
    models.push_back({Metric::routerLatency(), [&](int, auto& r) { return 0.0008 + std::abs(gauss(r, 0.0003)); }, 6});
    models.push_back({Metric::internetLatency(), [&](int, auto& r) { return 0.012 + std::abs(gauss(r, 0.004)); }, 6});
    models.push_back({Metric::routerLoss(), [&](int, auto& r) { return uniform(r, 0, 1) < 0.002 ? 1.0 : 0.0; }, 6});
    models.push_back({Metric::internetLoss(), [&](int, auto& r) { return uniform(r, 0, 1) < 0.005 ? 1.0 : 0.0; }, 6});

    for (auto& model : models) {
        auto& series = day.values[model.metric];
        for (int minute = 0; minute < 1440; ++minute) {
            double sum = 0;
            double max = -INFINITY;
            for (int k = 0; k < model.perMinute; ++k) {
                const double v = model.sample(minute * 60 + k * (60 / model.perMinute), random);
                sum += v;
                max = std::max(max, v);
            }
            series[minute] = MinuteValue{sum / model.perMinute, max};
        }
    }

    // The busiest apps: a pool of 40 apps, five per kind each minute.
    std::vector<std::string> apps;
    for (const char* name : {"firefox", "code", "gnome-shell", "Xwayland", "pipewire", "cc1plus", "ld", "ninja",
                             "python3", "thunderbird", "slack", "spotify", "signal-desktop", "docker", "containerd",
                             "postgres", "rsync", "baloo_file", "tracker-miner", "systemd-journald"})
        apps.emplace_back(name);
    for (int i = 0; i < 20; ++i) apps.push_back("worker-" + std::to_string(i));
    for (int minute = 0; minute < 1440; ++minute) {
        MinuteCulprits culprits(day.dateOfMinute(minute));
        const double scale[] = {2.0, 2 * gib, 5.0, 2e6, 1e5};
        int k = 0;
        for (CulpritKind kind : allCulpritKinds) {
            for (int i = 0; i < 5; ++i) {
                const auto& name = apps[(random() % 8 + static_cast<unsigned>(i) * 3 + static_cast<unsigned>(k)) % apps.size()];
                culprits[kind].push_back({name, scale[k] * std::exp(-i) * uniform(random, 0.5, 1)});
            }
            ++k;
        }
        day.culprits[minute] = culprits;
    }
    for (const auto& app : apps) day.paths[app] = "/usr/bin/" + app;

    // Events: app launches and quits, process starts, network and thermal.
    for (int i = 0; i < 400; ++i) {
        const auto kind = static_cast<HistoryEvent::Kind>(1 + random() % 18);
        HistoryEvent event(day.start.adding(uniform(random, 0, 86400)), kind, apps[random() % apps.size()]);
        if (random() % 3 == 0) event.pid = static_cast<std::int32_t>(1000 + random() % 60000);
        if (random() % 5 == 0) event.value = uniform(random, 0, 100);
        day.events.push_back(event);
    }
    day.events = sortedUniqueEvents(std::move(day.events));

    // Connections in the working hours: 30 flows a minute over 200 peers.
    for (int minute = 8 * 60; minute < 23 * 60; ++minute) {
        std::vector<ConnectionFlow> flows;
        for (int i = 0; i < 30; ++i) {
            const unsigned peer = static_cast<unsigned>(random() % 200);
            ConnectionFlow flow;
            flow.app = apps[peer % 12];
            flow.address = "203.0." + std::to_string(peer / 100) + "." + std::to_string(peer % 250);
            flow.port = peer % 4 == 0 ? 80 : 443;
            if (peer % 3 != 0) flow.host = "host" + std::to_string(peer) + ".example.net";
            flow.bytesIn = std::round(std::exp(uniform(random, 5, 14)));
            flow.bytesOut = std::round(std::exp(uniform(random, 4, 10)));
            flows.push_back(flow);
        }
        day.connections[minute] = ConnectionFlow::adding(flows, 40);
    }
    return day;
}

const HistoryDay& theDay(bool quiet = false) {
    static const HistoryDay busy = realisticDay(false);
    static const HistoryDay calm = realisticDay(true);
    return quiet ? calm : busy;
}

void reportSizes(benchmark::State& state, const Bytes& block, const HistoryDay& day) {
    double points = 0;
    for (const auto& [metric, series] : day.values) points += static_cast<double>(series.size());
    const auto header = HistoryBlock::readHeader(block);
    double values = 0;
    for (const auto& entry : header.directory) {
        const auto section = HistoryBlock::sectionFromRaw(entry.section);
        if (section == HistoryBlock::Section::minutes || section == HistoryBlock::Section::hours)
            values += entry.compressedSize;
        state.counters["section" + std::to_string(entry.section) + "Bytes"] = entry.compressedSize;
        state.counters["section" + std::to_string(entry.section) + "Raw"] = entry.rawSize;
    }
    state.counters["series"] = static_cast<double>(day.values.size());
    state.counters["points"] = points;
    state.counters["bytes"] = static_cast<double>(block.size());
    state.counters["valueBytes"] = values;
    state.counters["bytesPerPoint"] = values / points;
    state.counters["filePerPoint"] = static_cast<double>(block.size()) / points;
}

// Argument 0: the busy day; 1: the quiet day.
void BM_EncodeRealisticDay(benchmark::State& state) {
    const HistoryDay& day = theDay(state.range(0) == 1);
    Bytes block;
    for (auto _ : state) {
        block = HistoryBlock::encode(day);
        benchmark::DoNotOptimize(block.data());
    }
    reportSizes(state, block, day);
}
BENCHMARK(BM_EncodeRealisticDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeRealisticDay(benchmark::State& state) {
    const Bytes block = HistoryBlock::encode(theDay());
    const std::set<HistoryBlock::Section> all(HistoryBlock::allSections.begin(), HistoryBlock::allSections.end());
    for (auto _ : state) {
        auto contents = HistoryBlock::decode(block, all);
        benchmark::DoNotOptimize(contents.day);
    }
}
BENCHMARK(BM_DecodeRealisticDay)->Unit(benchmark::kMillisecond);

void BM_DecodeHoursOnly(benchmark::State& state) {
    const Bytes block = HistoryBlock::encode(theDay());
    for (auto _ : state) {
        auto contents = HistoryBlock::decode(block, {HistoryBlock::Section::hours});
        benchmark::DoNotOptimize(contents.hours);
    }
}
BENCHMARK(BM_DecodeHoursOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
