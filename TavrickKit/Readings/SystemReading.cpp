/*
 * Converts one sampling tick to a JSON object and back. The two methods mirror each other key for
 * key, so a part that is added or renamed must change in both, or it is lost on the way through.
 */
#include "Readings/SystemReading.h"
#include "Support/Json.h"

namespace tavrick {

Json SystemReading::toJson() const {
    Json j = Json::object();
    json::set(j, "date", date);
    json::set(j, "interval", interval);
    // The parts from here on are optionals passed on as they are, so a list that was read and
    // found empty reaches the encoder as a present value, distinct from a part that was not read.
    json::setOptional(j, "cpu", cpu);
    json::setOptional(j, "gpu", gpu);
    json::setOptional(j, "memory", memory);
    json::setOptional(j, "power", power);
    json::setOptional(j, "sensors", sensors);
    json::setOptional(j, "battery", battery);
    json::setOptional(j, "accessories", accessories);
    json::setOptional(j, "blockers", blockers);
    json::setOptional(j, "drives", drives);
    json::setOptional(j, "disks", disks);
    json::setOptional(j, "volumes", volumes);
    json::setOptional(j, "network", network);
    json::setOptional(j, "processes", processes);
    return j;
}

SystemReading SystemReading::fromJson(const Json& j) {
    // These are the two required keys. They feed the constructor, so no reading exists until both
    // have been decoded.
    SystemReading r(json::required<Date>(j, "date"), json::required<double>(j, "interval"));
    r.cpu = json::optional<CPUReading>(j, "cpu");
    r.gpu = json::optional<GPUReading>(j, "gpu");
    r.memory = json::optional<MemoryReading>(j, "memory");
    r.power = json::optional<PowerReading>(j, "power");
    r.sensors = json::optional<SensorsReading>(j, "sensors");
    r.battery = json::optional<BatteryReading>(j, "battery");
    r.accessories = json::optional<std::vector<AccessoryBattery>>(j, "accessories");
    r.blockers = json::optional<std::vector<SleepBlocker>>(j, "blockers");
    r.drives = json::optional<std::vector<DriveHealth>>(j, "drives");
    r.disks = json::optional<std::vector<DiskReading>>(j, "disks");
    r.volumes = json::optional<std::vector<VolumeReading>>(j, "volumes");
    r.network = json::optional<NetworkReading>(j, "network");
    r.processes = json::optional<ProcessesReading>(j, "processes");
    return r;
}

} // namespace tavrick
