#include "Remote/RemoteSense.h"

#include "Readings/QuantityBounds.h"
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

// A value outside its quantity's range becomes absent.
template <typename T>
void keep(Quantity quantity, std::optional<T>& value) {
    if (value && !isSensible(quantity, static_cast<double>(*value))) value.reset();
}

void fraction(std::optional<double>& value) { keep(Quantity::fraction, value); }
void celsius(std::optional<double>& value) { keep(Quantity::celsius, value); }
void watts(std::optional<double>& value) { keep(Quantity::watts, value); }
void signedWatts(std::optional<double>& value) { keep(Quantity::signedWatts, value); }
void memoryBytes(std::optional<std::uint64_t>& value) { keep(Quantity::memoryBytes, value); }
void byteRate(std::optional<double>& value) { keep(Quantity::byteRate, value); }
void eventRate(std::optional<double>& value) { keep(Quantity::eventRate, value); }
void megahertz(std::optional<double>& value) { keep(Quantity::megahertz, value); }

bool isFraction(double value) { return isSensible(Quantity::fraction, value); }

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
    keep(Quantity::seconds, cpu->uptime);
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
    memoryBytes(gpu->memoryUsed);
    memoryBytes(gpu->memoryAllocated);
}

void senseMemory(std::optional<MemoryReading>& memory) {
    if (!memory) return;
    for (std::uint64_t amount : {memory->total, memory->used, memory->app, memory->wired, memory->compressed,
                                 memory->cachedFiles, memory->free}) {
        if (!isSensible(Quantity::memoryBytes, static_cast<double>(amount))) {
            memory.reset();
            return;
        }
    }
    memoryBytes(memory->swapTotal);
    memoryBytes(memory->swapUsed);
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
    std::erase_if(power->rails, [](const auto& rail) { return !isSensible(Quantity::watts, rail.second); });
    for (auto& die : power->dies) {
        watts(die.cpu);
        watts(die.ane);
        watts(die.dram);
    }
}

void senseSensors(std::optional<SensorsReading>& sensors) {
    if (!sensors) return;
    keepOnly(sensors->sensors,
             [](TemperatureSensor& sensor) { return isSensible(Quantity::celsius, sensor.celsius); });
    keepOnly(sensors->groups, [](SensorGroupReading& group) {
        return isSensible(Quantity::celsius, group.maximum) && isSensible(Quantity::celsius, group.average) &&
               group.sensors >= 0;
    });
    keepOnly(sensors->fans, [](FanReading& fan) { return isSensible(Quantity::rpm, fan.rpm); });
    for (auto& fan : sensors->fans) {
        keep(Quantity::rpm, fan.target);
        keep(Quantity::rpm, fan.minimum);
        keep(Quantity::rpm, fan.maximum);
    }
}

void senseBattery(std::optional<BatteryReading>& battery) {
    if (!battery) return;
    if (!isFraction(battery->charge)) {
        battery.reset();
        return;
    }
    keep(Quantity::rating, battery->health);
    keep(Quantity::count, battery->cycles);
    keep(Quantity::count, battery->designCapacity);
    keep(Quantity::count, battery->maxCapacity);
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
            if (!isSensible(Quantity::bytes, figure)) return false;
        for (double count : {drive.powerOnHours, drive.powerCycles, drive.unsafeShutdowns, drive.mediaErrors})
            if (!isSensible(Quantity::count, count)) return false;
        return true;
    });
    keepOnly(reading.disks, [](DiskReading& disk) {
        keepWithin(disk.readLatency, 0, 1e6);
        keepWithin(disk.writeLatency, 0, 1e6);
        return isSensible(Quantity::byteRate, disk.readBytesPerSecond) &&
               isSensible(Quantity::byteRate, disk.writeBytesPerSecond) &&
               isSensible(Quantity::eventRate, disk.readsPerSecond) &&
               isSensible(Quantity::eventRate, disk.writesPerSecond) &&
               isSensible(Quantity::bytes, static_cast<double>(disk.bytesRead)) &&
               isSensible(Quantity::bytes, static_cast<double>(disk.bytesWritten));
    });
    keepOnly(reading.volumes, [](VolumeReading& volume) {
        const auto total = static_cast<double>(volume.total);
        return isSensible(Quantity::bytes, total) && within(static_cast<double>(volume.available), 0, total) &&
               within(static_cast<double>(volume.free), 0, total);
    });
}

void senseNetwork(std::optional<NetworkReading>& network) {
    if (!network) return;
    keepOnly(network->interfaces, [](InterfaceReading& interface) {
        keep(Quantity::bitRate, interface.linkSpeed);
        return isSensible(Quantity::byteRate, interface.receivedPerSecond) &&
               isSensible(Quantity::byteRate, interface.sentPerSecond) &&
               isSensible(Quantity::eventRate, interface.packetsInPerSecond) &&
               isSensible(Quantity::eventRate, interface.packetsOutPerSecond) &&
               isSensible(Quantity::eventRate, interface.errorsPerSecond) &&
               isSensible(Quantity::bytes, static_cast<double>(interface.received)) &&
               isSensible(Quantity::bytes, static_cast<double>(interface.sent));
    });
    if (network->wifi) {
        keep(Quantity::signal, network->wifi->rssi);
        keep(Quantity::signal, network->wifi->noise);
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
        return isSensible(Quantity::cores, process.cpu) && isSensible(Quantity::memoryBytes, static_cast<double>(process.memory));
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
        // Cut here, so a table past its ceiling never waits for the
        // watcher's thread, nor is copied there.
        return RemoteMessage::culprits(std::move(*culprits),
                                       boundedPaths(std::move(payload.paths), culpritPathsKept));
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
