#pragma once

#include "Support/JsonFwd.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The groups temperature sensors fall into, in their sorting order.
enum class SensorGroup { cpu, gpu, memory, storage, battery, other };

inline constexpr std::array<SensorGroup, 6> allSensorGroups = {SensorGroup::cpu,     SensorGroup::gpu,
                                                               SensorGroup::memory,  SensorGroup::storage,
                                                               SensorGroup::battery, SensorGroup::other};

// "cpu", "gpu", "memory", "storage", "battery", "other".
std::string rawValue(SensorGroup group);
std::optional<SensorGroup> sensorGroupFromRaw(std::string_view raw);
// "CPU", "GPU", "Memory", "Storage", "Battery", "Other".
std::string displayName(SensorGroup group);

template <>
struct JsonCoding<SensorGroup> {
    static Json encode(SensorGroup group);
    static SensorGroup decode(const Json& json);
};

// The system's thermal-pressure levels, rising.
enum class ThermalPressure { nominal = 0, moderate = 1, heavy = 2, trapping = 3, sleeping = 4 };

std::optional<ThermalPressure> thermalPressureFromRaw(std::int64_t raw);
// "Nominal", "Moderate", "Heavy", "Trapping", "Sleeping".
std::string displayName(ThermalPressure level);

template <>
struct JsonCoding<ThermalPressure> {
    static Json encode(ThermalPressure level);
    static ThermalPressure decode(const Json& json);
};

// One temperature sensor in one tick; its identity is its key. The key
// carries its group; the label is the name the machine gives the sensor
// ("Package id 0", "Composite", "edge", "Tctl"), the one its user knows.
struct TemperatureSensor {
    std::string key;
    SensorGroup group = SensorGroup::other;
    double celsius = 0;
    std::optional<std::string> label = std::nullopt;

    const std::string& id() const { return key; }
    Json toJson() const;
    static TemperatureSensor fromJson(const Json& json);
    bool operator==(const TemperatureSensor&) const = default;
};

// The summary of one group in one tick; its identity is its group.
struct SensorGroupReading {
    SensorGroup group = SensorGroup::other;
    double maximum = 0;
    double average = 0;
    std::int64_t sensors = 0;

    SensorGroup id() const { return group; }
    // One row per named group that has sensors, in group order; `other`
    // sensors make no row.
    static std::vector<SensorGroupReading> groups(const std::vector<TemperatureSensor>& sensors);

    Json toJson() const;
    static SensorGroupReading fromJson(const Json& json);
    bool operator==(const SensorGroupReading&) const = default;
};

// One fan in one tick; its identity is the fan's number.
struct FanReading {
    std::int64_t id = 0;
    double rpm = 0;
    std::optional<double> target;
    std::optional<double> minimum;
    std::optional<double> maximum;

    // Where the speed stands in the fan's range, 0 to 1; only when both
    // limits are known and the minimum is below the maximum.
    std::optional<double> fraction() const;

    Json toJson() const;
    static FanReading fromJson(const Json& json);
    bool operator==(const FanReading&) const = default;
};

// Temperatures by group, fans and thermal pressure.
struct SensorsReading {
    std::vector<SensorGroupReading> groups;
    std::vector<TemperatureSensor> sensors;
    std::vector<FanReading> fans;
    std::optional<ThermalPressure> thermalPressure;

    // The row of a group, when it has one.
    std::optional<SensorGroupReading> group(SensorGroup group) const;

    Json toJson() const;
    static SensorsReading fromJson(const Json& json);
    bool operator==(const SensorsReading&) const = default;
};

} // namespace tavrick
