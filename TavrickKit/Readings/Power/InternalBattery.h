#pragma once

#include "Readings/Power/BatteryReading.h"
#include "Support/FileSystemRoot.h"
#include "Support/JsonFwd.h"

#include <optional>
#include <string>

namespace tavrick {

// The internal battery and the power adapter; nothing without a battery.
// Every call reads the machine afresh. `desktopProfile` is the desktop's own
// power profile where its service runs (see lowPowerModeEnabled).
std::optional<BatteryReading> readBattery(const FileSystemRoot& root,
                                          const std::optional<std::string>& desktopProfile = std::nullopt);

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

// The system's low-power mode. Where the desktop's power-profiles service
// runs, its profile says: "power-saver" is the low-power mode, whatever the
// firmware was set to for it (some firmware has no low-power profile, some
// machines no firmware profile at all). Elsewhere the firmware's platform
// profile says, when it is the firmware's power-saving choice: "low-power";
// on firmware that offers no "low-power", its quietest choice, "quiet", else
// "cool", which hold the power down to keep the fans or the case in check.
// "quiet" on firmware that also offers "low-power" is a choice of noise, not
// of power, and is not the low-power mode.
bool lowPowerModeEnabled(const FileSystemRoot& root, const std::optional<std::string>& desktopProfile = std::nullopt);

} // namespace tavrick
