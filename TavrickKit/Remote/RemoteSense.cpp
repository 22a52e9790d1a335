#include "Remote/RemoteSense.h"

#include "Remote/RemoteDay.h"
#include "Remote/RemoteLimits.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace tavrick::RemoteWire {

namespace {

// Comparisons written so that NaN is never within a range.
bool within(double value, double low, double high) { return value >= low && value <= high; }

template <typename T>
void keepWithin(std::optional<T>& value, double low, double high) {
    if (value && !within(static_cast<double>(*value), low, high)) value.reset();
}

void fraction(std::optional<double>& value) { keepWithin(value, 0, 1); }
void celsius(std::optional<double>& value) { keepWithin(value, lowestCelsius, highestCelsius); }
void watts(std::optional<double>& value) { keepWithin(value, 0, mostWatts); }
// Watts with a sign (a battery's: negative while it discharges).
void signedWatts(std::optional<double>& value) { keepWithin(value, -mostWatts, mostWatts); }
void bytes(std::optional<std::uint64_t>& value) { keepWithin(value, 0, mostBytes); }
void byteRate(std::optional<double>& value) { keepWithin(value, 0, mostBytesPerSecond); }
void eventRate(std::optional<double>& value) { keepWithin(value, 0, mostPerSecond); }
void megahertz(std::optional<double>& value) { keepWithin(value, 0, mostMHz); }

bool isFraction(double value) { return within(value, 0, 1); }

void date(std::optional<Date>& value) {
    if (value && !isSensibleDate(*value)) value.reset();
}

template <typename T, typename Keep>
void keepOnly(std::vector<T>& list, Keep keep) {
    std::erase_if(list, [&](T& element) { return !keep(element); });
}

template <typename T, typename Keep>
void keepOnly(std::optional<std::vector<T>>& list, Keep keep) {
    if (list) keepOnly(*list, keep);
}

void senseCPU(std::optional<CPUReading>& cpu) {
    if (!cpu) return;
    if (!isFraction(cpu->user) || !isFraction(cpu->system) || !isFraction(cpu->total())) {
        cpu.reset();
        return;
    }
    keepOnly(cpu->cores, [](CoreUsage& core) {
        return isFraction(core.user) && isFraction(core.system) && isFraction(core.total());
    });
    for (auto& cluster : cpu->clusters) {
        fraction(cluster.usage);
        fraction(cluster.active);
        megahertz(cluster.requestedMHz);
        megahertz(cluster.deliveredMHz);
        megahertz(cluster.maxMHz);
        watts(cluster.watts);
    }
    if (!std::all_of(cpu->load.begin(), cpu->load.end(), [](double load) { return within(load, 0, 1e6); }))
        cpu->load.clear();
    keepWithin(cpu->uptime, 0, 1e10);
}

void senseGPU(std::optional<GPUReading>& gpu) {
    if (!gpu) return;
    keepWithin(gpu->cores, 0, 1e6);
    fraction(gpu->utilization);
    fraction(gpu->renderer);
    fraction(gpu->tiler);
    fraction(gpu->active);
    megahertz(gpu->mhz);
    megahertz(gpu->maxMHz);
    bytes(gpu->memoryUsed);
    bytes(gpu->memoryAllocated);
}

void senseMemory(std::optional<MemoryReading>& memory) {
    if (!memory) return;
    for (std::uint64_t amount : {memory->total, memory->used, memory->app, memory->wired, memory->compressed,
                                 memory->cachedFiles, memory->free}) {
        if (!within(static_cast<double>(amount), 0, mostBytes)) {
            memory.reset();
            return;
        }
    }
    bytes(memory->swapTotal);
    bytes(memory->swapUsed);
    fraction(memory->available);
    for (auto* rate : {&memory->pageInsPerSecond, &memory->pageOutsPerSecond, &memory->swapInsPerSecond,
                       &memory->swapOutsPerSecond, &memory->compressionsPerSecond,
                       &memory->decompressionsPerSecond})
        eventRate(*rate);
}

void sensePower(std::optional<PowerReading>& power) {
    if (!power) return;
    for (auto* figure : {&power->cpu, &power->gpu, &power->ane, &power->dram, &power->soc, &power->system})
        watts(*figure);
    std::erase_if(power->rails, [](const auto& rail) { return !within(rail.second, 0, mostWatts); });
    for (auto& die : power->dies) {
        watts(die.cpu);
        watts(die.ane);
        watts(die.dram);
    }
}

void senseSensors(std::optional<SensorsReading>& sensors) {
    if (!sensors) return;
    keepOnly(sensors->sensors,
             [](TemperatureSensor& sensor) { return within(sensor.celsius, lowestCelsius, highestCelsius); });
    keepOnly(sensors->groups, [](SensorGroupReading& group) {
        return within(group.maximum, lowestCelsius, highestCelsius) &&
               within(group.average, lowestCelsius, highestCelsius) && group.sensors >= 0;
    });
    keepOnly(sensors->fans, [](FanReading& fan) { return within(fan.rpm, 0, mostRPM); });
    for (auto& fan : sensors->fans) {
        keepWithin(fan.target, 0, mostRPM);
        keepWithin(fan.minimum, 0, mostRPM);
        keepWithin(fan.maximum, 0, mostRPM);
    }
}

void senseBattery(std::optional<BatteryReading>& battery) {
    if (!battery) return;
    if (!isFraction(battery->charge)) {
        battery.reset();
        return;
    }
    keepWithin(battery->health, 0, 2);
    keepWithin(battery->cycles, 0, 1e6);
    keepWithin(battery->designCapacity, 0, 1e9);
    keepWithin(battery->maxCapacity, 0, 1e9);
    celsius(battery->temperature);
    keepWithin(battery->timeRemaining, 0, 1e7);
    keepWithin(battery->voltage, 0, 1000);
    keepWithin(battery->amperage, -1000, 1000);
    signedWatts(battery->watts);
    watts(battery->adapterWatts);
    watts(battery->adapterInputWatts);
}

void senseStorage(SystemReading& reading) {
    keepOnly(reading.drives, [](DriveHealth& drive) {
        celsius(drive.temperature);
        for (double figure : {drive.used, drive.availableSpare, drive.spareThreshold})
            if (!within(figure, 0, 1000)) return false;
        for (double figure : {drive.bytesRead, drive.bytesWritten})
            if (!within(figure, 0, 1e21)) return false;
        for (double count : {drive.powerOnHours, drive.powerCycles, drive.unsafeShutdowns, drive.mediaErrors})
            if (!within(count, 0, 1e12)) return false;
        return true;
    });
    keepOnly(reading.disks, [](DiskReading& disk) {
        keepWithin(disk.readLatency, 0, 1e6);
        keepWithin(disk.writeLatency, 0, 1e6);
        return within(disk.readBytesPerSecond, 0, mostBytesPerSecond) &&
               within(disk.writeBytesPerSecond, 0, mostBytesPerSecond) &&
               within(disk.readsPerSecond, 0, mostPerSecond) && within(disk.writesPerSecond, 0, mostPerSecond) &&
               within(static_cast<double>(disk.bytesRead), 0, 1e21) &&
               within(static_cast<double>(disk.bytesWritten), 0, 1e21);
    });
    keepOnly(reading.volumes, [](VolumeReading& volume) {
        const auto total = static_cast<double>(volume.total);
        return within(total, 0, mostBytes) && within(static_cast<double>(volume.available), 0, total) &&
               within(static_cast<double>(volume.free), 0, total);
    });
}

void senseNetwork(std::optional<NetworkReading>& network) {
    if (!network) return;
    keepOnly(network->interfaces, [](InterfaceReading& interface) {
        keepWithin(interface.linkSpeed, 0, 1e13);
        return within(interface.receivedPerSecond, 0, mostBytesPerSecond) &&
               within(interface.sentPerSecond, 0, mostBytesPerSecond) &&
               within(interface.packetsInPerSecond, 0, mostPerSecond) &&
               within(interface.packetsOutPerSecond, 0, mostPerSecond) &&
               within(interface.errorsPerSecond, 0, mostPerSecond) &&
               within(static_cast<double>(interface.received), 0, 1e21) &&
               within(static_cast<double>(interface.sent), 0, 1e21);
    });
    if (network->wifi) {
        keepWithin(network->wifi->rssi, -150, 0);
        keepWithin(network->wifi->noise, -150, 0);
        keepWithin(network->wifi->transmitRate, 0, 1e6);
        keepWithin(network->wifi->channel, 0, 1000);
    }
}

void senseProcesses(std::optional<ProcessesReading>& processes) {
    if (!processes) return;
    keepOnly(processes->processes, [](ProcessUsage& process) {
        byteRate(process.diskReadPerSecond);
        byteRate(process.diskWritePerSecond);
        watts(process.watts);
        fraction(process.gpu);
        eventRate(process.wakeupsPerSecond);
        keepWithin(process.threads, 0, 1e7);
        date(process.started);
        return within(process.cpu, 0, mostProcessCores) && within(static_cast<double>(process.memory), 0, mostBytes);
    });
    // The count says how many run; never fewer than are listed.
    if (!within(static_cast<double>(processes->count), static_cast<double>(processes->processes.size()), 1e9))
        processes->count = static_cast<std::int64_t>(processes->processes.size());
    keepWithin(processes->threads, 0, 1e9);
}

} // namespace

