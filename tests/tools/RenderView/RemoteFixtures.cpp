/*
 * Makes up what a watched machine might send and plays it into real links, so that their views can
 * be drawn without a network. The reading, hello and history builders compute plain values from
 * their arguments, so the same date gives the same data. WatchedRig sets up a WatchedMacs list
 * around a manual clock; its add() stores a record, looks up the link and hands it to bring().
 * There the order counts: the hello, the connection, the history and reading, and last the state
 * the link should end in.
 */
#include "RemoteFixtures.h"

#include "FixtureNumbers.h"

#include "App/Monitor/Monitor.h"
#include "Remote/RemoteMessage.h"
#include "Remote/RemoteWire.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick::fixtures {

RemoteHello helloOf(const std::string& name, const std::string& product, bool history) {
    RemoteHello hello;
    hello.name = name;
    // An empty product leaves productName unset instead of setting it to an empty string, which
    // lets callers draw a machine that names no product.
    if (!product.empty()) hello.facts.productName = product;
    hello.facts.chip = "AMD Ryzen 9 7950X";
    hello.facts.osVersion = "Fedora Linux 41";
    hello.facts.memory = 64 * GiB;
    hello.facts.logicalCores = 32;
    hello.facts.tiers = {{CoreTier::performance, 16}};
    hello.version = "1.0";
    // The current wire version makes this hello acceptable; bring() raises it by one to play an
    // incompatible machine.
    hello.wire = RemoteWire::version;
    hello.features = history ? std::vector<std::string>{"history", "demand"} : std::vector<std::string>{"demand"};
    return hello;
}

// The parts are optionals, so each is given a value before its fields are set through the arrow,
// which is undefined on an empty one. The battery and the fans stay unset, as on a desktop that
// reports neither.
SystemReading remoteReading(Date date) {
    SystemReading r;
    r.date = date;
    r.cpu = CPUReading{};
    r.cpu->user = 0.52;
    r.cpu->system = 0.14;
    r.cpu->uptime = 12 * 86400 + 5 * 3600;
    r.gpu = GPUReading{};
    r.gpu->utilization = 0.37;
    r.memory = MemoryReading{};
    r.memory->total = 64 * GiB;
    r.memory->used = 41 * GiB;
    r.memory->pressure = MemoryPressure::warning;
    r.sensors = SensorsReading{};
    r.sensors->groups = {{SensorGroup::cpu, 83.5, 71, 16}, {SensorGroup::gpu, 66, 60, 2}};
    r.sensors->thermalPressure = ThermalPressure::nominal;
    r.power = PowerReading{};
    r.power->system = 212.4;
    InterfaceReading eth;
    eth.id = "enp5s0";
    eth.isLinked = true;
    eth.isPrimary = true;
    eth.receivedPerSecond = 3'400'000;
    eth.sentPerSecond = 210'000;
    r.network = NetworkReading{};
    r.network->interfaces = {eth};
    DiskReading disk;
    disk.readBytesPerSecond = 12'000'000;
    disk.writeBytesPerSecond = 4'100'000;
    r.disks = std::vector<DiskReading>{disk};
    VolumeReading root;
    root.url = "file:///";
    root.name = "fedora";
    root.total = 2'000'000'000'000;
    root.available = 730'000'000'000;
    // Copies available, so it has to come after the line that sets it.
    root.free = root.available;
    root.isRoot = true;
    r.volumes = std::vector<VolumeReading>{root};
    ProcessesReading processes;
    const char* names[] = {"rustc", "firefox", "code", "postgres", "pipewire", "gnome-shell", "Xwayland", "tracker-miner"};
    // CPU and memory both fall with i, so sorting by either gives the same order: CPU runs from
    // 1.6 down to 1.6 / 8 = 0.2, memory from 2.4 billion bytes down to 300 million.
    for (int i = 0; i < 8; ++i) {
        ProcessUsage p;
        p.pid = 1200 + i * 37;
        p.name = names[i];
        p.path = std::string("/usr/bin/") + names[i];
        p.cpu = 1.6 / (i + 1);
        p.memory = static_cast<std::uint64_t>((8 - i)) * 300'000'000ull;
        p.threads = 4 + i;
        p.uid = 1000;
        p.isExact = true;
        processes.processes.push_back(p);
    }
    // The totals are set apart from the list: 412 processes are counted while 8 are listed, so a
    // view that counts the rows shows a different number.
    processes.count = 412;
    processes.threads = 2310;
    r.processes = processes;
    return r;
}

