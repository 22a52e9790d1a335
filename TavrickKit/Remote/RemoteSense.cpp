/*
 * Checks what a sharing machine sent before a watcher uses it. The received function picks the
 * path by the message's case: a day is decoded, a history slice is cut to its bounds, and a hello,
 * a reading or minute culprits go through their overload of sensible, which cuts sizes first and
 * then judges values. A bad optional figure becomes absent, a bad required one takes its list
 * element or section with it, and a bad date or a day that can't be decoded rejects the message.
 * Nothing is kept between calls, as each value is moved in and handed back.
 */
#include "Remote/RemoteSense.h"

#include "Readings/QuantityBounds.h"
#include "Remote/RemoteDay.h"
#include "Remote/RemoteLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

namespace tavrick::RemoteWire {

namespace {

// Comparisons written so that NaN is never within a range.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// For figures whose range is set at the call instead of by a quantity. Both ends belong to the
// range, so a channel limited to 0 and 1000 may be either, while 1001 becomes absent.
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

// Numbers that place a thing among its kind (a CPU, a cluster on its die, a
// die, a fan): below what any machine counts, so that the views' "+ 1" and
// their texts stay within reason.
constexpr double mostCPUs = 4096;
constexpr double mostClusters = 64;
constexpr double mostDies = 64;
constexpr double mostFans = 64;
// Sensors a group of temperature sensors counts.
constexpr double mostSensors = 4096;
// What a battery reports: charge cycles, and its capacity in mAh.
constexpr double mostCycles = 1e6;
constexpr double mostMilliampHours = 1e7;
// Seconds an operation of a disk may take on average.
constexpr double longestLatency = 3600;

// Places count from zero, so the highest one allowed is one below the count: with 64 fans, 0 to 63
// pass and 64 does not.
bool isIndex(std::int64_t value, double count) { return within(static_cast<double>(value), 0, count - 1); }
bool isCoreCount(std::int64_t value) { return isSensible(Quantity::cores, static_cast<double>(value)); }

void date(std::optional<Date>& value) {
    if (value && !isSensibleDate(*value)) value.reset();
}

// The callback gets each element by mutable reference, so one pass can blank an element's optional
// fields and also decide whether it stays. Those that stay keep their order.
template <typename T, typename Keep>
void keepOnly(std::vector<T>& list, Keep keep) {
    std::erase_if(list, [&](T& element) { return !keep(element); });
}

// An absent list stays absent, and a list that loses its last element stays present but empty.
template <typename T, typename Keep>
void keepOnly(std::optional<std::vector<T>>& list, Keep keep) {
    if (list) keepOnly(*list, keep);
}

void senseCPU(std::optional<CPUReading>& cpu) {
    if (!cpu) return;
    // The total is judged apart from its parts, as user and system can each pass while the total
    // does not. These figures aren't optional, so a bad one drops the whole CPU section, its cores
    // and clusters included.
    if (!isFraction(cpu->user) || !isFraction(cpu->system) || !isFraction(cpu->total())) {
        cpu.reset();
        return;
    }
    keepOnly(cpu->cores, [](CoreUsage& core) {
        return isIndex(core.id, mostCPUs) && isFraction(core.user) && isFraction(core.system) &&
               isFraction(core.total());
    });
    // Its place among its tier's clusters and its die name it in the views.
    keepOnly(cpu->clusters, [](ClusterReading& cluster) {
        fraction(cluster.usage);
        fraction(cluster.active);
        megahertz(cluster.requestedMHz);
        megahertz(cluster.deliveredMHz);
        megahertz(cluster.maxMHz);
        watts(cluster.watts);
        // The number of dies is checked before the die, because it sets the die's range: with 2
        // dies, only die 0 or 1 passes. The optional figures blanked above play no part in whether
        // the cluster stays.
        return isIndex(cluster.place, mostClusters) && within(static_cast<double>(cluster.dies), 1, mostDies) &&
               isIndex(cluster.die, static_cast<double>(cluster.dies)) && isCoreCount(cluster.cores);
    });
    // One bad load empties the whole list. Removing it alone would move the later ones into the
    // wrong places.
    if (!std::all_of(cpu->load.begin(), cpu->load.end(), [](double load) { return within(load, 0, 1e6); }))
        cpu->load.clear();
    keep(Quantity::seconds, cpu->uptime);
}

// No figure is required here: each one that fails goes absent by itself, and the section stays
// even if none is left.
void senseGPU(std::optional<GPUReading>& gpu) {
    if (!gpu) return;
    // A count of no cores is none.
    keepWithin(gpu->cores, 1, boundsOf(Quantity::cores).highest);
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
    // No part of the memory is larger than the whole.
    const auto total = static_cast<double>(memory->total);
    if (!isSensible(Quantity::memoryBytes, total)) {
        memory.reset();
        return;
    }
    // Each part is compared with the total, but the parts are not added up. A single bad one drops
    // the section: 17 GiB used of a 16 GiB total leaves no memory reading at all.
    for (std::uint64_t amount :
         {memory->used, memory->app, memory->wired, memory->compressed, memory->cachedFiles, memory->free}) {
        if (!within(static_cast<double>(amount), 0, total)) {
            memory.reset();
            return;
        }
    }
    // The swap total must be judged before the swap used, which takes it as its ceiling.
    memoryBytes(memory->swapTotal);
    // With no swap total, or one just blanked, the ceiling is 0: a used figure of 0 stays, and 2
    // GiB becomes absent.
    if (memory->swapUsed && !within(static_cast<double>(*memory->swapUsed), 0,
                                    static_cast<double>(memory->swapTotal.value_or(0))))
        memory->swapUsed.reset();
    fraction(memory->available);
    // The loop goes over pointers so that the fields themselves are changed, not copies of them.
    for (auto* rate : {&memory->pageInsPerSecond, &memory->pageOutsPerSecond, &memory->swapInsPerSecond,
                       &memory->swapOutsPerSecond, &memory->compressionsPerSecond,
                       &memory->decompressionsPerSecond})
        eventRate(*rate);
}

void sensePower(std::optional<PowerReading>& power) {
    if (!power) return;
    for (auto* figure : {&power->cpu, &power->gpu, &power->ane, &power->dram, &power->soc, &power->system})
        watts(*figure);
    // A rail is a pair and only its second part, the watts, is judged.
    std::erase_if(power->rails, [](const auto& rail) { return !isSensible(Quantity::watts, rail.second); });
    keepOnly(power->dies, [](DiePower& die) {
        watts(die.cpu);
        watts(die.ane);
        watts(die.dram);
        // A die stays on the strength of its id, even when its three figures have been blanked.
        return isIndex(die.id, mostDies);
    });
}

void senseSensors(std::optional<SensorsReading>& sensors) {
    if (!sensors) return;
    keepOnly(sensors->sensors,
             [](TemperatureSensor& sensor) { return isSensible(Quantity::celsius, sensor.celsius); });
    // A group has to agree with itself: an average of 85 beside a maximum of 80 is dropped, though
    // both could pass as temperatures.
    keepOnly(sensors->groups, [](SensorGroupReading& group) {
        return isSensible(Quantity::celsius, group.maximum) && isSensible(Quantity::celsius, group.average) &&
               group.average <= group.maximum && within(static_cast<double>(group.sensors), 1, mostSensors);
    });
    keepOnly(sensors->fans,
             [](FanReading& fan) { return isIndex(fan.id, mostFans) && isSensible(Quantity::rpm, fan.rpm); });
    // Runs after the fans with a bad id or speed are gone. A bad target or limit costs a fan that
    // figure alone.
    for (auto& fan : sensors->fans) {
        keep(Quantity::rpm, fan.target);
        keep(Quantity::rpm, fan.minimum);
        keep(Quantity::rpm, fan.maximum);
    }
}

void senseBattery(std::optional<BatteryReading>& battery) {
    if (!battery) return;
    // The charge is the one figure a battery can't do without; the others below go absent one at a
    // time.
    if (!isFraction(battery->charge)) {
        battery.reset();
        return;
    }
    keep(Quantity::rating, battery->health);
    keepWithin(battery->cycles, 0, mostCycles);
    keepWithin(battery->designCapacity, 0, mostMilliampHours);
    keepWithin(battery->maxCapacity, 0, mostMilliampHours);
    celsius(battery->temperature);
    keepWithin(battery->timeRemaining, 0, 1e7);
    keepWithin(battery->voltage, 0, 1000);
    // The range takes both signs, unlike the voltage's, so a negative current is kept.
    keepWithin(battery->amperage, -1000, 1000);
    signedWatts(battery->watts);
    watts(battery->adapterWatts);
    watts(battery->adapterInputWatts);
}

// Takes the whole reading because it covers three lists of it: drives, disks and volumes.
void senseStorage(SystemReading& reading) {
    keepOnly(reading.drives, [](DriveHealth& drive) {
        celsius(drive.temperature);
        // Endurance used is a rating (a drive counts up to 255 %); the spare
        // and its threshold are shares.
        if (!isSensible(Quantity::rating, drive.used) || !isFraction(drive.availableSpare) ||
            !isFraction(drive.spareThreshold))
            return false;
        // These figures and the counts below aren't optional and so can't be blanked: one bad
        // value drops the drive.
        for (double figure : {drive.bytesRead, drive.bytesWritten})
            if (!isSensible(Quantity::bytes, figure)) return false;
        // Hours are turned into seconds to be judged by the range for seconds: 10,000 hours are
        // checked as 36,000,000.
        if (!isSensible(Quantity::seconds, drive.powerOnHours * 3600)) return false;
        for (double count : {drive.powerCycles, drive.unsafeShutdowns, drive.mediaErrors})
            if (!isSensible(Quantity::count, count)) return false;
        return true;
    });
    // Latencies may go absent without harm to the disk, but its rates and byte totals are
    // required, and one out of range removes it.
    keepOnly(reading.disks, [](DiskReading& disk) {
        keepWithin(disk.readLatency, 0, longestLatency);
        keepWithin(disk.writeLatency, 0, longestLatency);
        return isSensible(Quantity::byteRate, disk.readBytesPerSecond) &&
               isSensible(Quantity::byteRate, disk.writeBytesPerSecond) &&
               isSensible(Quantity::eventRate, disk.readsPerSecond) &&
               isSensible(Quantity::eventRate, disk.writesPerSecond) &&
               isSensible(Quantity::bytes, static_cast<double>(disk.bytesRead)) &&
               isSensible(Quantity::bytes, static_cast<double>(disk.bytesWritten));
    });
    // Available and free space are each held against the total, not against each other. A volume
    // of 500 GB that claims 600 GB free is dropped.
    keepOnly(reading.volumes, [](VolumeReading& volume) {
        const auto total = static_cast<double>(volume.total);
        return isSensible(Quantity::bytes, total) && within(static_cast<double>(volume.available), 0, total) &&
               within(static_cast<double>(volume.free), 0, total);
    });
}

void senseNetwork(std::optional<NetworkReading>& network) {
    if (!network) return;
    // The link speed is the only figure an interface can lose and still stay.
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
    // Wi-Fi details are judged field by field and stay even if each of these four is blanked.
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
        // The ceiling is the largest 32-bit signed number, so a process ID that is kept fits in 32
        // bits.
        keepWithin(process.responsiblePID, 0, std::numeric_limits<std::int32_t>::max());
        date(process.started);
        // Only the ID, the CPU use and the memory decide whether a process stays. An ID of 0 is
        // allowed, a negative one is not.
        return process.pid >= 0 && isSensible(Quantity::cores, process.cpu) &&
               isSensible(Quantity::memoryBytes, static_cast<double>(process.memory));
    });
    // The count says how many run; never fewer than are listed.
    if (!within(static_cast<double>(processes->count), static_cast<double>(processes->processes.size()), 1e9))
        processes->count = static_cast<std::int64_t>(processes->processes.size());
    keepWithin(processes->threads, 0, 1e9);
}

} // namespace