bool isSensibleDate(Date date) { return within(date.sinceReferenceDate, earliestDate, latestDate); }

std::optional<SystemReading> sensible(SystemReading reading) {
    if (!isSensibleDate(reading.date)) return std::nullopt;
    // The sharer's own cuts first, so no work below is spent on what they
    // drop. Its trimming leaves at most 85 processes; a list within that is
    // left whole, as trimming it again could pick other ones among equals.
    reading = bounded(std::move(reading));
    if (reading.processes && reading.processes->processes.size() > mostTrimmedProcesses)
        reading = trimmed(std::move(reading));
    if (!within(reading.interval, 0, 86400)) reading.interval = 0;
    senseCPU(reading.cpu);
    senseGPU(reading.gpu);
    senseMemory(reading.memory);
    sensePower(reading.power);
    senseSensors(reading.sensors);
    senseBattery(reading.battery);
    keepOnly(reading.accessories, [](AccessoryBattery& accessory) {
        keepOnly(accessory.parts, [](AccessoryBattery::Part& part) { return isFraction(part.charge); });
        return true;
    });
    keepOnly(reading.blockers, [](SleepBlocker& blocker) {
        date(blocker.since);
        return true;
    });
    senseStorage(reading);
    senseNetwork(reading.network);
    senseProcesses(reading.processes);
    return reading;
}