SystemReading hostileReading(Date date, int processCount) {
    SystemReading r;
    r.date = date;
    r.cpu = CPUReading{};
    r.cpu->user = nan;
    r.cpu->system = inf;
    r.cpu->uptime = -inf;
    ClusterReading cluster;
    cluster.name = "P\u202Emoc.live\u0007";
    cluster.cores = 8;
    cluster.usage = nan;
    cluster.deliveredMHz = inf;
    cluster.maxMHz = nan;
    r.cpu->clusters = {cluster};
    r.gpu = GPUReading{};
    r.gpu->utilization = -inf;
    r.memory = MemoryReading{};
    // A total of zero with the largest possible use: a share worked out as used / total would
    // divide by zero, and total - used would wrap around.
    r.memory->total = 0;
    r.memory->used = std::numeric_limits<std::uint64_t>::max();
    r.sensors = SensorsReading{};
    // The second group is finite but huge, so a check for NaN and infinity alone lets it through.
    r.sensors->groups = {{SensorGroup::cpu, nan, inf, 3}, {SensorGroup::other, 1e300, -1e300, 1}};
    FanReading fan;
    fan.id = 0;
    fan.rpm = nan;
    r.sensors->fans = {fan};
    r.power = PowerReading{};
    r.power->system = -inf;
    r.battery = BatteryReading{};
    r.battery->adapterInputWatts = nan;
    InterfaceReading eth;
    eth.id = "eth0\u202E\n\t<b>bold</b>";
    eth.isLinked = true;
    eth.receivedPerSecond = nan;
    eth.sentPerSecond = -inf;
    r.network = NetworkReading{};
    r.network->interfaces = {eth};
    DiskReading disk;
    disk.readBytesPerSecond = inf;
    disk.writeBytesPerSecond = nan;
    r.disks = std::vector<DiskReading>{disk};
    VolumeReading volume;
    volume.name = "\u202Ediv\x01x" + std::string(3000, 'W');
    volume.total = 0;
    volume.available = -5;
    volume.isRoot = true;
    r.volumes = std::vector<VolumeReading>{volume};
    ProcessesReading processes;
    // A negative count is raised to zero first: cast to size_t it would become enormous and
    // reserve would throw. The loop then does not run, and the list stays empty.
    processes.processes.reserve(static_cast<std::size_t>(std::max(processCount, 0)));
    for (int i = 0; i < processCount; ++i) {
        ProcessUsage p;
        // Every seventh process gets 4242, so pids cannot serve as unique keys: i = 0, 7 and 14
        // share it, while i = 1 gets 3.
        p.pid = i % 7 == 0 ? 4242 : i + 2;  // duplicates too
        // The fields cycle with different periods, so bad values meet in changing combinations.
        // For i = 3 the name is empty, the path is set, the CPU is 1e12 and the threads are -3.
        switch (i % 5) {
        case 0: p.name = "evil\u202Eexe.txt"; break;
        case 1: p.name = "bell\a\r\nline\x1b[31m"; break;
        case 2: p.name = "\u2066isolate\u2069\u200F" + std::string(400, 'x'); break;
        case 3: p.name = ""; break;
        default: p.name = "worker-" + std::to_string(i); break;
        }
        p.path = i % 3 == 0 ? std::optional<std::string>("/tmp/\u202E/../x") : std::nullopt;
        // One in four is NaN, which compares false with every number, so a sort by plain < has no
        // consistent order to work with.
        p.cpu = i % 4 == 0 ? nan : (i % 4 == 1 ? inf : (i % 4 == 2 ? -1.0 : 1e12));
        p.memory = static_cast<std::uint64_t>(i) * 1'000'003ull;
        p.diskReadPerSecond = i % 2 ? nan : inf;
        p.gpu = i % 2 ? -inf : nan;
        p.watts = nan;
        p.threads = i % 2 ? -3 : std::numeric_limits<std::int64_t>::max();
        p.uid = static_cast<std::uint32_t>(i);
        processes.processes.push_back(std::move(p));
    }
    processes.count = -1;
    processes.threads = std::numeric_limits<std::int64_t>::min();
    r.processes = std::move(processes);
    return r;
}

SystemReading emptyReading(Date date) {
    SystemReading r;
    r.date = date;
    return r;
}