// Both limits belong to the range. A date that is not a number fails as well, since the range test
// is false for NaN.
bool isSensibleDate(Date date) { return within(date.sinceReferenceDate, earliestDate, latestDate); }

// Only the date can reject a reading as a whole; past that check, sections and figures are dropped
// one by one and the rest is returned.
std::optional<SystemReading> sensible(SystemReading reading) {
    if (!isSensibleDate(reading.date)) return std::nullopt;
    // The sharer's own cuts first, so no work below is spent on what they
    // drop. Its trimming leaves at most 85 processes; a list within that is
    // left whole, as trimming it again could pick other ones among equals.
    reading = bounded(std::move(reading));
    if (reading.processes && reading.processes->processes.size() > mostTrimmedProcesses)
        reading = trimmed(std::move(reading));
    // The interval isn't optional, so 0 stands in for a bad one: -5, 90000 and NaN become 0, while
    // 86400, a day in seconds, is kept.
    if (!within(reading.interval, 0, 86400)) reading.interval = 0;
    senseCPU(reading.cpu);
    senseGPU(reading.gpu);
    senseMemory(reading.memory);
    sensePower(reading.power);
    senseSensors(reading.sensors);
    senseBattery(reading.battery);
    // An accessory loses the parts with a bad charge but stays in the list, even with no parts
    // left.
    keepOnly(reading.accessories, [](AccessoryBattery& accessory) {
        keepOnly(accessory.parts, [](AccessoryBattery::Part& part) { return isFraction(part.charge); });
        return true;
    });
    // A start date out of range becomes absent and the blocker stays; a negative process ID
    // removes it.
    keepOnly(reading.blockers, [](SleepBlocker& blocker) {
        date(blocker.since);
        return blocker.pid >= 0;
    });
    senseStorage(reading);
    senseNetwork(reading.network);
    senseProcesses(reading.processes);
    return reading;
}