std::optional<MinuteCulprits> sensible(MinuteCulprits culprits) {
    if (!isSensibleDate(culprits.date)) return std::nullopt;
    culprits = bounded(std::move(culprits));
    for (auto* list : {&culprits.cpu, &culprits.memory, &culprits.energy, &culprits.disk, &culprits.network})
        keepOnly(*list, [](Culprit& culprit) { return within(culprit.value, 0, 1e15); });
    return culprits;
}

std::optional<RemoteMessage> received(RemoteMessage message) {
    switch (message.messageCase()) {
    case RemoteMessage::Case::hello:
        return RemoteMessage::hello(bounded(std::move(std::get<RemoteHello>(message.payload))));
    case RemoteMessage::Case::day: {
        const auto& day = std::get<RemoteMessage::Day>(message.payload);
        if (day.content) return message;
        auto content = decodeDay(std::string_view(reinterpret_cast<const char*>(day.data.data()), day.data.size()));
        if (!content) return std::nullopt;
        RemoteMessage::Day decoded;
        decoded.content = std::make_shared<const HistoryStore::Content>(std::move(*content));
        return RemoteMessage{std::move(decoded)};
    }
    case RemoteMessage::Case::reading: {
        auto reading = sensible(std::move(std::get<RemoteMessage::Reading>(message.payload).reading));
        if (!reading) return std::nullopt;
        return RemoteMessage::reading(std::move(*reading));
    }
    case RemoteMessage::Case::culprits: {
        auto& payload = std::get<RemoteMessage::Culprits>(message.payload);
        auto culprits = sensible(std::move(payload.culprits));
        if (!culprits) return std::nullopt;
        return RemoteMessage::culprits(std::move(*culprits), std::move(payload.paths));
    }
    case RemoteMessage::Case::history: {
        auto& payload = std::get<RemoteMessage::History>(message.payload);
        std::optional<HistorySlice> slice;
        if (payload.slice) slice = bounded(std::move(*payload.slice));
        return RemoteMessage::history(payload.id, std::move(slice));
    }
    }
    return std::nullopt;
}

} // namespace tavrick::RemoteWire
