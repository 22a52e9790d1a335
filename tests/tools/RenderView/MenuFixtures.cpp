/*
 * Builds two made-up machines for the menu pictures, one busy and one full of bad values, and
 * keeps the monitors, settings and configurations built from them. The reading functions depend on
 * the step alone, so a step gives the same values on each run. menuMonitor feeds 150 of these
 * readings into a Monitor on first use and hands out that same object afterwards. The settings and
 * configurations are also made once and shared by reference, so a change made through one picture
 * is visible to the pictures drawn after it.
 */
#include "MenuFixtures.h"

#include "FixtureNumbers.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

namespace tavrick::render {

namespace {

using fixtures::GiB;
using fixtures::inf;
using fixtures::nan;
// Step 0 of both machines falls on this fixed moment and later steps follow one second apart, so
// no clock is read.
constexpr Date start{813600000};

// Marks each interface as linked and primary. The hostile reading calls this twice and so has two
// primary interfaces at once.
InterfaceReading menuInterface(const char* id, double in, double out) {
    InterfaceReading reading;
    reading.id = id;
    reading.kind = InterfaceKind::physical;
    reading.isLinked = true;
    reading.isPrimary = true;
    reading.receivedPerSecond = in;
    reading.sentPerSecond = out;
    return reading;
}

SensorGroupReading group(SensorGroup which, double maximum) {
    SensorGroupReading reading;
    reading.group = which;
    reading.maximum = maximum;
    // A maximum of 62.4 gives an average of 58.4. With NaN the average is NaN too.
    reading.average = maximum - 4;
    reading.sensors = 3;
    return reading;
}

} // namespace

SystemReading menuReading(int step) {
    const double t = step;
    SystemReading r(start.adding(t), 1);
    r.cpu = CPUReading{};
    // The wave runs from 0.10 to 0.46 and each 23rd step adds a spike of 0.3. The peak of 0.76
    // plus at most 0.11 of system time stays below 1.
    r.cpu->user = 0.28 + 0.18 * std::sin(t / 6) + (step % 23 == 0 ? 0.3 : 0);
    r.cpu->system = 0.07 + 0.04 * std::cos(t / 4);
    ClusterReading performance;
    performance.name = "P";
    performance.tier = CoreTier::performance;
    performance.cores = 4;
    performance.usage = 0.5;
    performance.deliveredMHz = 3200;
    ClusterReading efficiency;
    efficiency.name = "E";
    efficiency.tier = CoreTier::efficiency;
    efficiency.cores = 4;
    efficiency.usage = 0.1;
    efficiency.requestedMHz = 2000;
    r.cpu->clusters = {performance, efficiency};
    r.cpu->load = {2.1, 1.8, 1.5};
    r.cpu->uptime = 273600;
    r.gpu = GPUReading{};
    r.gpu->utilization = 0.42;
    r.gpu->mhz = 1398;
    r.gpu->maxMHz = 1600;
    r.memory = MemoryReading{};
    r.memory->total = 16 * GiB;
    r.memory->app = 7 * GiB;
    // Multiplying before dividing gives 2.5 GiB; 5 / 2 * GiB would round down to 2 GiB first.
    r.memory->wired = 5 * GiB / 2;
    r.memory->compressed = 3 * GiB / 2;
    // 7 + 2.5 + 1.5 makes 11 GiB used out of 16.
    r.memory->used = r.memory->app + r.memory->wired + r.memory->compressed;
    r.memory->pressure = MemoryPressure::warning;
    r.memory->available = 0.34;
    r.power = PowerReading{};
    r.power->system = 14.2;
    r.power->soc = 6.1;
    r.power->cpu = 3.4;
    r.power->gpu = 1.2;
    r.sensors = SensorsReading{};
    r.sensors->groups = {group(SensorGroup::cpu, 62.4), group(SensorGroup::gpu, 55), group(SensorGroup::storage, 41)};
    FanReading fan;
    fan.rpm = 2400;
    fan.minimum = 1200;
    fan.maximum = 6000;
    r.sensors->fans = {fan};
    r.battery = BatteryReading{};
    r.battery->charge = 0.85;
    r.battery->isCharging = true;
    r.battery->externalPower = true;
    DiskReading disk;
    disk.id = "nvme0n1";
    disk.readBytesPerSecond = 1.2e6;
    r.disks = std::vector<DiskReading>{disk};
    VolumeReading root;
    root.url = "file:///";
    root.name = "System";
    root.total = 500'000'000'000;
    // Available exceeds free by 20 GB, which is the purgeable part.
    root.available = 120'000'000'000;
    root.free = 100'000'000'000;
    root.isRoot = true;
    r.volumes = std::vector<VolumeReading>{root};
    r.network = NetworkReading{};
    // Step 0 receives 1.24e6 plus the 2e6 spike, 3.24e6 in all. Both wave depths are below 1, so
    // neither rate turns negative.
    r.network->interfaces = {menuInterface("eth0", 1.24e6 * (1 + 0.6 * std::sin(t / 5)) + (step % 17 == 0 ? 2e6 : 0),
                                           86200 * (1 + 0.8 * std::cos(t / 7)))};
    return r;
}

SystemReading hostileMenuReading(int step) {
    SystemReading r(start.adding(step), 1);
    r.cpu = CPUReading{};
    // The bad values alternate: step 0 has 7.5 and -2, while step 149, the last one menuMonitor
    // applies, has NaN and -infinity.
    r.cpu->user = step % 2 ? nan : 7.5;
    r.cpu->system = step % 3 ? -inf : -2;
    ClusterReading broken;
    broken.name = "X";
    broken.cores = -4;
    broken.usage = nan;
    broken.deliveredMHz = inf;
    ClusterReading huge;
    huge.name = "Y";
    // Adding any other positive core count to this one overflows a signed 64-bit sum.
    huge.cores = std::numeric_limits<std::int64_t>::max();
    huge.usage = 1e300;
    huge.requestedMHz = 1e12;
    r.cpu->clusters = {broken, huge};
    r.gpu = GPUReading{};
    r.gpu->utilization = -3;
    r.gpu->mhz = inf;
    r.gpu->maxMHz = 0;
    r.memory = MemoryReading{};
    r.memory->total = 0;
    // With a total of 0, a used share divides by zero, and adding to this count wraps around.
    r.memory->used = std::numeric_limits<std::uint64_t>::max();
    r.memory->app = std::numeric_limits<std::uint64_t>::max();
    r.memory->available = nan;
    r.memory->pressure = MemoryPressure::critical;
    r.power = PowerReading{};
    r.power->system = -inf;
    r.power->soc = nan;
    r.power->cpu = 1e300;
    r.power->ane = -1;
    r.sensors = SensorsReading{};
    r.sensors->groups = {group(SensorGroup::cpu, nan), group(SensorGroup::gpu, 1e9), group(SensorGroup::memory, -300)};
    FanReading fan;
    fan.rpm = inf;
    fan.minimum = nan;
    fan.maximum = 6000;
    FanReading backwards;
    // The minimum lies above the maximum, so the fan's range is -5000.
    backwards.rpm = 3000;
    backwards.minimum = 6000;
    backwards.maximum = 1000;
    r.sensors->fans = {fan, backwards};
    r.battery = BatteryReading{};
    r.battery->charge = nan;
    r.battery->timeRemaining = std::numeric_limits<std::int64_t>::max();
    r.battery->adapterInputWatts = inf;
    DiskReading disk;
    disk.readBytesPerSecond = nan;
    disk.writeBytesPerSecond = -5;
    // The same disk twice, so the two entries share one id.
    r.disks = std::vector<DiskReading>{disk, disk};
    VolumeReading volume;
    // The right-to-left override at the start has no closing mark of its own, so its effect can
    // run on into text placed after the name.
    volume.name = "\u202Eevil\u0007 volume \u2066name\u2069 that is far too long to fit in any card at all";
    volume.total = -5;
    // Available minus free does not fit in 64 bits here.
    volume.available = std::numeric_limits<std::int64_t>::max();
    volume.free = std::numeric_limits<std::int64_t>::min();
    r.volumes = std::vector<VolumeReading>{volume};
    r.network = NetworkReading{};
    r.network->interfaces = {menuInterface("x", nan, inf), menuInterface("y", -1e300, 1e300)};
    return r;
}

MacFacts menuFacts() {
    MacFacts facts;
    facts.gpuCores = 10;
    facts.logicalCores = 8;
    return facts;
}

Monitor& menuMonitor(bool hostile) {
    // One slot for each machine, filled on first request and kept until the program ends.
    static std::unique_ptr<Monitor> monitors[2];
    auto& monitor = monitors[hostile ? 1 : 0];
    if (!monitor) {
        monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
        MacFacts facts = menuFacts();
        if (hostile) facts.gpuCores = std::numeric_limits<std::int64_t>::min();
        monitor->setFacts(facts);
        // Readings go in by rising step, so the current one is step 149. The power card with
        // accessories builds its own reading from the same step to match this history.
        for (int step = 0; step < 150; ++step) monitor->apply(hostile ? hostileMenuReading(step) : menuReading(step));
    }
    return *monitor;
}

Monitor& waitingMonitor() {
    static Monitor monitor(false, Monitor::Environment{});
    return monitor;
}

namespace {
SettingsStore& settingsOf(int index) {
    // Declared before the stores, so it is destroyed after them and the folder outlasts the
    // objects whose files lie in it.
    static QTemporaryDir folder;
    static std::unique_ptr<SettingsStore> stores[2];
    auto& store = stores[index];
    if (!store) {
        // Each index, 0 or 1, has a file of its own, so the layout without cards cannot overwrite
        // the full one.
        store = std::make_unique<SettingsStore>(std::filesystem::path(folder.path().toStdString()) /
                                                ("Tavrick-" + std::to_string(index) + ".conf"));
        AppSettings::registerDefaults(*store);
    }
    return *store;
}
} // namespace

SettingsStore& menuSettings() { return settingsOf(0); }

MenuBarConfiguration& menuConfiguration(bool noCards) {
    static std::unique_ptr<MenuBarConfiguration> configurations[2];
    auto& configuration = configurations[noCards ? 1 : 0];
    if (!configuration) {
        configuration = std::make_unique<MenuBarConfiguration>(settingsOf(noCards ? 1 : 0));
        MenuBarLayout layout = MenuBarLayout::defaultLayout();
        // Emptied first, so the menu holds either no module or all of them, whatever the default
        // layout puts there.
        layout.inMenu.clear();
        if (!noCards)
            for (Module module : allModules) layout.inMenu.insert(module);
        configuration->setLayout(layout);
    }
    return *configuration;
}

} // namespace tavrick::render
