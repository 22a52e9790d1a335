#pragma once

#include "App/Monitor/Monitor.h"
#include "Models/Network/TrafficMonitor.h"
#include "ModuleViews/Network/ConnectionViewModel.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavrick::render {

// The machines the storage and network pictures are drawn for.
enum class Machine {
    hybrid,  // a laptop with a hybrid Intel chip: one NVMe drive, Wi-Fi, a VPN and a container bridge
    apple,   // an Apple-silicon laptop running Linux: its drive's health unread without the helper
    amd,     // an AMD desktop: two NVMe drives, a hard disk, a USB stick, a network share, wired
    vm,      // a virtual machine: one virtual disk, no drive health, no Wi-Fi
    hostile  // bad input everywhere
};

// The variant names ("hybrid", "apple", "amd", "vm", "hostile").
QString machineName(Machine machine);
const std::vector<Machine>& allMachines();

struct StorageFixture {
    std::optional<std::vector<DiskReading>> disks;
    std::optional<std::vector<VolumeReading>> volumes;
    std::optional<std::vector<DriveHealth>> drives;
};

struct NetworkFixture {
    std::optional<NetworkReading> network;
    std::vector<TrafficMonitor::ProcessTraffic> traffic;
    std::optional<Date> trafficUpdated;
    bool trafficFailed = false;
    ConnectionViewModel::Input connection;
};

StorageFixture storageFixture(Machine machine);
NetworkFixture networkFixture(Machine machine);

// A monitor that samples nothing itself, holding an hour of readings of
// the machine that end at fixtureNow(): volumes filling, disks and the
// network busy in spells, pings answered with a few lost.
std::unique_ptr<Monitor> storageNetworkMonitor(Machine machine);

// The reading at the end of that hour.
SystemReading storageNetworkReading(Machine machine, Date date, int step = 0);

} // namespace tavrick::render
