#pragma once

#include "Readings/Power/BusConnection.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <cstddef>

namespace tavrick {

// One power device as the UPower service describes it (its
// org.freedesktop.UPower.Device properties).
struct UPowerDevice {
    // UPower's kinds of device ("Type").
    enum Type : std::uint32_t {
        unknown = 0,
        linePower = 1,
        battery = 2,
        ups = 3,
        mouse = 5,
        keyboard = 6,
        gamingInput = 12,
        touchpad = 14,
        headset = 17,
        headphones = 19,
    };
    // Its charging states ("State").
    enum State : std::uint32_t { charging = 1 };
    // Its coarse battery levels ("BatteryLevel"): unknown, or none when the
    // device reports a percentage instead.
    enum Level : std::uint32_t { levelUnknown = 0, levelNone = 1 };

    std::string objectPath;
    // The kernel's power-supply path or name ("/sys/.../power_supply/
    // hidpp_battery_0", "BAT0"), or BlueZ's object path for a Bluetooth
    // device.
    std::string nativePath;
    std::string model;
    std::string serial;
    std::uint32_t type = unknown;
    // The device powers this machine (its own battery, a UPS).
    bool powerSupply = false;
    bool isPresent = true;
    // 0 to 100.
    std::optional<double> percentage;
    std::uint32_t state = 0;
    std::optional<std::uint32_t> batteryLevel;

    bool operator==(const UPowerDevice&) const = default;
};

// Asks UPower on the system bus for its devices: Bluetooth headsets, mice and
// keyboards (which it learns of from BlueZ), wireless receivers' devices and
// game controllers report their charge there. Keeps one bus connection.
class UPowerReader {
public:
    // `busAddress` empty: the system bus.
    explicit UPowerReader(std::string busAddress = {});

    // Every device UPower lists, in its order; nothing when UPower cannot be
    // asked. A device whose properties cannot be read is left out.
    std::optional<std::vector<UPowerDevice>> devices();

    // Whether a device is an accessory: not line power, not a UPS, not a
    // battery that powers this machine, not an empty battery bay.
    static bool isAccessory(const UPowerDevice& device);

    // The accessories among `devices` as power-source descriptions, under the
    // keys the accessory parser reads: "Type" ("Accessory Source"), "Name",
    // "Accessory Identifier", "Accessory Category", "Current Capacity",
    // "Max Capacity", "Is Charging".
    static std::vector<Json> descriptions(const std::vector<UPowerDevice>& devices);

    // More devices than this are not read.
    static constexpr std::size_t maxDevices = 256;

private:
    std::optional<UPowerDevice> device(const std::string& objectPath);

    BusConnection bus_;
    bool unansweredSaid_ = false;
};

} // namespace tavrick
