/*
 * Builds complete readings and matching facts for several invented machines: two laptops, a
 * desktop, a virtual machine, a large server and one made of impossible values. Small helpers fill
 * in one part each and derive the dependent figures, such as packet rates from byte rates, so that
 * a machine's numbers agree. The hostile machine sets many fields by hand because its numbers have
 * to contradict each other. fixtureTicks turns a single reading into a history that ends in that
 * reading, and fixtureMonitor plays the history into a new Monitor. Nothing here reads a clock or
 * a random source, so results repeat.
 */
#include "ModuleFixtures.h"

#include "FixtureNumbers.h"

#include "App/Monitor/Monitor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tavrick::render {

namespace {

// A double, so that sizes such as 15.4 GiB can be written directly.
constexpr double gib = 1024.0 * 1024 * 1024;
using fixtures::inf;
using fixtures::nan;

// Cuts off the fraction: 1.9 GiB becomes 2040109465 bytes. The argument must be finite and not
// negative, since converting another double to an unsigned integer is undefined.
std::uint64_t bytes(double gibibytes) {
    return static_cast<std::uint64_t>(gibibytes * gib);
}

// A small deterministic wave in 0...1 for a series, a core and a moment.
double wave(int seed, double t) {
    // The amplitudes 0.3 and 0.2 around 0.5 keep the result within 0 to 1. A negative seed works
    // as well: seed % 5 is then at least -4, which leaves a divisor of 3 or more.
    return 0.5 + 0.3 * std::sin(t / (7.0 + seed % 5) + seed) + 0.2 * std::sin(t / 2.3 + seed * 1.7);
}

// Three clock figures follow the usage in the order delivered, requested, maximum, all in MHz and
// easy to swap by mistake. Pass nullopt for a figure the machine does not report.
ClusterReading cluster(std::string name, CoreTier tier, std::int64_t cores, std::optional<double> usage,
                       std::optional<double> delivered, std::optional<double> requested, std::optional<double> maxMHz,
                       std::optional<double> active = std::nullopt, std::optional<double> watts = std::nullopt) {
    ClusterReading c;
    c.name = std::move(name);
    c.tier = tier;
    c.cores = cores;
    c.usage = usage;
    c.deliveredMHz = delivered;
    c.requestedMHz = requested;
    c.maxMHz = maxMHz;
    c.active = active;
    c.watts = watts;
    return c;
}

// Appends cores numbered from first upward and leaves those already in the list alone, so a
// machine with two clusters calls this twice with ranges that do not overlap. The core number
// seeds the wave, which gives each core a steady load of its own.
void addCores(CPUReading& cpu, std::int64_t first, std::int64_t count, const std::string& clusterName, CoreTier tier,
              double load) {
    for (std::int64_t i = 0; i < count; ++i) {
        CoreUsage core;
        core.id = first + i;
        core.cluster = clusterName;
        core.tier = tier;
        const double w = wave(static_cast<int>(core.id), 3.0);
        // The wave scales the load by 0.3 to 1.3. With a load of 0.45 and a wave value of 0.5,
        // user is 0.36 and system is 0.0625.
        core.user = std::min(0.95, load * (0.3 + w));
        // Capped by what user leaves over, so one core's user and system never add up to more than
        // 1.
        core.system = std::min(0.04 + 0.1 * w * load, 1 - core.user);
        cpu.cores.push_back(core);
    }
}

// Sets the machine's totals to the plain mean over its cores, so it has to run after the last
// addCores. Cluster usages are separate figures and are not touched.
void totalCPU(CPUReading& cpu) {
    double user = 0;
    double system = 0;
    for (const CoreUsage& core : cpu.cores) {
        user += core.user;
        system += core.system;
    }
    // At least 1, so a reading without cores gets totals of 0 instead of 0 / 0.
    const auto n = static_cast<double>(std::max<std::size_t>(cpu.cores.size(), 1));
    cpu.user = user / n;
    cpu.system = system / n;
}

// Marks each process as exact with 8 threads. The hostile machine changes the exact flag
// afterwards.
ProcessUsage process(std::int32_t pid, std::string name, std::optional<std::string> path, double cpu,
                     std::uint64_t memory, std::optional<double> gpu = std::nullopt,
                     std::optional<double> watts = std::nullopt) {
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.path = std::move(path);
    p.cpu = cpu;
    p.memory = memory;
    p.gpu = gpu;
    p.watts = watts;
    p.isExact = true;
    p.threads = 8;
    return p;
}

// The scale applies to the first five processes only; the two system services keep their small
// shares. At scale 2.5 the browser's 0.82 becomes 2.05, so a share above 1 is expected. The rows
// fall in CPU order at scale 1, but at 0.1 the fifth drops to 0.005, below the 0.01 of the sixth,
// so nothing may rely on the order.
ProcessesReading desktopProcesses(double scale) {
    ProcessesReading reading;
    reading.count = 386;
    reading.processes = {
        process(2101, "firefox", "/usr/lib/firefox/firefox", 0.82 * scale, bytes(1.9), 0.06, 2.4),
        process(2188, "Isolated Web Content", "/usr/lib/firefox/firefox", 0.41 * scale, bytes(0.7), 0.02, 1.1),
        process(1502, "gnome-shell", "/usr/bin/gnome-shell", 0.23 * scale, bytes(0.45), 0.18, 0.8),
        process(3310, "code", "/usr/share/code/code", 0.12 * scale, bytes(1.2)),
        process(1220, "Xwayland", "/usr/bin/Xwayland", 0.05 * scale, bytes(0.09), 0.03),
        process(801, "systemd-journald", "/usr/lib/systemd/systemd-journald", 0.01, bytes(0.04)),
        process(1, "systemd", "/usr/lib/systemd/systemd", 0.002, bytes(0.015)),
    };
    reading.threads = 1620;
    return reading;
}

// The speed is in bits per second while rx and tx are in bytes per second. Kind is fixed to
// physical, which is why loopback() fills in its own reading.
InterfaceReading interface(std::string id, InterfaceMedium medium, bool primary, double rx, double tx,
                           std::vector<std::string> addresses, std::optional<std::uint64_t> speed) {
    InterfaceReading i;
    i.id = std::move(id);
    i.kind = InterfaceKind::physical;
    i.medium = medium;
    i.isLinked = true;
    i.isPrimary = primary;
    i.receivedPerSecond = rx;
    i.sentPerSecond = tx;
    // Assumes packets of 1200 bytes in and 900 out: 1.24e6 bytes per second received gives about
    // 1033 packets per second.
    i.packetsInPerSecond = rx / 1200;
    i.packetsOutPerSecond = tx / 900;
    i.received = 48'300'000'000;
    i.sent = 6'100'000'000;
    i.linkSpeed = speed;
    i.addresses = std::move(addresses);
    return i;
}

InterfaceReading loopback() {
    InterfaceReading lo;
    lo.id = "lo";
    lo.kind = InterfaceKind::virtual_;
    lo.medium = InterfaceMedium::other;
    lo.isLinked = true;
    // What goes out on loopback comes back in, so both rates are equal.
    lo.receivedPerSecond = 1200;
    lo.sentPerSecond = 1200;
    lo.addresses = {"127.0.0.1", "::1"};
    return lo;
}

// Sizes are in decimal gigabytes of 1e9 bytes, unlike the GiB used for memory. The product has to
// fit a signed 64-bit integer; the largest one passed, 1e9 GB, is 1e18 bytes and does.
VolumeReading volume(const std::string& path, std::string name, double totalGB, double availableGB,
                     std::string format, bool root, bool internal = true, bool ejectable = false) {
    VolumeReading v;
    v.url = directoryURL(path);
    v.name = std::move(name);
    v.total = static_cast<std::int64_t>(totalGB * 1e9);
    v.available = static_cast<std::int64_t>(availableGB * 1e9);
    // No purgeable space: free equals available unless a caller changes it afterwards.
    v.free = v.available;
    v.format = std::move(format);
    v.isRoot = root;
    v.isInternal = internal;
    v.isEjectable = ejectable;
    return v;
}

DiskReading disk(std::string id, std::string name, double read, double write, bool external = false) {
    DiskReading d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.isExternal = external;
    d.readBytesPerSecond = read;
    d.writeBytesPerSecond = write;
    // Operation counts assume reads of 32 KiB and writes of 16 KiB. Reading 1.2e6 bytes per second
    // gives about 37 reads per second.
    d.readsPerSecond = read / 32768;
    d.writesPerSecond = write / 16384;
    // An idle direction has no latency at all, which is not the same as a latency of 0. NaN > 0 is
    // false, so a NaN rate leaves the latency unset too.
    d.readLatency = read > 0 ? std::optional<double>(0.00021) : std::nullopt;
    d.writeLatency = write > 0 ? std::optional<double>(0.00054) : std::nullopt;
    d.bytesRead = 912'000'000'000;
    d.bytesWritten = 1'480'000'000'000;
    return d;
}

// Used and spare are fractions of 1. Each drive gets the same spare threshold of 0.1, so a spare
// of 0.08 counts as below it.
DriveHealth drive(std::string id, std::string model, double used, double spare, double celsius, double hours) {
    DriveHealth h;
    h.id = std::move(id);
    h.model = std::move(model);
    h.used = used;
    h.availableSpare = spare;
    h.spareThreshold = 0.1;
    h.temperature = celsius;
    h.bytesRead = 61.2e12;
    h.bytesWritten = 48.9e12;
    h.powerOnHours = hours;
    h.powerCycles = 2140;
    h.unsafeShutdowns = 37;
    return h;
}

TemperatureSensor sensor(std::string key, SensorGroup group, double celsius, std::string label) {
    return TemperatureSensor{std::move(key), group, celsius, std::move(label)};
}

SensorsReading sensors(std::vector<TemperatureSensor> list, std::vector<FanReading> fans) {
    SensorsReading s;
    // The groups are computed from the list, so this has to come before the next line moves the
    // list away.
    s.groups = SensorGroupReading::groups(list);
    s.sensors = std::move(list);
    s.fans = std::move(fans);
    s.thermalPressure = ThermalPressure::nominal;
    return s;
}

// One battery in two states. Plugged in, current and power are positive and the adapter fields are
// set; on battery both are negative and the adapter fields stay unset.
BatteryReading laptopBatteryAt(double charge, bool plugged) {
    BatteryReading b;
    b.charge = charge;
    b.health = 0.91;
    b.cycles = 284;
    b.designCapacity = 4380;
    // Agrees with the health above: 3986 / 4380 is about 0.91.
    b.maxCapacity = 3986;
    b.temperature = 31.5;
    // A full battery on the adapter is not charging.
    b.isCharging = plugged && charge < 1;
    b.externalPower = plugged;
    b.timeRemaining = plugged ? 48 : 312;
    b.voltage = 12.6;
    b.amperage = plugged ? 1.9 : -0.62;
    // Voltage times current: 12.6 * 1.9 is about 23.9, and 12.6 * -0.62 is about -7.8. Change the
    // three together.
    b.watts = plugged ? 23.9 : -7.8;
    if (plugged) {
        b.adapterWatts = 65;
        b.adapterName = "USB-C Power Adapter";
    }
    return b;
}

// All sizes are in GiB, and available is a fraction of 1. A nullopt for swap leaves the field
// unset, while 0 states that there is none.
MemoryReading memory(double totalGiB, double app, double wired, double compressed, double cached,
                     std::optional<double> swapTotal, std::optional<double> swapUsed, MemoryPressure pressure,
                     double available) {
    MemoryReading m;
    m.total = bytes(totalGiB);
    m.app = bytes(app);
    m.wired = bytes(wired);
    m.compressed = bytes(compressed);
    m.cachedFiles = bytes(cached);
    // Cached files are left out of used and are subtracted only for free below.
    m.used = m.app + m.wired + m.compressed;
    // With 15.4 GiB in total, 8.0 used and 4.2 cached, 3.2 GiB stay free. The min stops the
    // unsigned subtraction from wrapping when the parts exceed the total, and free is then 0.
    m.free = m.total - std::min(m.total, m.used + m.cachedFiles);
    if (swapTotal) m.swapTotal = bytes(*swapTotal);
    if (swapUsed) m.swapUsed = bytes(*swapUsed);
    m.pressure = pressure;
    m.available = available;
    m.pageInsPerSecond = 142.4;
    m.pageOutsPerSecond = 3;
    m.swapInsPerSecond = 0;
    m.swapOutsPerSecond = 0;
    m.compressionsPerSecond = 1234;
    m.decompressionsPerSecond = 856.2;
    return m;
}

AccessoryBattery mouse() {
    AccessoryBattery a;
    a.id = "hid-mouse";
    a.name = "Wireless Mouse";
    a.category = AccessoryBattery::Category::mouse;
    a.parts = {{"Main", 0.64, false}};
    return a;
}

// A name of `length` characters that tries everything: control characters,
// bidirectional overrides and isolates, a line feed, markup, combining marks.
std::string hostileName(int seed, std::size_t length) {
    static const std::string pieces[] = {
        "\u202Eevil\u202C", "<b>bold</b>", "\n", "\t", "\x07", "\u2066iso\u2069", "e\u0301", "\u200F",
        "&amp;",             "name",        "\x01x", "\U0001F600", "\u061C", "<img src=file:///etc/passwd>",
    };
    // The length counts UTF-8 bytes. Whole pieces are appended until it is reached, so the name
    // may run a little over but no character is cut in half. The seed picks the first of the 14
    // pieces, so seeds 14 apart, such as 0 and 14, give the same name.
    std::string name;
    std::size_t i = static_cast<std::size_t>(seed);
    while (name.size() < length) name += pieces[i++ % std::size(pieces)];
    return name;
}

} // namespace