// Unlike the other two overloads this one can't fail: a hello always comes back, with its bad
// figures set to 0, made absent or taken out of their list.
RemoteHello sensible(RemoteHello hello) {
    hello = bounded(std::move(hello));
    MacFacts& facts = hello.facts;
    // Figures the views print as they stand: none is better than a wrong one.
    if (!isSensible(Quantity::memoryBytes, static_cast<double>(facts.memory))) facts.memory = 0;
    if (!isCoreCount(facts.logicalCores)) facts.logicalCores = 0;
    keepOnly(facts.tiers, [](TierCount& tier) { return isCoreCount(tier.cores); });
    // The lower limit is 1, so a stated 0 becomes absent.
    keepWithin(facts.gpuCores, 1, boundsOf(Quantity::cores).highest);
    // This is a count and not a place, so 64 itself passes here, while the highest fan id let
    // through in a reading is 63.
    if (!within(static_cast<double>(facts.fans), 0, mostFans)) facts.fans = 0;
    return hello;
}

// Gives the range a culprit's value is judged by, as the same number means cores, bytes or watts
// depending on its kind. A new kind needs its own case here, or it falls through to the plain
// count at the end.
Quantity culpritQuantity(CulpritKind kind) {
    switch (kind) {
    case CulpritKind::cpu: return Quantity::cores;
    case CulpritKind::memory: return Quantity::memoryBytes;
    case CulpritKind::energy: return Quantity::watts;
    case CulpritKind::disk:
    case CulpritKind::network: return Quantity::byteRate;
    }
    return Quantity::count;
}

