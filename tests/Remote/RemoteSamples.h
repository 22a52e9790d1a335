#pragma once

// Values that cross the remote link, shaped like a busy desktop's, for the
// link's tests and benchmarks.

#include "History/Culprits/MinuteCulprits.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/HistorySlice.h"
#include "History/HistoryStore.h"
#include "History/Metric.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteHello.h"
#include "Remote/RemoteWire.h"
#include "Support/Bytes.h"

#include <string>

namespace tavrick::test {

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
    hello.wire = RemoteWire::version;
    hello.features = std::vector<std::string>{"history", "demand"};
    return hello;
}

inline ProcessUsage sampleProcess(std::int32_t pid) {
    ProcessUsage process;
    process.pid = pid;
    process.name = "process-" + std::to_string(pid);
    process.path = "/usr/lib/example/bin/process-" + std::to_string(pid);
    process.cpu = (pid % 17) * 0.013;
    process.memory = static_cast<std::uint64_t>(pid % 29) * 1048576 + 4096;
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
    SystemReading reading(date, 2.0);
    CPUReading cpu;
    for (int i = 0; i < 8; ++i) {
        CoreUsage core;
        core.id = i;
        core.cluster = i < 4 ? "E" : "P";
        core.tier = i < 4 ? CoreTier::efficiency : CoreTier::performance;
        core.user = 0.1 * i;
        core.system = 0.02 * i;
        cpu.cores.push_back(core);
    }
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
    for (const char* id : {"enp3s0", "wlp2s0", "docker0"}) {
        InterfaceReading interface;
        interface.id = id;
        interface.isLinked = true;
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
    wifi.interface = "wlp2s0";
    wifi.ssid = "Home";
    wifi.rssi = -52;
    wifi.noise = -92;
    wifi.transmitRate = 866.7;
    wifi.channel = 36;
    network.wifi = wifi;
    reading.network = network;
    SensorsReading sensors;
    for (int i = 0; i < 24; ++i)
        sensors.sensors.push_back(TemperatureSensor{"Tp" + std::to_string(i), i < 12 ? SensorGroup::cpu : SensorGroup::other,
                                                    40.0 + i * 0.75});
    sensors.groups = SensorGroupReading::groups(sensors.sensors);
    FanReading fan;
    fan.id = 0;
    fan.rpm = 1200;
    fan.minimum = 1000;
    fan.maximum = 5000;
    sensors.fans = {fan};
    reading.sensors = sensors;
    std::vector<DiskReading> disks(2);
    disks[0].id = "nvme0n1";
    disks[0].readBytesPerSecond = 1048576;
    disks[1].id = "sda";
    disks[1].isExternal = true;
    reading.disks = disks;
    std::vector<VolumeReading> volumes(2);
    volumes[0].url = "/";
    volumes[0].name = "Root";
    volumes[0].total = 512000000000;
    volumes[0].available = 200000000000;
    volumes[0].isRoot = true;
    volumes[1].url = "/home";
    volumes[1].name = "Home";
    volumes[1].total = 1024000000000;
    volumes[1].available = 600000000000;
    reading.volumes = volumes;
    ProcessesReading rows;
    for (int i = 0; i < processes; ++i) rows.processes.push_back(sampleProcess(100 + i));
    rows.count = processes + 40;
    rows.threads = processes * 5;
    reading.processes = rows;
    return reading;
}

inline MinuteCulprits sampleCulprits(Date date = Date{800000040.0}) {
    MinuteCulprits culprits(date);
    for (int i = 0; i < 5; ++i) {
        culprits.cpu.push_back(Culprit{"App " + std::to_string(i), 1.5 - i * 0.25});
        culprits.memory.push_back(Culprit{"App " + std::to_string(i), 1e9 - i * 1e8});
    }
    return culprits;
}

// A day of minute history at one-minute steps: `metrics` series of 1440
// points each, hourly culprits and some events.
inline HistorySlice sampleDaySlice(int metrics = 24, Date start = Date{800000000.0}) {
    HistorySlice slice(start, start.adding(86400), 60);
    for (int m = 0; m < metrics; ++m) {
        Metric metric = m < 16 ? Metric::coreUser(m) : Metric::fan(m - 16);
        std::vector<HistoryPoint> points;
        points.reserve(1440);
        // A core's share is a fraction, a fan's speed rpm: each within its
        // metric's range, as a sharer's history holds it.
        const double scale = m < 16 ? 1000.0 : 10.0;
        for (int i = 0; i < 1440; ++i)
            points.push_back(HistoryPoint{start.adding(30 + 60.0 * i), (i * 37 + m * 11) % 1000 / scale});
        slice.values[metric] = points;
        slice.maxima[metric] = points;
    }
    for (int h = 0; h < 24; ++h) slice.culprits.emplace_back(start.adding(3600.0 * h), 60, sampleCulprits(start.adding(3600.0 * h)));
    for (int i = 0; i < 5; ++i) slice.paths["App " + std::to_string(i)] = "/usr/bin/app" + std::to_string(i);
    for (int i = 0; i < 50; ++i) {
        HistoryEvent event;
        event.date = start.adding(1000.0 * i);
        event.kind = i % 2 ? HistoryEvent::Kind::appLaunched : HistoryEvent::Kind::processStarted;
        event.subject = "App " + std::to_string(i % 5);
        slice.events.push_back(event);
    }
    return slice;
}

// The history payload of a day, as a sharer sends it to a new watcher:
// `series` series of 1440 minutes, a culprit minute an hour and their paths.
inline Bytes sampleDayPayload(int series = 24, Date start = Date{800000000.0}) {
    const HistorySlice day = sampleDaySlice(series, start);
    CulpritHistory culprits;
    for (int h = 0; h < 24; ++h) culprits.append(sampleCulprits(start.adding(3600.0 * h)), day.paths);
    const std::string text = HistoryStore::encode(day.values, culprits);
    return Bytes(text.begin(), text.end());
}

} // namespace tavrick::test