// The one moment shared by the machines below, so that times drawn from their readings stay the
// same from run to run.
Date fixtureReadingDate() {
    // Tue 13 Oct 2026 15:00 UTC.
    return Date::fromUnix(1791903600);
}

// ---- a hybrid x86 laptop ------------------------------------------------------

SystemReading fixtureHybridLaptop() {
    SystemReading r(fixtureReadingDate(), 2);
    CPUReading cpu;
    cpu.clusters = {
        cluster("PCPU", CoreTier::performance, 12, 0.38, 3420, std::nullopt, 4700),
        cluster("ECPU", CoreTier::efficiency, 8, 0.21, 2180, std::nullopt, 3500),
    };
    // The performance cores take numbers 0 to 11 and the efficiency cores 12 to 19. The cluster
    // names have to match those in cpu.clusters.
    addCores(cpu, 0, 12, "PCPU", CoreTier::performance, 0.45);
    addCores(cpu, 12, 8, "ECPU", CoreTier::efficiency, 0.25);
    totalCPU(cpu);
    cpu.load = {2.41, 1.87, 1.52};
    // 3 days, 5 hours and 17 minutes in seconds.
    cpu.uptime = 3 * 86400 + 5 * 3600 + 17 * 60;
    r.cpu = cpu;

    GPUReading gpu;
    gpu.utilization = 0.18;
    gpu.mhz = 900;
    gpu.maxMHz = 1450;
    r.gpu = gpu;

    PowerReading power;
    power.cpu = 6.21;
    power.gpu = 0.84;
    // The sum of the two figures above, 6.21 + 0.84.
    power.soc = 7.05;
    power.counters = EnergyCounters::moving();
    r.power = power;

    r.memory = memory(15.4, 6.1, 1.3, 0.6, 4.2, 8, 0.45, MemoryPressure::normal, 0.52);
    r.battery = laptopBatteryAt(0.76, false);
    r.accessories = std::vector<AccessoryBattery>{mouse()};
    // An empty list, not an unset one: the blockers were read and there were none. The hostile
    // machine leaves the field unset.
    r.blockers = std::vector<SleepBlocker>{};
    r.sensors = sensors({sensor("TC0P", SensorGroup::cpu, 61, "Package id 0"), sensor("TC1C", SensorGroup::cpu, 58, "Core 0"),
                         sensor("TG0P", SensorGroup::gpu, 52, "gt"), sensor("TH0a", SensorGroup::storage, 39, "Composite"),
                         sensor("TB0T", SensorGroup::battery, 31.5, "BAT0")},
                        {FanReading{0, 2450, std::nullopt, 1800.0, 5200.0}});
    r.disks = std::vector<DiskReading>{disk("nvme0n1", "SAMSUNG MZVL2512HCJQ", 1.2e6, 380e3)};
    r.drives = std::vector<DriveHealth>{drive("nvme0n1", "SAMSUNG MZVL2512HCJQ", 0.03, 1.0, 39, 4120)};
    r.volumes = std::vector<VolumeReading>{volume("/", "Linux", 502.1, 188.4, "ext4", true),
                                           volume("/boot/efi", "EFI", 0.53, 0.5, "vfat", false)};
    NetworkReading network;
    network.interfaces = {interface("wlp0s20f3", InterfaceMedium::wifi, true, 1.24e6, 86.2e3,
                                    {"192.168.1.34", "2a01:e0a:1f3:5c20::1b"}, 866'700'000ULL),
                          loopback()};
    WiFiReading wifi;
    // Has to equal the id of the interface above for the two to belong together. The rate of 866.7
    // below matches that interface's link speed of 866'700'000.
    wifi.interface = "wlp0s20f3";
    wifi.ssid = "Home";
    wifi.rssi = -54;
    wifi.noise = -92;
    wifi.transmitRate = 866.7;
    wifi.channel = 36;
    wifi.band = "5 GHz";
    wifi.phyMode = "802.11ax";
    network.wifi = wifi;
    r.network = network;
    r.processes = desktopProcesses(1);
    return r;
}