std::optional<MinuteCulprits> sensible(MinuteCulprits culprits) {
    // Tested before the cut, so that no work goes into culprits that are rejected anyway.
    if (!isSensibleDate(culprits.date)) return std::nullopt;
    culprits = bounded(std::move(culprits));
    for (CulpritKind kind : allCulpritKinds) {
        const Quantity quantity = culpritQuantity(kind);
        // A kind may end up with an empty list; the minute is still returned.
        keepOnly(culprits[kind], [&](Culprit& culprit) { return isSensible(quantity, culprit.value); });
    }
    return culprits;
}

// Gives back the message to hand on, or nothing when it has to be dropped. A hello and a history
// answer always come through; a day, a reading and culprits can be rejected.
std::optional<RemoteMessage> received(RemoteMessage message) {
    switch (message.messageCase()) {
    case RemoteMessage::Case::hello:
        return RemoteMessage::hello(sensible(std::move(std::get<RemoteHello>(message.payload))));
    case RemoteMessage::Case::day: {
        const auto& day = std::get<RemoteMessage::Day>(message.payload);
        // A day that already carries content was decoded before and passes as it is, so a second
        // call does no harm.
        if (day.content) return message;
        // The view borrows the message's bytes without copying them, so the message must stay
        // untouched until decoding is done.
        auto content = decodeDay(std::string_view(reinterpret_cast<const char*>(day.data.data()), day.data.size()));
        if (!content) return std::nullopt;
        // A new day is built so that the raw bytes aren't handed on with the content made from
        // them.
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
        // Moves only the culprits out of the payload; the paths are still whole when they are
        // moved below.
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
        // An answer without a slice, meaning the request was refused, is passed on with its id,
        // which tells the watcher which request it belongs to. A slice that is present gets no
        // further value checks in this function.
        if (payload.slice) slice = bounded(std::move(*payload.slice));
        return RemoteMessage::history(payload.id, std::move(slice));
    }
    }
    // Reached only when the case is none of the five above.
    return std::nullopt;
}

} // namespace tavrick::RemoteWire