// Each series has 1440 points, oldest first, a minute apart; the newest lies 60 seconds before
// end, not at it.
std::map<Metric, std::vector<HistoryPoint>> dayOfSeries(Date end) {
    std::map<Metric, std::vector<HistoryPoint>> series;
    // scale is the top of the range and not a factor: with 0.55 and 0.1, a wave of 0.5 gives 0.1 +
    // 0.45 × 0.5 = 0.325. The seed shifts the phases, so the series differ from each other but not
    // from run to run.
    const auto shape = [&](int seed, double scale, double floor) {
        std::vector<HistoryPoint> points;
        for (int minute = 1440; minute > 0; --minute) {
            const double t = minute / 1440.0;
            const double wave = 0.5 + 0.5 * std::sin(t * 6.283 * 3 + seed) * std::cos(t * 17 + seed * 0.7);
            points.push_back({end.adding(-60.0 * minute), floor + (scale - floor) * std::clamp(wave, 0.0, 1.0)});
        }
        return points;
    };
    series[Metric::cpuUser()] = shape(1, 0.55, 0.1);
    series[Metric::cpuSystem()] = shape(2, 0.15, 0.02);
    series[Metric::gpu()] = shape(3, 0.7, 0.05);
    series[Metric::memoryPressure()] = shape(4, 0.6, 0.3);
    series[Metric::networkIn()] = shape(5, 4e6, 1e5);
    series[Metric::networkOut()] = shape(6, 5e5, 1e4);
    series[Metric::diskRead()] = shape(7, 40e6, 1e6);
    series[Metric::diskWrite()] = shape(8, 15e6, 1e6);
    series[Metric::temperature(SensorGroup::cpu)] = shape(9, 88, 45);
    series[Metric::systemPower()] = shape(10, 260, 60);
    return series;
}

WatchedRig::WatchedRig(Date now) {
    clock = std::make_shared<ManualClock>(1000.0, now);
    WatchedMacs::Environment environment;
    environment.keychain = keychain;
    environment.link.delays = std::make_shared<NeverDelays>();
    environment.link.clock = clock;
    // Captures a copy of the shared pointer and not the rig itself, so each link's monitor runs on
    // the rig's clock and keeps it alive.
    environment.link.makeMonitor = [clock = clock] {
        Monitor::Environment monitor;
        monitor.clock = clock;
        return std::make_unique<Monitor>(false, monitor);
    };
    environment.computerName = [] { return std::string("This One"); };
    list = std::make_unique<WatchedMacs>(std::move(environment));
    list->start();
}

// Members are destroyed in reverse order of declaration, so the list goes before the rig lets go
// of the keychain and the clock.
WatchedRig::~WatchedRig() = default;

// Plays the events a real connection would bring. For offlineHeard with a hello and a reading that
// is: hello, connected, a day of history, the reading, then a failure with no answer.
void WatchedRig::bring(WatchedMacLink& link, WatchedState state, const std::optional<RemoteHello>& hello,
                       const std::optional<SystemReading>& reading) {
    using Kind = RemoteClient::State::Kind;
    using Failure = RemoteClient::Failure;
    if (hello) link.handleMessage(RemoteMessage::hello(*hello));
    // A reading takes the link through connected even if it is to end elsewhere, since a machine
    // can be heard only while connected.
    if (state == WatchedState::connected || reading) link.handleState(RemoteClient::State::of(Kind::connected));
    if (reading) {
        // The history stops a minute before the reading's own date, so the reading follows it as
        // the newest value.
        link.monitor().loadDay(dayOfSeries(reading->date), {}, {});
        link.handleMessage(RemoteMessage::reading(*reading));
        // Then straight into its monitor as it came: the views must stand
        // what the link would have cut.
        link.monitor().apply(*reading);
    }
    switch (state) {
    case WatchedState::connected: break;
    case WatchedState::connecting: link.handleState(RemoteClient::State::of(Kind::connecting)); break;
    case WatchedState::refused: link.handleState(RemoteClient::State::of(Kind::refused)); break;
    // Both offline states take the same step; what sets them apart is whether the caller passed a
    // reading above.
    case WatchedState::offline:
    case WatchedState::offlineHeard:
        link.handleState(RemoteClient::State::failed(Failure::of(Failure::Kind::noAnswer)));
        break;
    case WatchedState::incompatible: {
        // Sent after any hello from the top of the function, so the mismatched version is the last
        // thing the link hears.
        RemoteHello other = hello.value_or(helloOf("Other", ""));
        other.wire = RemoteWire::version + 1;
        other.version = "3.0";
        link.handleMessage(RemoteMessage::hello(other));
        break;
    }
    }
}

// Returns null when the list turns the record down or has no link under its id. Otherwise the
// pointer is borrowed from the list and must not be deleted by the caller.
WatchedMacLink* WatchedRig::add(const std::string& name, WatchedState state, const std::optional<RemoteHello>& hello,
                                const std::optional<SystemReading>& reading) {
    WatchedMac record = WatchedMac::typed("192.0.2.7");
    record.name = name;
    // The keychain answers at once: the machine is added now.
    if (!list->add(record, "ABCD-EFGH-JKMN")) return nullptr;
    WatchedMacLink* link = list->mac(record.id);
    if (!link) return nullptr;
    bring(*link, state, hello, reading);
    return link;
}

} // namespace tavrick::fixtures