// Has to agree with the reading: the same 15.4 GiB, 12 + 8 = 20 logical cores, and the same
// cluster names.
MacFacts fixtureHybridLaptopFacts() {
    MacFacts f;
    f.productName = "Laptop 14";
    f.model = "NS5x_NS7xPU";
    f.chip = "12th Gen Intel(R) Core(TM) i7-1260P";
    f.osVersion = "Debian GNU/Linux 12 (bookworm)";
    f.osBuild = "6.1.0-26-amd64";
    f.memory = bytes(15.4);
    f.logicalCores = 20;
    f.tiers = {{CoreTier::performance, 12}, {CoreTier::efficiency, 8}};
    f.hasBattery = true;
    f.fans = 1;
    f.clusters = {"PCPU", "ECPU"};
    return f;
}

// ---- an Apple-silicon laptop running Linux -------------------------------------

SystemReading fixtureAppleLaptop() {
    SystemReading r(fixtureReadingDate(), 2);
    CPUReading cpu;
    cpu.clusters = {
        cluster("PCPU", CoreTier::performance, 6, 0.52, 3228, 3504, 3504, 0.64, 4.12),
        cluster("ECPU", CoreTier::efficiency, 4, 0.31, 2064, 2064, 2064, 0.93, 0.38),
    };
    // The efficiency cores come first in the CPU numbering.
    addCores(cpu, 0, 4, "ECPU", CoreTier::efficiency, 0.3);
    // Numbers 4 to 9 follow the four efficiency cores, although the cluster list names the
    // performance cluster first.
    addCores(cpu, 4, 6, "PCPU", CoreTier::performance, 0.55);
    // Keeps the cores in ascending order of id, whichever cluster is added first.
    std::stable_sort(cpu.cores.begin(), cpu.cores.end(), [](const CoreUsage& a, const CoreUsage& b) { return a.id < b.id; });
    totalCPU(cpu);
    cpu.load = {3.12, 2.75, 2.2};
    cpu.uptime = 11 * 3600 + 42 * 60;
    r.cpu = cpu;

    GPUReading gpu;
    gpu.cores = 10;
    gpu.utilization = 0.34;
    // Only the maximum clock is given; the current one stays unset, so this machine shows a GPU
    // with usage but no speed.
    gpu.maxMHz = 1398;
    gpu.memoryUsed = bytes(1.1);
    r.gpu = gpu;

    PowerReading power;
    // The sum of the two clusters' watts, 4.12 + 0.38.
    power.cpu = 4.5;
    power.gpu = 1.42;
    power.ane = 0.86;
    power.dram = 0.31;
    power.soc = 6.4;
    power.system = 11.8;
    power.counters = EnergyCounters::moving();
    r.power = power;

    r.memory = memory(16, 7.4, 2.1, 1.6, 3.1, 4, 1.2, MemoryPressure::warning, 0.24);
    // Plugged in below a full charge, so this battery is charging, while the other laptop's is
    // draining.
    r.battery = laptopBatteryAt(0.93, true);
    r.accessories = std::vector<AccessoryBattery>{};
    r.blockers = std::vector<SleepBlocker>{};
    r.sensors = sensors({sensor("Tp01", SensorGroup::cpu, 54.2, "pACC MTR Temp Sensor1"),
                         sensor("Te05", SensorGroup::cpu, 47.9, "eACC MTR Temp Sensor5"),
                         sensor("Tg05", SensorGroup::gpu, 45.1, "GPU MTR Temp Sensor5"),
                         sensor("TB0T", SensorGroup::battery, 30.2, "Battery")},
                        {FanReading{0, 0, std::nullopt, 1200.0, 5779.0}});
    r.disks = std::vector<DiskReading>{disk("nvme0n1", "APPLE SSD AP0512Z", 4.6e6, 2.1e6)};
    r.drives = std::vector<DriveHealth>{drive("nvme0n1", "APPLE SSD AP0512Z", 0.02, 1.0, 33, 1890)};
    r.volumes = std::vector<VolumeReading>{volume("/", "fedora", 430, 251.6, "btrfs", true),
                                           volume("/boot", "boot", 1.0, 0.62, "ext4", false)};
    NetworkReading network;
    network.interfaces = {interface("wlp1s0f0", InterfaceMedium::wifi, true, 3.8e6, 210e3, {"10.0.0.21"}, 1'200'000'000ULL),
                          loopback()};
    WiFiReading wifi;
    wifi.interface = "wlp1s0f0";
    wifi.ssid = "Studio";
    // Noise and transmit rate stay unset on this machine, so the Wi-Fi details are incomplete.
    wifi.rssi = -48;
    wifi.channel = 149;
    wifi.band = "5 GHz";
    network.wifi = wifi;
    r.network = network;
    r.processes = desktopProcesses(1.4);
    return r;
}

// The GPU core count of 10 repeats the one in the reading, and 6 + 4 gives the 10 logical cores.
MacFacts fixtureAppleLaptopFacts() {
    MacFacts f;
    f.productName = "Laptop (13-inch, M2, 2022)";
    f.model = "Mac14,2";
    f.chip = "Apple M2";
    f.osVersion = "Fedora Linux Asahi Remix 40";
    f.osBuild = "6.8.9-402.asahi.fc40.aarch64+16k";
    f.memory = bytes(16);
    f.logicalCores = 10;
    f.tiers = {{CoreTier::performance, 6}, {CoreTier::efficiency, 4}};
    f.gpuCores = 10;
    f.hasBattery = true;
    f.fans = 1;
    f.clusters = {"PCPU", "ECPU"};
    return f;
}

// ---- an AMD desktop with a discrete GPU ----------------------------------------

SystemReading fixtureAmdDesktop() {
    SystemReading r(fixtureReadingDate(), 2);
    CPUReading cpu;
    cpu.clusters = {cluster("PCPU", CoreTier::performance, 32, 0.27, 4280, std::nullopt, 5700)};
    addCores(cpu, 0, 32, "PCPU", CoreTier::performance, 0.3);
    totalCPU(cpu);
    cpu.load = {5.82, 4.91, 4.02};
    cpu.uptime = 19 * 86400 + 2 * 3600;
    r.cpu = cpu;

    GPUReading gpu;
    gpu.utilization = 0.63;
    gpu.active = 0.97;
    gpu.mhz = 2410;
    gpu.maxMHz = 2615;
    gpu.memoryUsed = bytes(5.3);
    gpu.memoryAllocated = bytes(16);
    r.gpu = gpu;

    PowerReading power;
    power.cpu = 48.6;
    power.gpu = 187.4;
    // Equals the CPU's figure alone, because the discrete GPU's 187.4 W is drawn outside the chip.
    power.soc = 48.6;
    power.counters = EnergyCounters::moving();
    r.power = power;

    r.memory = memory(62.7, 18.2, 3.9, 0, 29.4, 2, 0, MemoryPressure::normal, 0.66);
    r.sensors = sensors({sensor("TC0P", SensorGroup::cpu, 67.5, "Tctl"), sensor("TC1P", SensorGroup::cpu, 64, "Tccd1"),
                         sensor("TG0P", SensorGroup::gpu, 71, "edge"), sensor("TG1J", SensorGroup::gpu, 84, "junction"),
                         sensor("TM0P", SensorGroup::memory, 82, "mem"),
                         sensor("TH0a", SensorGroup::storage, 44.9, "Composite"),
                         sensor("TH1a", SensorGroup::storage, 51.9, "Composite")},
                        {FanReading{0, 1240, std::nullopt, 0.0, 2400.0}, FanReading{1, 880, std::nullopt, 0.0, 2000.0},
                         FanReading{2, 1510, std::nullopt, 0.0, 3300.0}});
    // The three disks cover both directions busy, writing only, and wholly idle. The idle external
    // one has no latencies and no entry among the drives below.
    r.disks = std::vector<DiskReading>{disk("nvme0n1", "WD_BLACK SN850X 2000GB", 86e6, 12.4e6),
                                       disk("nvme1n1", "Samsung SSD 980 PRO 1TB", 0, 2.2e6),
                                       disk("sda", "Extreme SSD", 0, 0, true)};
    r.drives = std::vector<DriveHealth>{drive("nvme0n1", "WD_BLACK SN850X 2000GB", 0.04, 1.0, 45, 6800),
                                        drive("nvme1n1", "Samsung SSD 980 PRO 1TB", 0.87, 0.08, 52, 21400)};
    // back() means the second drive, the worn one with 0.87 used and a spare of 0.08 under the
    // threshold of 0.1. A drive appended after it would receive the warning instead.
    r.drives->back().hasWarning = true;
    r.drives->back().mediaErrors = 3;
    r.volumes = std::vector<VolumeReading>{volume("/", "Debian", 1984.2, 1210.7, "ext4", true),
                                           volume("/home/sam/games", "Games", 984.4, 92.3, "xfs", false),
                                           volume("/boot/efi", "EFI", 0.53, 0.51, "vfat", false),
                                           volume("/media/sam/Extreme SSD", "Extreme SSD", 1000.2, 640.8, "exfat",
                                                  false, false, true)};
    NetworkReading network;
    network.interfaces = {interface("enp7s0", InterfaceMedium::ethernet, true, 24.6e6, 1.9e6,
                                    {"192.168.10.5", "2001:db8:4:1::5"}, 2'500'000'000ULL),
                          loopback()};
    // Filled in by hand because interface() makes physical ones. The rates are not set here.
    InterfaceReading docker;
    docker.id = "docker0";
    docker.kind = InterfaceKind::virtual_;
    docker.medium = InterfaceMedium::bridge;
    docker.addresses = {"172.17.0.1"};
    network.interfaces.push_back(docker);
    r.network = network;
    r.processes = desktopProcesses(2.5);
    // Added after desktopProcesses, so its share of 0.31 is not scaled, and it stands last
    // although it is busier than the rows just before it.
    r.processes->processes.push_back(process(4410, "steam", "/usr/lib/steam/steam", 0.31, bytes(0.9), 0.52, 140));
    return r;
}

MacFacts fixtureAmdDesktopFacts() {
    MacFacts f;
    f.productName = "MS-7D70";
    f.chip = "AMD Ryzen 9 7950X 16-Core Processor";
    f.osVersion = "Debian GNU/Linux 12 (bookworm)";
    f.osBuild = "6.1.0-26-amd64";
    f.memory = bytes(62.7);
    f.logicalCores = 32;
    f.tiers = {{CoreTier::performance, 32}};
    f.fans = 3;
    f.clusters = {"PCPU"};
    return f;
}

// ---- a virtual machine -----------------------------------------------------

SystemReading fixtureVm() {
    SystemReading r(fixtureReadingDate(), 2);
    CPUReading cpu;
    cpu.clusters = {cluster("PCPU", CoreTier::performance, 2, 0.12, std::nullopt, std::nullopt, std::nullopt)};
    addCores(cpu, 0, 2, "PCPU", CoreTier::performance, 0.15);
    totalCPU(cpu);
    cpu.load = {0.08, 0.12, 0.09};
    cpu.uptime = 47 * 60;
    r.cpu = cpu;
    r.memory = memory(3.8, 0.9, 0.3, 0, 1.6, std::nullopt, std::nullopt, MemoryPressure::normal, 0.71);
    // Swap is known to be zero here, which differs from the unset value the two nullopt arguments
    // left.
    r.memory->swapTotal = 0;
    r.memory->swapUsed = 0;
    r.disks = std::vector<DiskReading>{disk("vda", "", 0, 64e3)};
    // The helper always stores a name, so it is removed afterwards to get a disk with none.
    r.disks->front().name.reset();
    r.drives = std::vector<DriveHealth>{};
    r.volumes = std::vector<VolumeReading>{volume("/", "debian", 20.9, 14.2, "ext4", true)};
    NetworkReading network;
    network.interfaces = {interface("enp1s0", InterfaceMedium::ethernet, true, 3.1e3, 1.2e3, {"10.0.2.15"}, std::nullopt),
                          loopback()};
    r.network = network;
    r.processes = desktopProcesses(0.1);
    // The shared list reports 386 processes, too many for this small machine.
    r.processes->count = 97;
    return r;
}

MacFacts fixtureVmFacts() {
    MacFacts f;
    f.productName = "Standard PC (Q35 + ICH9, 2009)";
    f.chip = "QEMU Virtual CPU version 2.5+";
    f.osVersion = "Debian GNU/Linux 12 (bookworm)";
    f.memory = bytes(3.8);
    f.logicalCores = 2;
    f.tiers = {{CoreTier::performance, 2}};
    f.clusters = {"PCPU"};
    return f;
}

// ---- a server of 128 CPUs -------------------------------------------------------

SystemReading fixtureManyCores() {
    SystemReading r = fixtureAmdDesktop();
    CPUReading cpu;
    cpu.clusters = {cluster("PCPU", CoreTier::performance, 128, 0.41, 3100, std::nullopt, 3700)};
    addCores(cpu, 0, 128, "PCPU", CoreTier::performance, 0.45);
    totalCPU(cpu);
    cpu.load = {52.3, 49.8, 47.1};
    cpu.uptime = 212 * 86400.0;
    r.cpu = cpu;
    // The desktop's graphics and power figures do not fit a server, so both parts become unset.
    r.gpu.reset();
    r.power.reset();
    r.memory = memory(503.7, 212.4, 18.2, 0, 201.7, 8, 0.1, MemoryPressure::normal, 0.55);
    return r;
}

// Keeps the desktop's cluster name, which the reading above uses as well, along with its product
// name and three fans.
MacFacts fixtureManyCoresFacts() {
    MacFacts f = fixtureAmdDesktopFacts();
    f.chip = "AMD EPYC 7713 64-Core Processor";
    f.logicalCores = 128;
    f.tiers = {{CoreTier::performance, 128}};
    f.memory = bytes(503.7);
    return f;
}

// ---- hostile ---------------------------------------------------------------------

SystemReading fixtureHostile() {
    constexpr double huge = 1e300;
    constexpr auto maxInt = std::numeric_limits<std::int64_t>::max();
    constexpr auto minInt = std::numeric_limits<std::int64_t>::min();
    constexpr auto maxBytes = std::numeric_limits<std::uint64_t>::max();
    // The date is valid but the interval is NaN, and fixtureTicks passes that interval on to the
    // whole history.
    SystemReading r(fixtureReadingDate(), nan);

    CPUReading cpu;
    cpu.user = nan;
    cpu.system = inf;
    cpu.clusters = {
        cluster(hostileName(0, 4000), CoreTier::performance, maxInt, nan, -inf, nan, huge, inf, -1),
        cluster("ECPU", CoreTier::efficiency, -7, -3, nan, huge, -5, -0.5, nan),
        // The same name again, and a cluster without cores.
        cluster("ECPU", CoreTier::superCore, 4, 2, 1e9, std::nullopt, std::nullopt),
        cluster("EMPTY", CoreTier::other, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
    };
    const double values[] = {nan, inf, -inf, -0.5, huge, 0, 1, 1.5};
    for (int i = 0; i < 24; ++i) {
        CoreUsage core;
        // The first three cores get the largest id, the smallest and -1. After that each multiple
        // of 7 takes the id 5, so cores 5, 7, 14 and 21 all share it.
        core.id = i == 0 ? maxInt : i == 1 ? minInt : i == 2 ? -1 : i % 7 == 0 ? 5 : i;
        // The cores fall into four cases: the name two clusters share, no cluster, a cluster that
        // does not exist, and the long name of the first cluster.
        if (i % 3 == 0) core.cluster = "ECPU";
        else if (i % 3 == 1) core.cluster = i % 2 ? std::optional<std::string>() : std::optional<std::string>("nowhere");
        else core.cluster = hostileName(0, 4000);
        core.tier = static_cast<CoreTier>(i % 4);
        // User and system take entries three apart, so the pairs mix kinds: core 0 has NaN with
        // -0.5, and core 6 has 1 with infinity. totalCPU is not called, since the totals above are
        // set directly.
        core.user = values[i % 8];
        core.system = values[(i + 3) % 8];
        cpu.cores.push_back(core);
    }
    cpu.load = {nan, inf, -1, huge, -huge};
    cpu.uptime = -inf;
    r.cpu = cpu;

    GPUReading gpu;
    gpu.cores = minInt;
    gpu.utilization = nan;
    gpu.renderer = -0.5;
    gpu.tiler = huge;
    gpu.active = inf;
    gpu.mhz = huge;
    gpu.maxMHz = -1;
    gpu.memoryUsed = maxBytes;
    gpu.memoryAllocated = 0;
    r.gpu = gpu;

    PowerReading power;
    power.cpu = -inf;
    power.gpu = nan;
    power.ane = inf;
    power.dram = -3;
    power.soc = huge;
    power.system = nan;
    power.rails = {{PowerRail::display, nan}};
    power.dies = {DiePower{maxInt, nan, inf, -1}};
    power.counters = EnergyCounters::frozen(nan);
    r.power = power;

    // Filled in by hand, because memory() would work out used and free so that they agree. Adding
    // app, wired and compressed wraps around to 2^63 - 1, which differs from the used value given.
    MemoryReading m;
    m.total = 0;
    m.used = maxBytes;
    m.app = maxBytes;
    m.wired = maxBytes / 2;
    m.compressed = 1;
    m.cachedFiles = maxBytes;
    m.free = maxBytes;
    // Swap used is far above this total of 1024 bytes.
    m.swapTotal = 1024;
    m.swapUsed = maxBytes;
    m.available = nan;
    m.pageInsPerSecond = nan;
    m.pageOutsPerSecond = inf;
    m.swapInsPerSecond = -5;
    m.swapOutsPerSecond = huge;
    m.compressionsPerSecond = -inf;
    r.memory = m;

    BatteryReading battery;
    battery.charge = nan;
    battery.health = inf;
    battery.cycles = minInt;
    battery.designCapacity = 0;
    // The largest capacity over a design capacity of 0, so a health worked out from the two
    // divides by zero.
    battery.maxCapacity = maxInt;
    battery.temperature = -300;
    battery.timeRemaining = maxInt;
    battery.voltage = nan;
    battery.amperage = -inf;
    battery.watts = huge;
    battery.externalPower = true;
    battery.adapterWatts = nan;
    battery.adapterName = hostileName(3, 4000);
    battery.notChargingReason = minInt;
    r.battery = battery;

    r.sensors = SensorsReading{};
    r.sensors->sensors = {sensor(hostileName(1, 4000), SensorGroup::cpu, nan, hostileName(2, 4000)),
                          sensor("TG0P", SensorGroup::gpu, inf, ""), sensor("TM0P", SensorGroup::memory, -huge, "mem")};
    // Written out instead of computed from the list, so the groups disagree with it: the memory
    // sensor has no group, and the GPU group's average lies below its maximum by more than any
    // real range.
    r.sensors->groups = {SensorGroupReading{SensorGroup::cpu, nan, inf, maxInt},
                         SensorGroupReading{SensorGroup::gpu, huge, -huge, -1}};
    r.sensors->fans = {FanReading{maxInt, nan, inf, huge, -huge}, FanReading{-1, -500, std::nullopt, 5000.0, 100.0}};

    r.disks = std::vector<DiskReading>{disk(hostileName(4, 4000), hostileName(5, 4000), nan, inf),
                                       disk("sdz", "", -huge, huge)};
    // Set afterwards because the helper gave no read latency for a negative rate and a normal one
    // for the huge write rate.
    r.disks->back().readLatency = nan;
    r.disks->back().writeLatency = -1;
    r.drives = std::vector<DriveHealth>{drive(hostileName(6, 4000), hostileName(7, 4000), nan, inf, huge, -1),
                                        drive("nvme9n1", "", 1.3, -0.2, -inf, nan)};
    r.drives->back().mediaErrors = huge;
    r.drives->back().spareThreshold = nan;

    VolumeReading zero = volume("/mnt/zero", "", 0, 0, "tmpfs", false);
    // 500 GB available on a 10 GB volume, so the used space comes out as -490 GB.
    VolumeReading inverted = volume("/mnt/inverted", "inverted", 10, 500, "ext4", false);
    VolumeReading negative = volume("/mnt/negative", "negative", 0, 0, "nfs", false);
    // Assigned directly, since volume() goes through a double and could not produce these limits.
    // Subtracting available from total overflows.
    negative.total = minInt;
    negative.available = maxInt;
    negative.free = minInt;
    VolumeReading named = volume("/media/" + hostileName(8, 300), hostileName(9, 4000), 1e9, 1e8, hostileName(10, 4000),
                                 true);
    r.volumes = std::vector<VolumeReading>{named, zero, inverted, negative};

    NetworkReading network;
    InterfaceReading bad = interface(hostileName(11, 4000), InterfaceMedium::wifi, true, nan, -inf,
                                     {hostileName(12, 4000), "not an address", ""}, std::numeric_limits<std::uint64_t>::max());
    bad.displayName = hostileName(13, 4000);
    bad.errorsPerSecond = huge;
    network.interfaces = {bad, interface("eth0", InterfaceMedium::ethernet, true, huge, huge, {}, 0)};
    WiFiReading wifi;
    // Points to the same 4000-byte id, so looking up the interface succeeds even with a hostile
    // name.
    wifi.interface = bad.id;
    wifi.ssid = hostileName(14, 4000);
    wifi.rssi = minInt;
    wifi.noise = maxInt;
    wifi.transmitRate = nan;
    wifi.channel = -1;
    wifi.band = hostileName(15, 4000);
    network.wifi = wifi;
    r.network = network;

    ProcessesReading processes;
    processes.count = maxInt;
    processes.threads = minInt;
    processes.processes.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // Each 50th process has its number negated, giving 0, -50, -100 and so on. Only the first
        // 100 carry the 4000-byte names, which keeps the 10000 entries at a bearable size.
        ProcessUsage p = process(i % 50 == 0 ? -i : i, i < 100 ? hostileName(i, 4000) : "worker-" + std::to_string(i),
                                 i % 3 ? std::optional<std::string>("/usr/bin/" + hostileName(i, 200)) : std::nullopt,
                                 values[i % 8], i % 2 ? maxBytes : 0, values[(i + 1) % 8], values[(i + 2) % 8]);
        // Offsets 0, 1, 2, 4 and 5 into the eight values give the fields of one process different
        // kinds of bad number.
        p.diskReadPerSecond = values[(i + 4) % 8];
        p.diskWritePerSecond = values[(i + 5) % 8];
        // Points at the process before, in runs such as 4, 3, 2, 1, 0. Process 51 points to 50,
        // which no entry has as its pid because that one is -50.
        p.responsiblePID = i % 5 ? std::optional<std::int32_t>(i - 1) : std::nullopt;
        p.isExact = i % 4 != 0;
        processes.processes.push_back(std::move(p));
    }
    r.processes = std::move(processes);
    // A watched machine's reading may lack parts: no accessories, no sleep blockers.
    return r;
}

// The facts are as bad as the reading: negative counts, a tier with the largest core count, and a
// cluster name listed twice.
MacFacts fixtureHostileFacts() {
    MacFacts f;
    f.productName = hostileName(16, 4000);
    f.model = hostileName(17, 4000);
    f.chip = hostileName(18, 4000);
    f.osVersion = hostileName(19, 4000);
    f.memory = 0;
    f.logicalCores = std::numeric_limits<std::int64_t>::min();
    f.tiers = {{CoreTier::superCore, -1}, {CoreTier::other, std::numeric_limits<std::int64_t>::max()}};
    f.gpuCores = -5;
    f.fans = -1;
    f.clusters = {hostileName(20, 4000), "ECPU", "ECPU"};
    return f;
}

// ---- history ---------------------------------------------------------------------

std::vector<SystemReading> fixtureTicks(const SystemReading& last, int count, double interval) {
    std::vector<SystemReading> ticks;
    // The lower limit of 1 keeps a negative count from turning into a huge unsigned size.
    ticks.reserve(static_cast<std::size_t>(std::max(count, 1)));
    const double end = count - 1;
    // A factor around 1 that is exactly 1 at the last reading, so the series
    // run into the values the views show.
    const auto swing = [end](int seed, double t, double period, double depth) {
        // Two wave values differ by at most 1, so the factor stays within 1 - depth and 1 + depth.
        // For example, 0.7 now against 0.5 at the end with depth 1.2 gives 1.24. Above a depth of
        // 1 it can turn negative, which is why such results are limited below.
        return 1 + depth * (wave(seed, t / period) - wave(seed, end / period));
    };
    for (int i = 0; i < count - 1; ++i) {
        const double t = i;
        // Counts back from the last date: four readings 2 seconds apart lie 6, 4, 2 and 0 seconds
        // before it.
        SystemReading r(last.date.adding(-(count - 1 - i) * interval), last.interval);
        if (last.cpu) {
            CPUReading cpu = *last.cpu;
            for (CoreUsage& core : cpu.cores) {
                // The remainder brings any 64-bit id into the range of an int; the largest id
                // becomes 807.
                const double f = swing(static_cast<int>(core.id % 1000), t, 3, 1.2);
                // NaN and infinite values are left as they are, so the hostile history stays
                // hostile.
                if (std::isfinite(core.user)) core.user = std::clamp(core.user * f, 0.0, 0.97);
                // User has to be finite and already limited to 0.97 here. Otherwise 1 - user could
                // fall below 0, and std::clamp is undefined when its upper limit lies under its
                // lower one.
                if (std::isfinite(core.system) && std::isfinite(core.user))
                    core.system = std::clamp(core.system * f, 0.0, 1 - core.user);
            }
            // Recomputed so the totals follow the changed cores. A NaN total, as on the hostile
            // machine, is kept.
            if (!cpu.cores.empty() && std::isfinite(cpu.user)) totalCPU(cpu);
            for (ClusterReading& cluster : cpu.clusters) {
                const double f = swing(static_cast<int>(cluster.cores % 100), t, 5, 0.8);
                if (cluster.usage && std::isfinite(*cluster.usage)) cluster.usage = std::clamp(*cluster.usage * f, 0.0, 1.0);
                // Needs no lower limit: a depth of 0.8 keeps the factor at 0.2 or more.
                if (cluster.deliveredMHz && std::isfinite(*cluster.deliveredMHz)) cluster.deliveredMHz = *cluster.deliveredMHz * f;
            }
            r.cpu = cpu;
        }
        if (last.gpu) {
            GPUReading gpu = *last.gpu;
            if (gpu.utilization && std::isfinite(*gpu.utilization))
                gpu.utilization = std::clamp(*gpu.utilization * swing(11, t, 4, 1.3), 0.0, 1.0);
            r.gpu = gpu;
        }
        if (last.power) {
            PowerReading power = *last.power;
            // A depth of 2.2 can push the factor below 0, and the limit turns that into stretches
            // of no power, so the curve shows idle gaps. The CPU, chip and system figures stay
            // constant.
            if (power.ane && std::isfinite(*power.ane)) power.ane = std::max(0.0, *power.ane * swing(13, t, 6, 2.2));
            if (power.gpu && std::isfinite(*power.gpu)) power.gpu = std::max(0.0, *power.gpu * swing(14, t, 5, 1));
            r.power = power;
        }
        if (last.memory) {
            MemoryReading memory = *last.memory;
            if (memory.available && std::isfinite(*memory.available))
                memory.available = std::clamp(*memory.available * swing(17, t, 40, 0.3), 0.02, 0.98);
            r.memory = memory;
        }
        // Network and disks repeat unchanged, so their curves are flat. Battery, sensors, volumes
        // and processes are not copied, so only the final reading has them.
        r.network = last.network;
        r.disks = last.disks;
        ticks.push_back(std::move(r));
    }
    // Added untouched, so the current values are exactly the fixture's own, without rounding from
    // the factors.
    ticks.push_back(last);
    return ticks;
}

// Makes a new monitor on each call and gives it to the caller, unlike the shared one of the menu
// pictures. The facts go in first, then the readings from oldest to newest, which leaves last as
// the current one.
std::unique_ptr<Monitor> fixtureMonitor(const SystemReading& last, const MacFacts& facts, int count, double interval) {
    Monitor::Environment environment;
    environment.threaded = false;
    auto monitor = std::make_unique<Monitor>(false, std::move(environment));
    monitor->setFacts(facts);
    for (const SystemReading& reading : fixtureTicks(last, count, interval)) monitor->apply(reading);
    return monitor;
}

} // namespace tavrick::render
