#pragma once

#include "Readings/Power/BatteryReading.h"
#include "Support/FileSystemRoot.h"
#include "Support/JsonFwd.h"

#include <optional>

namespace tavrick {

// The internal battery and the power adapter; nothing without a battery.
// Every call reads the machine afresh.
std::optional<BatteryReading> readBattery(const FileSystemRoot& root);

// The battery's properties under the smart-battery driver's keys
// ("BatteryInstalled", "CurrentCapacity", "MaxCapacity", "AppleRawMaxCapacity",
// "DesignCapacity", "CycleCount", "Temperature" in 0.01 °C, "Voltage" in mV,
// "Amperage" in mA, "TimeRemaining" in minutes, "IsCharging", "FullyCharged",
// "ExternalConnected", "AdapterDetails" {"Watts", "Name"},
// "PowerTelemetryData" {"SystemPowerIn" in mW}), made from the first present
// system battery under /sys/class/power_supply and its adapters. Nothing when
// there is no such battery. Attributes that are missing, empty or out of
// their range leave their key out.
std::optional<Json> batteryProperties(const FileSystemRoot& root);

// The reading from such properties (also the "BatteryData" dictionary with
// its fallback keys). Nothing when the properties are empty or
// "BatteryInstalled" is not the boolean true.
std::optional<BatteryReading> batteryFromProperties(const Json& properties, bool lowPowerMode);

// The system's low-power mode: the platform profile "low-power".
bool lowPowerModeEnabled(const FileSystemRoot& root);

} // namespace tavrick
