/*
 * Builds sample values from constants and loop counters, so the same arguments describe the same
 * machine on each run. Small builders feed larger ones: `sampleHello` takes its facts from
 * `sampleFacts`, `sampleReading` gets its rows from `sampleProcess`, and `sampleDayPayload`
 * encodes what `sampleDaySlice` and `sampleCulprits` make. `largestReading` and
 * `largestHistoryAnswer` aim at size instead, with full lists and long texts. No state is shared,
 * and each call returns a new value that a test may spoil freely. The tests rely on exact indices,
 * names and counts, so a changed figure here can fail an assertion there.
 */
#pragma once

// Values that cross the remote link, shaped like a busy desktop's, for the
// link's tests and benchmarks.

#include "History/Culprits/MinuteCulprits.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/HistorySlice.h"
#include "History/HistoryStore.h"
#include "History/Network/ConnectionFlow.h"
#include "History/Metric.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteHello.h"
#include "Remote/RemoteWire.h"
#include "Support/Bytes.h"

#include <string>
#include <vector>

namespace tavrick::test {

// The figures agree with each other and with `sampleReading`: four performance and four efficiency
// cores make the 8 logical ones, the memory is 32 GiB (32 times 1073741824) like that reading's
// total, and E and P are the names its clusters carry.
inline MacFacts sampleFacts() {
    MacFacts facts;
    facts.productName = "Desktop";
    facts.model = "Studio 2";
    facts.chip = "Example CPU";
    facts.osVersion = "Debian 12";
    facts.osBuild = "6.1.0";
    facts.memory = 34359738368ull;
    facts.logicalCores = 8;
    facts.tiers = {TierCount{CoreTier::performance, 4}, TierCount{CoreTier::efficiency, 4}};
    facts.fans = 1;
    facts.clusters = {"E", "P"};
    return facts;
}

inline RemoteHello sampleHello() {
    RemoteHello hello;
    hello.name = "Studio";
    hello.facts = sampleFacts();
    hello.version = "1.4";
    // Taken from the constant rather than written as a number, so the sample hello keeps matching
    // the wire version this build speaks when that version changes.
    hello.wire = RemoteWire::version;
    hello.features = std::vector<std::string>{"history", "demand"};
    return hello;
}

// Derives each figure from the pid by remainders, so rows differ yet a given pid gives the same
// row each time. The pid must not be negative: a negative remainder would wrap around in the
// unsigned memory figure.
inline ProcessUsage sampleProcess(std::int32_t pid) {
    ProcessUsage process;
    process.pid = pid;
    process.name = "process-" + std::to_string(pid);
    process.path = "/usr/lib/example/bin/process-" + std::to_string(pid);
    // For pid 100 the remainder by 17 is 15, so the share is 0.195, and the remainder by 29 is 13,
    // so the memory is 13 MiB plus 4096 bytes. The share repeats every 17 pids, which gives a long
    // list many ties for the trimming tests.
    process.cpu = (pid % 17) * 0.013;
    process.memory = static_cast<std::uint64_t>(pid % 29) * 1048576 + 4096;
    // The three optional figures are left unset on most pids, so a list mixes rows with and
    // without them. Pid 100 has no disk read, a disk write of 0 (present, though zero) and a GPU
    // share of 0.01; pid 102 reads 4000 bytes a second.
    if (pid % 3 == 0) process.diskReadPerSecond = (pid % 7) * 1000.0;
    if (pid % 4 == 0) process.diskWritePerSecond = (pid % 5) * 500.0;
    if (pid % 5 == 0) process.gpu = (pid % 11) * 0.01;
    process.threads = 1 + pid % 9;
    process.uid = 1000;
    process.isExact = true;
    return process;
}

// A full reading: every part present, with `processes` process rows.
inline SystemReading sampleReading(int processes, Date date = Date{800000000.0}) {
    // The parts below are built as locals and then assigned, so a test can change a part of the
    // result in place. Parts not assigned here, such as power, GPU and battery, stay unset, and a
    // test has to emplace them before it writes to them.
    SystemReading reading(date, 2.0);
    CPUReading cpu;
    // Cores 0 to 3 belong to E and 4 to 7 to P. The shares grow with the index but stay within
    // range: core 7, the busiest, has 0.7 user and 0.14 system, 0.84 together.
    for (int i = 0; i < 8; ++i) {
        CoreUsage core;
        core.id = i;
        core.cluster = i < 4 ? "E" : "P";
        core.tier = i < 4 ? CoreTier::efficiency : CoreTier::performance;
        core.user = 0.1 * i;
        core.system = 0.02 * i;
        cpu.cores.push_back(core);
    }
    // Two clusters of four cores account for the eight above. Both get a usage, so a test can
    // spoil the first and check that the second keeps its own.
    for (const char* name : {"E", "P"}) {
        ClusterReading cluster;
        cluster.name = name;
        cluster.cores = 4;
        cluster.usage = 0.3;
        cluster.deliveredMHz = 2400.5;
        cluster.maxMHz = 3600;
        cpu.clusters.push_back(cluster);
    }
    cpu.user = 0.21;
    cpu.system = 0.05;
    cpu.load = {1.25, 0.98, 0.71};
    cpu.uptime = 86400.5;
    reading.cpu = cpu;
    MemoryReading memory;
    memory.total = 34359738368ull;
    // Used is exactly the sum of the three figures after it: 10 GiB of apps, 1 GiB wired and 1 GiB
    // compressed make 12 GiB. Change them together.
    memory.used = 12884901888ull;
    memory.app = 10737418240ull;
    memory.wired = 1073741824ull;
    memory.compressed = 1073741824ull;
    memory.cachedFiles = 8589934592ull;
    memory.free = 13958643712ull;
    memory.swapTotal = 2147483648ull;
    memory.swapUsed = 0;
    memory.available = 0.64;
    reading.memory = memory;
    NetworkReading network;
    // The order matters to the tests, which spoil the interface at index 2 and expect the other
    // two to remain.
    for (const char* id : {"enp3s0", "wlp2s0", "docker0"}) {
        InterfaceReading interface;
        interface.id = id;
        interface.isLinked = true;
        // The id is made a `std::string` because comparing two `const char*` would compare
        // addresses, not text.
        interface.isPrimary = std::string(id) == "enp3s0";
        interface.receivedPerSecond = 120345.5;
        interface.sentPerSecond = 20345.25;
        interface.received = 123456789012ull;
        interface.sent = 12345678901ull;
        interface.linkSpeed = 1000000000ull;
        interface.addresses = {"192.168.1.20", "2001:db8::20"};
        network.interfaces.push_back(interface);
    }
    WiFiReading wifi;
    // Names the second interface of the list above, so the Wi-Fi part refers to an interface the
    // reading really has.
    wifi.interface = "wlp2s0";
    wifi.ssid = "Home";
    wifi.rssi = -52;
    wifi.noise = -92;
    wifi.transmitRate = 866.7;
    wifi.channel = 36;
    network.wifi = wifi;
    reading.network = network;
    SensorsReading sensors;
    // Keys run from Tp0 to Tp23 in list order, so when the sensor at index 3 is dropped, Tp4 is
    // found in its place. Temperatures climb from 40 to 57.25 degrees, and the first twelve belong
    // to the CPU group.
    for (int i = 0; i < 24; ++i)
        sensors.sensors.push_back(TemperatureSensor{"Tp" + std::to_string(i), i < 12 ? SensorGroup::cpu : SensorGroup::other,
                                                    40.0 + i * 0.75});
    // Computed from the list just filled, so the groups match its sensors; called before the loop,
    // it would see an empty list.
    sensors.groups = SensorGroupReading::groups(sensors.sensors);
    FanReading fan;
    fan.id = 0;
    fan.rpm = 1200;
    fan.minimum = 1000;
    fan.maximum = 5000;
    sensors.fans = {fan};
    reading.sensors = sensors;
    // Two disks, so that one can be dropped and the other recognised by its id. Only the first has
    // a read rate set here.
    std::vector<DiskReading> disks(2);
    disks[0].id = "nvme0n1";
    disks[0].readBytesPerSecond = 1048576;
    disks[1].id = "sda";
    disks[1].isExternal = true;
    reading.disks = disks;
    std::vector<VolumeReading> volumes(2);
    volumes[0].url = "/";
    volumes[0].name = "Root";
    // Each volume has less available than its total. The sense tests break this on the second
    // volume by setting available to the total plus one, which removes the volume.
    volumes[0].total = 512000000000;
    volumes[0].available = 200000000000;
    volumes[0].isRoot = true;
    volumes[1].url = "/home";
    volumes[1].name = "Home";
    volumes[1].total = 1024000000000;
    volumes[1].available = 600000000000;
    reading.volumes = volumes;
    ProcessesReading rows;
    // Pids count up from 100 in list order, so the row at index n has pid 100 + n. The decoding
    // test uses this to tell which rows were kept.
    for (int i = 0; i < processes; ++i) rows.processes.push_back(sampleProcess(100 + i));
    // The machine's count is 40 above the rows listed, as if some processes were left out. It lets
    // a test see that cutting rows leaves the count alone: 5000 rows give 5040 before and after.
    rows.count = processes + 40;
    rows.threads = processes * 5;
    reading.processes = rows;
    return reading;
}

// The largest reading a sharer sends, as a big machine makes it: every list
// at the ceiling a watcher keeps of it (the sharer cuts its lists there) and
// its processes trimmed, every figure of every element present, every text
// as long as such texts run on real machines (kernel and firmware names,
// volume and application paths, interface addresses in full).
inline SystemReading largestReading(Date date = Date{800000000.0}) {
    // The interval, like most fractions below, has many digits on purpose: a number with more
    // digits takes more room once it is written as JSON, and this reading is meant to take the
    // most.
    SystemReading reading(date, 2.000123);
    // Appends the index to a text, which makes the entries of a list distinct while keeping their
    // length close to the same.
    auto numbered = [](const std::string& text, int i) { return text + std::to_string(i); };
    CPUReading cpu;
    // Eight cores share a cluster name, so the 512 cores use cluster-0 to cluster-63, the same 64
    // names the next loop gives its clusters. Changing either limit or the divisor breaks that
    // match.
    for (int i = 0; i < 512; ++i) {
        CoreUsage core;
        core.id = i;
        core.cluster = numbered("cluster-", i / 8);
        core.tier = i % 3 == 0 ? CoreTier::efficiency : CoreTier::performance;
        // The small step keeps even the last core in range: 0.123456789 plus 511 times 0.0001 is
        // about 0.1746, far below one with the system share added.
        core.user = 0.123456789 + i * 1e-4;
        core.system = 0.0123456789;
        cpu.cores.push_back(core);
    }
    for (int i = 0; i < 64; ++i) {
        ClusterReading cluster;
        cluster.name = numbered("cluster-", i);
        cluster.tier = i % 2 ? CoreTier::efficiency : CoreTier::performance;
        // Spreads the 64 clusters over four dies of sixteen, with `place` counting 0 to 15 within
        // each die. Cluster 37 is on die 2 at place 5.
        cluster.die = i / 16;
        cluster.dies = 4;
        cluster.cores = 8;
        cluster.usage = 0.456789123;
        cluster.active = 0.876543219;
        cluster.requestedMHz = 3456.789;
        cluster.deliveredMHz = 3412.345;
        cluster.maxMHz = 5700;
        cluster.watts = 12.3456789;
        cluster.place = i % 16;
        cpu.clusters.push_back(cluster);
    }
    cpu.user = 0.345678912;
    cpu.system = 0.0456789123;
    cpu.load = {123.45, 118.9, 101.25};
    cpu.uptime = 31536000.123456;
    reading.cpu = cpu;

    GPUReading gpu;
    gpu.cores = 128;
    gpu.utilization = 0.87654321;
    gpu.renderer = 0.7654321;
    gpu.tiler = 0.654321;
    gpu.active = 0.954321;
    gpu.mhz = 1398.765;
    gpu.maxMHz = 2100;
    gpu.memoryUsed = 51539607552ull;
    gpu.memoryAllocated = 68719476736ull;
    reading.gpu = gpu;

    MemoryReading memory;
    memory.total = 2199023255552ull;
    // The sizes add up exactly: app, wired and compressed make the 1 TiB used, and used, cached
    // files and free make the 2 TiB total. The last digits of the three parts differ only to make
    // that sum come out.
    memory.used = 1099511627776ull;
    memory.app = 879609302220ull;
    memory.wired = 109951162777ull;
    memory.compressed = 109951162779ull;
    memory.cachedFiles = 549755813888ull;
    memory.free = 549755813888ull;
    memory.swapTotal = 68719476736ull;
    memory.swapUsed = 1234567890ull;
    memory.pressure = MemoryPressure::warning;
    memory.available = 0.456789123;
    memory.pageInsPerSecond = 12345.678;
    memory.pageOutsPerSecond = 2345.678;
    memory.swapInsPerSecond = 345.678;
    memory.swapOutsPerSecond = 45.678;
    memory.compressionsPerSecond = 5678.912;
    memory.decompressionsPerSecond = 4567.891;
    reading.memory = memory;

    PowerReading power;
    power.cpu = 312.345678;
    power.gpu = 245.678912;
    power.ane = 1.23456789;
    power.dram = 45.6789123;
    power.rails = {{PowerRail::memoryController, 12.3456789},
                   {PowerRail::fabric, 23.456789},
                   {PowerRail::display, 3.456789},
                   {PowerRail::media, 4.56789}};
    power.soc = 560.123456;
    power.system = 812.345678;
    power.counters = EnergyCounters::moving();
    // One entry for each of the four dies the clusters are spread over, numbered 0 to 3 like their
    // `die`.
    for (int i = 0; i < 4; ++i) power.dies.push_back(DiePower{i, 78.9123456, 0.3456789, 11.2345678});
    reading.power = power;

    SensorsReading sensors;
    // 400 is the number of sensors `RemoteWire::sensible` keeps, so this list passes uncut. The
    // cast runs through the group values 0 to 5 in turn, so it relies on the enumeration having
    // six groups numbered from zero.
    for (int i = 0; i < 400; ++i)
        sensors.sensors.push_back(TemperatureSensor{numbered("hwmon12/temp", i) + "_input", SensorGroup(i % 6),
                                                    41.123456 + i * 0.01, numbered("DIMM_P1_", i) + " Temperature"});
    sensors.groups = SensorGroupReading::groups(sensors.sensors);
    for (int i = 0; i < 16; ++i) {
        FanReading fan;
        fan.id = i;
        fan.rpm = 2345.678;
        fan.target = 2400.5;
        fan.minimum = 1200.25;
        fan.maximum = 6800.75;
        sensors.fans.push_back(fan);
    }
    sensors.thermalPressure = ThermalPressure::moderate;
    reading.sensors = sensors;

    BatteryReading battery;
    battery.charge = 0.87654321;
    battery.health = 0.9123456;
    battery.cycles = 1234;
    battery.designCapacity = 99999;
    battery.maxCapacity = 91234;
    battery.temperature = 31.234567;
    battery.isCharging = true;
    battery.externalPower = true;
    battery.timeRemaining = 123;
    battery.voltage = 17.123456;
    battery.amperage = 3.2345678;
    battery.watts = 55.4321987;
    battery.adapterWatts = 140.123456;
    battery.adapterName = "140W USB-C Power Adapter (Model 1234)";
    battery.adapterInputWatts = 148.765432;
    battery.notChargingReason = 0;
    reading.battery = battery;

    std::vector<AccessoryBattery> accessories;
    // Each accessory lists three parts, each with its own charge and charging state, so the long
    // ids and names repeat beside 96 part entries.
    for (int i = 0; i < 32; ++i) {
        AccessoryBattery accessory;
        accessory.id = numbered("/org/freedesktop/UPower/devices/headset_dev_AA_BB_CC_DD_EE_", i);
        accessory.name = numbered("Someone's Wireless Noise-Cancelling Headphones ", i);
        accessory.category = AccessoryBattery::Category::headphones;
        accessory.parts = {{"Left", 0.87, false}, {"Case", 0.45, true}, {"Right", 0.86, false}};
        accessories.push_back(accessory);
    }
    reading.accessories = accessories;

    std::vector<SleepBlocker> blockers;
    for (int i = 0; i < 64; ++i) {
        SleepBlocker blocker;
        blocker.id = numbered("123456.", i);
        blocker.pid = 123456;
        blocker.process = "firefox-esr";
        blocker.app = "Firefox ESR Web Browser";
        blocker.path = "/var/lib/flatpak/app/org.mozilla.firefox/x86_64/stable/active/files/lib/firefox/firefox";
        blocker.kind = SleepBlocker::Kind::idle;
        blocker.name = numbered("Playing audio in a background tab of a long-running session ", i);
        // Set relative to the reading's date, so the blocker began about an hour earlier whichever
        // date the caller passes.
        blocker.since = date.adding(-3600.5);
        blockers.push_back(blocker);
    }
    reading.blockers = blockers;

    std::vector<DriveHealth> drives;
    std::vector<DiskReading> disks;
    std::vector<VolumeReading> volumes;
    // One loop fills three lists so that they agree by index: drive and disk 5 are both nvme5n1
    // with the same model, and the odd entries are external disks beside ejectable volumes. 64 is
    // also the number of volumes `sensible` keeps.
    for (int i = 0; i < 64; ++i) {
        DriveHealth drive;
        drive.id = numbered("nvme", i) + "n1";
        drive.model = "Samsung SSD 990 PRO with Heatsink 4TB";
        drive.used = 0.12;
        drive.availableSpare = 0.99;
        drive.spareThreshold = 0.1;
        drive.temperature = 44.85;
        drive.bytesRead = 123456789012345.0;
        drive.bytesWritten = 98765432109876.0;
        drive.powerOnHours = 12345;
        drive.powerCycles = 1234;
        drive.unsafeShutdowns = 123;
        drive.mediaErrors = 0;
        drives.push_back(drive);

        DiskReading disk;
        disk.id = numbered("nvme", i) + "n1";
        disk.name = "Samsung SSD 990 PRO with Heatsink 4TB";
        disk.isExternal = i % 2 == 1;
        disk.readBytesPerSecond = 1234567890.123;
        disk.writeBytesPerSecond = 987654321.456;
        disk.readsPerSecond = 123456.789;
        disk.writesPerSecond = 98765.432;
        disk.readLatency = 0.000123456;
        disk.writeLatency = 0.000234567;
        disk.bytesRead = 123456789012345ull;
        disk.bytesWritten = 98765432109876ull;
        disks.push_back(disk);

        VolumeReading volume;
        volume.url = numbered("file:///media/someone/Backups%20of%20the%20Photo%20Library%20", i) + "/";
        volume.name = numbered("Backups of the Photo Library ", i);
        volume.total = 4000787030016;
        // Available is 100 GB above free, and both stay below the total. A volume with more
        // available than its total would be dropped by `sensible`, and the reading would no longer
        // be the largest.
        volume.available = 1234567890123;
        volume.free = 1134567890123;
        volume.format = "btrfs";
        volume.isInternal = i % 2 == 0;
        volume.isEjectable = i % 2 == 1;
        volume.isRoot = i == 0;
        volumes.push_back(volume);
    }
    reading.drives = drives;
    reading.disks = disks;
    reading.volumes = volumes;

    NetworkReading network;
    for (int i = 0; i < 64; ++i) {
        InterfaceReading interface;
        interface.id = numbered("enp65s0f1np", i);
        interface.displayName = "Mellanox Technologies MT2892 Family [ConnectX-6 Dx]";
        interface.kind = InterfaceKind::physical;
        interface.medium = InterfaceMedium::ethernet;
        interface.isLinked = true;
        // Only the first interface is primary; the others are equal to it in all but their
        // numbers.
        interface.isPrimary = i == 0;
        interface.receivedPerSecond = 1234567890.123;
        interface.sentPerSecond = 987654321.456;
        interface.packetsInPerSecond = 1234567.891;
        interface.packetsOutPerSecond = 987654.321;
        interface.errorsPerSecond = 12.345;
        interface.received = 12345678901234567ull;
        interface.sent = 9876543210987654ull;
        interface.linkSpeed = 100000000000ull;
        // Two numbered IPv4 addresses and four IPv6 ones with their zeros written out, since the
        // shortened form of the same address would take less room.
        interface.addresses = {numbered("192.168.100.", i), numbered("10.20.30.", i),
                               "2001:0db8:85a3:0000:0000:8a2e:0370:7334", "fd12:3456:789a:0001:0000:0000:0000:0001",
                               "2001:0db8:85a3:0000:1234:8a2e:0370:7335", "fd12:3456:789a:0001:0000:0000:0000:0002"};
        network.interfaces.push_back(interface);
    }
    WiFiReading wifi;
    wifi.interface = "wlp2s0";
    wifi.ssid = "The Long Name of Someone's Home Network";
    wifi.rssi = -52;
    wifi.noise = -92;
    wifi.transmitRate = 2401.9;
    wifi.channel = 149;
    wifi.band = "5 GHz";
    wifi.phyMode = "802.11ax";
    network.wifi = wifi;
    reading.network = network;

    ProcessesReading rows;
    // 85 is the most processes a trimmed reading holds, the bound the sense tests check. The rows
    // are equal in CPU, memory and the other rates, so nothing but pid and name tells them apart.
    for (int i = 0; i < 85; ++i) {
        ProcessUsage process;
        process.pid = 1234567 + i;
        process.name = numbered("WebKitWebProcess-", i);
        process.path = "/var/lib/flatpak/app/org.gnome.Epiphany/x86_64/stable/active/files/libexec/"
                       "webkit2gtk-4.1/WebKitWebProcess";
        process.cpu = 1.23456789;
        process.memory = 12345678901ull;
        process.diskReadPerSecond = 1234567.891;
        process.diskWritePerSecond = 987654.321;
        process.watts = 12.3456789;
        process.gpu = 0.123456789;
        process.wakeupsPerSecond = 123.456789;
        process.threads = 1234;
        process.responsiblePID = 1234500;
        process.uid = 1000;
        process.isExact = true;
        // Also relative to the reading's date, so no process starts after the reading that lists
        // it.
        process.started = date.adding(-1.5);
        rows.processes.push_back(process);
    }
    // The totals speak for the whole machine and lie far above the 85 rows listed, as they must: a
    // count below the rows would be raised to their number.
    rows.count = 12345;
    rows.threads = 123456;
    reading.processes = rows;
    return reading;
}

// The default date is a whole minute, 13333334 times 60 seconds. Only the CPU and memory lists are
// filled; the others stay empty.
inline MinuteCulprits sampleCulprits(Date date = Date{800000040.0}) {
    MinuteCulprits culprits(date);
    for (int i = 0; i < 5; ++i) {
        // Both lists run from busiest to least busy: CPU falls from 1.5 to 0.5 and memory from 1e9
        // to 6e8. They name the same five apps, App 0 to App 4, which the path tables below must
        // cover.
        culprits.cpu.push_back(Culprit{"App " + std::to_string(i), 1.5 - i * 0.25});
        culprits.memory.push_back(Culprit{"App " + std::to_string(i), 1e9 - i * 1e8});
    }
    return culprits;
}

// A day of minute history at one-minute steps: `metrics` series of 1440
// points each, hourly culprits and some events.
inline HistorySlice sampleDaySlice(int metrics = 24, Date start = Date{800000000.0}) {
    // 86400 seconds at a step of 60 make the 1440 points of each series; the loop limit below has
    // to follow if either changes.
    HistorySlice slice(start, start.adding(86400), 60);
    for (int m = 0; m < metrics; ++m) {
        // The first 16 series are cores and those after them fans counted from 0, so the default
        // of 24 gives 16 cores and 8 fans.
        Metric metric = m < 16 ? Metric::coreUser(m) : Metric::fan(m - 16);
        std::vector<HistoryPoint> points;
        points.reserve(1440);
        // A core's share is a fraction, a fan's speed rpm: each within its
        // metric's range, as a sharer's history holds it.
        const double scale = m < 16 ? 1000.0 : 10.0;
        // Points lie in the middle of their minute, from 30 to 86370 seconds after the start. The
        // remainder is taken in whole numbers before the division: core 2 at minute 100 has (3700
        // + 22) % 1000 = 722, so 0.722, while fan 2 (m = 18) has 898, so 89.8. As 37 shares no
        // factor with 1000, a series runs 1000 points before it repeats.
        for (int i = 0; i < 1440; ++i)
            points.push_back(HistoryPoint{start.adding(30 + 60.0 * i), (i * 37 + m * 11) % 1000 / scale});
        // The same points serve as means and maxima, so no maximum is below its mean.
        slice.values[metric] = points;
        slice.maxima[metric] = points;
    }
    // One entry an hour, passed with 60, where `largestHistoryAnswer` has one a minute passed with
    // 1. The entry and the culprits inside it carry the same date.
    for (int h = 0; h < 24; ++h) slice.culprits.emplace_back(start.adding(3600.0 * h), 60, sampleCulprits(start.adding(3600.0 * h)));
    // Covers exactly the five names `sampleCulprits` uses, so each culprit of the slice has a
    // path.
    for (int i = 0; i < 5; ++i) slice.paths["App " + std::to_string(i)] = "/usr/bin/app" + std::to_string(i);
    for (int i = 0; i < 50; ++i) {
        HistoryEvent event;
        // The 50 events lie 1000 seconds apart; the last, at 49000 seconds, is still well within
        // the day.
        event.date = start.adding(1000.0 * i);
        event.kind = i % 2 ? HistoryEvent::Kind::appLaunched : HistoryEvent::Kind::processStarted;
        event.subject = "App " + std::to_string(i % 5);
        slice.events.push_back(event);
    }
    return slice;
}

// The series a big machine records: the 25 of the machine as a whole, 4
// clusters' load and frequency, 6 sensor groups, 8 fans, 16 volumes' space
// and the charge of an accessory's 4 parts: 83.
inline std::vector<Metric> bigMachineMetrics() {
    // The entries must differ from each other, because `largestHistoryAnswer` uses them as keys: a
    // repeated metric would overwrite its series and leave fewer than the number stated above.
    std::vector<Metric> metrics = {
        Metric::cpuUser(),        Metric::cpuSystem(),      Metric::gpu(),           Metric::memoryPressure(),
        Metric::memoryUsed(),     Metric::swapUsed(),       Metric::networkIn(),     Metric::networkOut(),
        Metric::diskRead(),       Metric::diskWrite(),      Metric::systemPower(),   Metric::socPower(),
        Metric::cpuPower(),       Metric::gpuPower(),       Metric::anePower(),      Metric::batteryPower(),
        Metric::batteryCharge(),  Metric::batteryPlugged(), Metric::routerLatency(), Metric::internetLatency(),
        Metric::routerLoss(),     Metric::internetLoss(),   Metric::batteryHealth(), Metric::batteryCycles(),
        Metric::batteryCapacity()};
    for (int i = 0; i < 4; ++i) {
        metrics.push_back(Metric::cluster("cluster-" + std::to_string(i)));
        metrics.push_back(Metric::clusterFrequency("cluster-" + std::to_string(i)));
    }
    for (SensorGroup group : allSensorGroups) metrics.push_back(Metric::temperature(group));
    for (int fan = 0; fan < 8; ++fan) metrics.push_back(Metric::fan(fan));
    // The first volume is the root and the other fifteen are numbered from 1, which gives sixteen
    // distinct paths. Each adds two series, space available and total, so 32 in all.
    for (int volume = 0; volume < 16; ++volume) {
        const std::string path = volume == 0 ? "/" : "/mnt/data-volume-" + std::to_string(volume);
        metrics.push_back(Metric::volumeAvailable(path));
        metrics.push_back(Metric::volumeTotal(path));
    }
    for (const char* part : {"Main", "Left", "Right", "Case"})
        metrics.push_back(Metric::accessoryCharge("Headphones of the desk", part));
    return metrics;
}

// The largest history answer a watcher asks for, a day and a half of
// minutes, as a big, busy machine's sharer cuts it: the 83 series of
// `bigMachineMetrics` at 2,160 minutes (means and maxima), the 25 busiest
// apps of every minute, the 20,000 events a slice keeps, 500 flows and 60
// apps' paths. bench/LargestHistoryAnswer.cpp cuts the same from a year of
// such history written to an archive.
inline HistorySlice largestHistoryAnswer(Date start = Date{800000000.0}) {
    // 36 hours of 60 minutes. The slice's end, the points and the culprits follow from this
    // constant, but the spacing of the events further down is worked out by hand.
    constexpr int minutes = 2160;
    HistorySlice slice(start, start.adding(minutes * 60.0), 60);
    // Folds a number onto 60 names, so however far the counters below run, the culprits and flows
    // name only apps that have an entry in `paths`.
    const auto app = [](std::int64_t n) { return "Application " + std::to_string(n % 60); };
    for (const Metric& metric : bigMachineMetrics()) {
        std::vector<HistoryPoint> points;
        points.reserve(minutes);
        // Values cycle through 0 to 0.96 every 97 minutes; dividing by 100.0 rather than 100 keeps
        // the fraction.
        for (int i = 0; i < minutes; ++i) points.push_back(HistoryPoint{start.adding(30 + 60.0 * i), (i % 97) / 100.0});
        // Copied first and moved on the next line. The order matters: moving first would leave
        // nothing to copy for the means.
        slice.values[metric] = points;
        slice.maxima[metric] = std::move(points);
    }
    for (int i = 0; i < minutes; ++i) {
        MinuteCulprits apps(start.adding(60.0 * i));
        // Five lists of five apps. Each list starts at a different multiple of the minute: at
        // minute 1 they begin at apps 1, 3, 5, 7 and 11. Within a list the five names follow one
        // another and so never repeat, and the figures fall from first to last.
        for (int k = 0; k < 5; ++k) {
            apps.cpu.push_back({app(i + k), 1.5 - k * 0.2});
            apps.memory.push_back({app(i * 3 + k), 2e9 - k * 1e8});
            apps.energy.push_back({app(i * 5 + k), 12.0 - k});
            apps.disk.push_back({app(i * 7 + k), 4e6 - k * 1e5});
            apps.network.push_back({app(i * 11 + k), 2e5 - k * 1e4});
        }
        slice.culprits.emplace_back(start.adding(60.0 * i), 1, std::move(apps));
    }
    for (int i = 0; i < 60; ++i)
        slice.paths[app(i)] = "/usr/share/applications/application-" + std::to_string(i) + ".desktop";
    // 129600 seconds divided by 20000 events is 6.48, so the events fill the slice evenly and the
    // last falls just before its end. Change this figure along with `minutes` or the number of
    // events.
    for (int i = 0; i < 20000; ++i)
        slice.events.emplace_back(start.adding(6.48 * i),
                                  i % 2 ? HistoryEvent::Kind::processEnded : HistoryEvent::Kind::processStarted,
                                  "worker-process-" + std::to_string(i % 50), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, static_cast<std::int32_t>(1000 + i % 30000));
    // The index is part of the address and the host name, so the 500 flows are distinct although
    // their apps repeat after 60. Decimal digits are also valid in an IPv6 group, so the addresses
    // are well formed.
    for (int i = 0; i < 500; ++i)
        slice.connections.push_back(ConnectionFlow{app(i),
                                                   "2001:db8:" + std::to_string(i) + "::" + std::to_string(i % 8), 443,
                                                   "host-" + std::to_string(i) + ".example.org", 1000.0 + i, 200});
    return slice;
}

// The history payload of a day, as a sharer sends it to a new watcher:
// `series` series of 1440 minutes, a culprit minute an hour and their paths.
inline Bytes sampleDayPayload(int series = 24, Date start = Date{800000000.0}) {
    // Supplies both the series and the table of paths; its own culprits, maxima and events do not
    // go into the payload.
    const HistorySlice day = sampleDaySlice(series, start);
    CulpritHistory culprits;
    // Builds the hourly culprits anew, at the same times as the slice's, because the encoder takes
    // a `CulpritHistory` rather than a slice's list. Each minute is appended with the paths that
    // name its apps.
    for (int h = 0; h < 24; ++h) culprits.append(sampleCulprits(start.adding(3600.0 * h)), day.paths);
    const std::string text = HistoryStore::encode(day.values, culprits);
    return Bytes(text.begin(), text.end());
}

} // namespace tavrick::test
