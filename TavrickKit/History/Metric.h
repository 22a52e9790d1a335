#pragma once

#include "Readings/QuantityBounds.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Support/JsonFwd.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// The name of one recorded series: a quantity sampled and kept over time,
// some of them naming the thing they measure (a cluster, a sensor group, a
// fan, an accessory part, a volume, a core). The payload is part of the
// identity, so cluster "P" and clusterFrequency "P" are different series.
class Metric {
public:
    enum class Case : std::uint8_t {
        cpuUser,
        cpuSystem,
        cluster,
        clusterFrequency,
        gpu,
        memoryPressure,
        memoryUsed,
        swapUsed,
        networkIn,
        networkOut,
        diskRead,
        diskWrite,
        systemPower,
        socPower,
        cpuPower,
        gpuPower,
        anePower,
        batteryPower,
        batteryCharge,
        batteryPlugged,
        temperature,
        fan,
        routerLatency,
        internetLatency,
        routerLoss,
        internetLoss,
        batteryHealth,
        batteryCycles,
        batteryCapacity,
        accessoryCharge,
        volumeAvailable,
        volumeTotal,
        coreUser,
        coreSystem,
    };
    static constexpr int caseCount = 34;

    // The cases without payload.
    static Metric cpuUser() { return Metric(Case::cpuUser); }
    static Metric cpuSystem() { return Metric(Case::cpuSystem); }
    static Metric gpu() { return Metric(Case::gpu); }
    static Metric memoryPressure() { return Metric(Case::memoryPressure); }
    static Metric memoryUsed() { return Metric(Case::memoryUsed); }
    static Metric swapUsed() { return Metric(Case::swapUsed); }
    static Metric networkIn() { return Metric(Case::networkIn); }
    static Metric networkOut() { return Metric(Case::networkOut); }
    static Metric diskRead() { return Metric(Case::diskRead); }
    static Metric diskWrite() { return Metric(Case::diskWrite); }
    static Metric systemPower() { return Metric(Case::systemPower); }
    static Metric socPower() { return Metric(Case::socPower); }
    static Metric cpuPower() { return Metric(Case::cpuPower); }
    static Metric gpuPower() { return Metric(Case::gpuPower); }
    static Metric anePower() { return Metric(Case::anePower); }
    static Metric batteryPower() { return Metric(Case::batteryPower); }
    static Metric batteryCharge() { return Metric(Case::batteryCharge); }
    static Metric batteryPlugged() { return Metric(Case::batteryPlugged); }
    static Metric routerLatency() { return Metric(Case::routerLatency); }
    static Metric internetLatency() { return Metric(Case::internetLatency); }
    static Metric routerLoss() { return Metric(Case::routerLoss); }
    static Metric internetLoss() { return Metric(Case::internetLoss); }
    static Metric batteryHealth() { return Metric(Case::batteryHealth); }
    static Metric batteryCycles() { return Metric(Case::batteryCycles); }
    static Metric batteryCapacity() { return Metric(Case::batteryCapacity); }

    // The cases with payload.
    static Metric cluster(std::string name) { return Metric(Case::cluster, std::move(name)); }
    static Metric clusterFrequency(std::string name) { return Metric(Case::clusterFrequency, std::move(name)); }
    static Metric temperature(SensorGroup group);
    static Metric fan(std::int64_t number) { return Metric(Case::fan, {}, {}, number); }
    static Metric accessoryCharge(std::string accessory, std::string part) {
        return Metric(Case::accessoryCharge, std::move(accessory), std::move(part));
    }
    static Metric volumeAvailable(std::string path) { return Metric(Case::volumeAvailable, std::move(path)); }
    static Metric volumeTotal(std::string path) { return Metric(Case::volumeTotal, std::move(path)); }
    static Metric coreUser(std::int64_t core) { return Metric(Case::coreUser, {}, {}, core); }
    static Metric coreSystem(std::int64_t core) { return Metric(Case::coreSystem, {}, {}, core); }

    Case kind() const { return kind_; }
    // The cluster name, accessory name or volume path; empty for other cases.
    const std::string& name() const { return name_; }
    // The accessory's part; empty for other cases.
    const std::string& part() const { return part_; }
    // The fan or core number; 0 for other cases.
    std::int64_t number() const { return number_; }
    // The sensor group of a temperature; meaningless for other cases.
    SensorGroup group() const;
    // What kind of value the series holds, and so which values it can hold.
    Quantity quantity() const;

    // The archive key, absent for the per-core cases (they are never archived).
    std::optional<std::string> key() const;
    // The metric an archive key names, or none.
    static std::optional<Metric> fromKey(std::string_view key);

    // The case's own name, which is also its JSON key.
    static std::string_view caseName(Case kind);

    // One-key object: {"cpuUser":{}}, {"cluster":{"_0":"P"}},
    // {"accessoryCharge":{"_0":"Keyboard","_1":"Main"}}.
    Json toJson() const;
    static Metric fromJson(const Json& json);

    bool operator==(const Metric&) const = default;
    std::strong_ordering operator<=>(const Metric&) const = default;

    std::size_t hash() const;

private:
    explicit Metric(Case kind, std::string name = {}, std::string part = {}, std::int64_t number = 0)
        : kind_(kind), name_(std::move(name)), part_(std::move(part)), number_(number) {}

    Case kind_;
    std::string name_;
    std::string part_;
    // Fan or core number, or the sensor group's position.
    std::int64_t number_ = 0;
};

} // namespace tavrick

template <>
struct std::hash<tavrick::Metric> {
    std::size_t operator()(const tavrick::Metric& metric) const noexcept { return metric.hash(); }
};
